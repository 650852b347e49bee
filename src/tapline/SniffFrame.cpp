#include "tapline/SniffFrame.h"

#include <pcap/dlt.h>
#include <tins/exceptions.h>
#include <tins/ip.h>
#include <tins/ipv6.h>

namespace tapline {
namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);
constexpr uint16_t kEtherIPv4 = 0x0800, kEtherIPv6 = 0x86DD, kEtherVlan = 0x8100, kEtherQinQ = 0x88A8;

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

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

}  // namespace

bool IsKnownLinkType(int linkType) {
  for (int known : {DLT_EN10MB, DLT_LINUX_SLL, DLT_LINUX_SLL2, DLT_NULL, DLT_LOOP, DLT_RAW, DLT_IPV4, DLT_IPV6, 101})
    if (linkType == known) return true;
  return false;
}

std::unique_ptr<Tins::PDU> ParseFrame(int linkType, const uint8_t* data, std::size_t size) {
  std::size_t at = NetworkOffset(linkType, data, size);
  if (at == kNone || at >= size) return nullptr;
  const uint8_t* ip = data + at;
  const auto n = static_cast<uint32_t>(size - at);
  try {
    switch (ip[0] >> 4) {
      case 4: return std::make_unique<Tins::IP>(ip, n);
      case 6: return std::make_unique<Tins::IPv6>(ip, n);
      default: return nullptr;
    }
  } catch (const Tins::exception_base&) {
    return nullptr;
  }
}

}  // namespace tapline
