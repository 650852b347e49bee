// Whether a captured TCP segment's checksum lets it count as received.
#pragma once

namespace tapline {

struct CTcpSegment;

// True when the checksum is right, or is the partial sum a stack leaves for
// checksum offload: the pseudo-header's sum alone. A live capture sees that
// on segments the capturing host sends (offload, loopback) and on segments it
// received and merged (GRO), and files saved from such captures keep it, so
// it cannot be refused without losing real traffic; any other value is a
// segment the receiver drops, and so does the capture.
bool IsChecksumAcceptable(const CTcpSegment& s);

}  // namespace tapline
