/*
 * Finds the TCP segment in one captured frame. The steps run in order: NetworkOffset locates the
 * IP header for the link type, the version nibble chooses Ipv4Tcp or Ipv6Tcp, and ReadTcp reads
 * the header fields and the timestamps option. A stage that cannot read its part returns kNone or
 * an empty view. ReadTcp refuses anything under 20 bytes, so an empty view ends as false. out may
 * already hold addresses when ParseFrame returns false.
 */
#include "tapline/SniffFrame.h"

#include <pcap/dlt.h>

#include <cstring>

namespace tapline {
namespace {

// The largest size_t value, used as "no offset" because it can never be a real offset.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);
constexpr uint16_t kEtherIPv4 = 0x0800, kEtherIPv6 = 0x86DD, kEtherVlan = 0x8100, kEtherQinQ = 0x88A8;
constexpr uint8_t kProtoTcp = 6;

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

bool IsIpEtherType(uint16_t type) { return type == kEtherIPv4 || type == kEtherIPv6; }

std::size_t EthernetOffset(const uint8_t* data, std::size_t size) {
  std::size_t at = 12;
  while (at + 2 <= size && (Be16(data + at) == kEtherVlan || Be16(data + at) == kEtherQinQ)) at += 4;
  return at + 2 <= size && IsIpEtherType(Be16(data + at)) ? at + 2 : kNone;
}

// Offset of the IP header in a frame of linkType, or kNone.
std::size_t NetworkOffset(int linkType, const uint8_t* data, std::size_t size) {
  switch (linkType) {
    case DLT_EN10MB: return EthernetOffset(data, size);
    // A Linux cooked v1 header is 16 bytes with the protocol at 14. A v2 header is 20 bytes with
    // the protocol at 0.
    case DLT_LINUX_SLL: return size >= 16 && IsIpEtherType(Be16(data + 14)) ? 16 : kNone;
    case DLT_LINUX_SLL2: return size >= 20 && IsIpEtherType(Be16(data)) ? 20 : kNone;
    case DLT_NULL:
    case DLT_LOOP: return size >= 4 ? 4 : kNone;  // the family word's order varies; the version nibble decides
    case DLT_RAW:
    case DLT_IPV4:
    case DLT_IPV6:
    case 101:  // LINKTYPE_RAW as written in files
      return 0;
    default: return kNone;
  }
}

// The TCP header and what follows, cut to the IP packet's own length (an
// Ethernet frame may carry padding after it); empty when not TCP.
std::string_view Ipv4Tcp(const uint8_t* ip, std::size_t size, CTcpSegment& out) {
  if (size < 20) return {};
  // IHL is the low nibble counted in 4-byte words, so 0x45 gives a 20-byte header. total is the
  // packet's total-length field.
  const std::size_t header = (ip[0] & 0x0F) * 4u, total = Be16(ip + 2);
  // 0x3FFF keeps the more-fragments bit and the 13-bit offset but leaves out don't-fragment.
  const bool fragment = (Be16(ip + 6) & 0x3FFF) != 0;  // more fragments, or an offset
  // A packet longer than the captured bytes is refused. A shorter one is accepted, and its
  // trailing padding is cut off.
  if (header < 20 || total < header || total > size || fragment || ip[9] != kProtoTcp) return {};
  out.addressSize = 4;
  std::memcpy(out.src.data(), ip + 12, 4);
  std::memcpy(out.dst.data(), ip + 16, 4);
  return {reinterpret_cast<const char*>(ip + header), total - header};
}

// Hop-by-hop, routing and destination options; a fragment header (44) ends the walk: fragments are not read.
bool IsExtensionHeader(uint8_t next) { return next == 0 || next == 43 || next == 60; }

std::string_view Ipv6Tcp(const uint8_t* ip, std::size_t size, CTcpSegment& out) {
  if (size < 40) return {};
  // end is the fixed 40-byte header plus the payload-length field. Example: a length of 32 gives
  // end 72.
  std::size_t end = 40 + Be16(ip + 4), at = 40;
  uint8_t next = ip[6];
  if (end > size) return {};
  // The next-header byte sits at offset 0 and the length at offset 1, counted in 8-byte units
  // after the first 8, so a length of 0 advances 8. The at + 8 check keeps both reads inside the
  // packet.
  while (IsExtensionHeader(next) && at + 8 <= end) {
    next = ip[at];
    at += (ip[at + 1] + 1u) * 8;
  }
  // at > end catches an extension header whose stated length runs past the payload.
  if (next != kProtoTcp || at > end) return {};
  out.addressSize = 16;
  std::memcpy(out.src.data(), ip + 8, 16);
  std::memcpy(out.dst.data(), ip + 24, 16);
  return {reinterpret_cast<const char*>(ip + at), end - at};
}

// The timestamps option (kind 8) among the header's options, if there.
void ReadTimestamp(const uint8_t* option, const uint8_t* end, CTcpSegment& out) {
  constexpr uint8_t kEnd = 0, kNoOp = 1, kTimestamps = 8;
  while (option < end && *option != kEnd) {
    if (*option == kNoOp) {
      ++option;
      continue;
    }
    // A length under 2 or past the header's end stops the walk and leaves hasTimestamp unset.
    if (end - option < 2 || option[1] < 2 || option[1] > end - option) return;
    // The option is 10 bytes: kind, length, TSval and TSecr. Only TSval is read.
    if (option[0] == kTimestamps && option[1] == 10) {
      out.hasTimestamp = true;
      out.tsval = Be32(option + 2);
      return;
    }
    option += option[1];
  }
}

bool ReadTcp(std::string_view tcp, CTcpSegment& out) {
  const auto* p = reinterpret_cast<const uint8_t*>(tcp.data());
  if (tcp.size() < 20) return false;
  // The data offset is the top nibble of byte 12 in 32-bit words. Example: 0x80 gives 32 bytes, 12
  // of them options.
  const std::size_t header = (p[12] >> 4) * 4u;
  if (header < 20 || header > tcp.size()) return false;
  out.sport = Be16(p);
  out.dport = Be16(p + 2);
  out.seq = Be32(p + 4);
  out.ack = Be32(p + 8);
  out.flags = p[13];
  ReadTimestamp(p + 20, p + header, out);
  // The whole segment is kept because the checksum covers the header and the payload.
  out.tcp = tcp;
  out.payload = tcp.substr(header);
  return true;
}

CTcpEndpoint EndpointOf(const std::array<uint8_t, 16>& address, uint8_t size, uint16_t port) {
  CTcpEndpoint e;
  std::memcpy(e.address, address.data(), size);
  e.addressSize = size;
  e.port = port;
  return e;
}

}  // namespace

CTcpEndpoint CTcpSegment::Source() const { return EndpointOf(src, addressSize, sport); }
CTcpEndpoint CTcpSegment::Destination() const { return EndpointOf(dst, addressSize, dport); }

bool IsKnownLinkType(int linkType) {
  // This list matches the link types NetworkOffset handles.
  for (int known : {DLT_EN10MB, DLT_LINUX_SLL, DLT_LINUX_SLL2, DLT_NULL, DLT_LOOP, DLT_RAW, DLT_IPV4, DLT_IPV6, 101})
    if (linkType == known) return true;
  return false;
}

bool ParseFrame(int linkType, const uint8_t* data, std::size_t size, CTcpSegment& out) {
  std::size_t at = NetworkOffset(linkType, data, size);
  // at == size would leave no byte for ip[0], which is read next.
  if (at == kNone || at >= size) return false;
  const uint8_t* ip = data + at;
  std::string_view tcp;
  // For DLT_NULL and DLT_LOOP this nibble alone decides the family.
  switch (ip[0] >> 4) {
    case 4: tcp = Ipv4Tcp(ip, size - at, out); break;
    case 6: tcp = Ipv6Tcp(ip, size - at, out); break;
    default: return false;
  }
  return ReadTcp(tcp, out);
}

}  // namespace tapline
