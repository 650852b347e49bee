#include "tapline/SniffChecksum.h"

#include <cstddef>
#include <cstdint>

#include "tapline/SniffFrame.h"

namespace tapline {
namespace {

constexpr uint32_t kProtoTcp = 6;

// The one's complement sum of big-endian 16-bit words (an odd last byte padded with zero), unfolded.
uint64_t SumWords(const uint8_t* p, std::size_t size) {
  uint64_t sum = 0;
  for (std::size_t i = 0; i + 1 < size; i += 2) sum += static_cast<uint32_t>(p[i] << 8 | p[i + 1]);
  if (size % 2) sum += static_cast<uint32_t>(p[size - 1] << 8);
  return sum;
}

uint16_t Fold(uint64_t sum) {
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(sum);
}

// The IPv4 or IPv6 pseudo-header: both addresses, the protocol and the TCP length.
uint64_t PseudoHeaderSum(const CTcpSegment& s) {
  return SumWords(s.src.data(), s.addressSize) + SumWords(s.dst.data(), s.addressSize) + kProtoTcp + s.tcp.size();
}

}  // namespace

bool IsChecksumAcceptable(const CTcpSegment& s) {
  const auto* tcp = reinterpret_cast<const uint8_t*>(s.tcp.data());
  if (s.tcp.size() < 20) return false;
  const uint64_t pseudo = PseudoHeaderSum(s);
  if (Fold(pseudo + SumWords(tcp, s.tcp.size())) == 0xFFFF) return true;
  const uint16_t field = static_cast<uint16_t>(tcp[16] << 8 | tcp[17]);
  return field == Fold(pseudo);
}

}  // namespace tapline
