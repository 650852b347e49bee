// The TCP segment inside a captured frame, whatever the link layer that
// libpcap reports for the interface or file. Read in place from the frame's
// bytes: nothing is allocated or copied per packet.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tapline/ClientAttribution.h"

namespace tapline {

namespace tcpflag {
constexpr uint8_t kFin = 0x01, kSyn = 0x02, kRst = 0x04, kAck = 0x10;
}

struct CTcpSegment {
  std::array<uint8_t, 16> src{}, dst{};  // IPv4 addresses use the first 4 bytes
  uint8_t addressSize = 4;
  uint16_t sport = 0, dport = 0;
  uint32_t seq = 0, ack = 0;
  uint8_t flags = 0;
  bool hasTimestamp = false;  // the timestamps option, and its sender's clock
  uint32_t tsval = 0;
  std::string_view tcp;      // header and payload, for the checksum
  std::string_view payload;  // points into the frame

  CTcpEndpoint Source() const;
  CTcpEndpoint Destination() const;
};

// The TCP segment of an IPv4 or IPv6 packet in a frame of the given pcap link
// type; false when the frame holds something else, a fragment, or is malformed.
bool ParseFrame(int linkType, const uint8_t* data, std::size_t size, CTcpSegment& out);
// Whether frames of this link type can be read.
bool IsKnownLinkType(int linkType);

}  // namespace tapline
