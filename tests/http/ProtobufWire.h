// Protobuf and gRPC wire bytes built by hand for the reader's tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace wirelens::testdata {

// Writes a base-128 varint, low seven bits first, with the high bit set on every byte but the
// last: 150 gives 0x96 0x01. Zero gives the single byte 0x00 because the do loop runs once.
inline std::string Varint(uint64_t value) {
  std::string out;
  do {
    const auto low = static_cast<char>(value & 0x7F);
    value >>= 7;
    out += static_cast<char>(low | (value ? 0x80 : 0));
  } while (value);
  return out;
}

// The field number is shifted left three bits and the wire type goes in the low three: VarintField
// passes 0, LenField 2, Fixed64Field 1 and Fixed32Field 5.
inline std::string Tag(uint32_t field, int wireType) { return Varint(uint64_t{field} << 3 | wireType); }

inline std::string VarintField(uint32_t field, uint64_t value) { return Tag(field, 0) + Varint(value); }

inline std::string LenField(uint32_t field, std::string_view bytes) {
  return Tag(field, 2) + Varint(bytes.size()) + std::string(bytes);
}

inline std::string LittleEndian(uint64_t value, int size) {
  std::string out;
  for (int i = 0; i < size; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

inline std::string Fixed32Field(uint32_t field, uint32_t value) { return Tag(field, 5) + LittleEndian(value, 4); }
inline std::string Fixed64Field(uint32_t field, uint64_t value) { return Tag(field, 1) + LittleEndian(value, 8); }

// A gRPC frame: flags, big-endian length, the message.
inline std::string GrpcFrame(std::string_view message, uint8_t flags = 0) {
  // The length is cast to 32 bits and written most significant byte first after the flags byte,
  // giving a five-byte prefix.
  const auto size = static_cast<uint32_t>(message.size());
  std::string out{static_cast<char>(flags), static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                  static_cast<char>(size >> 8), static_cast<char>(size)};
  return out + std::string(message);
}

}  // namespace wirelens::testdata
