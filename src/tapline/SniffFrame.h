// The network layer inside a captured frame, whatever the link layer that
// libpcap reports for the interface or file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Tins {
class PDU;
}

namespace tapline {

// The IPv4 or IPv6 packet (with its TCP segment) in a frame of the given
// pcap link type, or null when the frame holds something else or is malformed.
std::unique_ptr<Tins::PDU> ParseFrame(int linkType, const uint8_t* data, std::size_t size);
// Whether frames of this link type can be read.
bool IsKnownLinkType(int linkType);

}  // namespace tapline
