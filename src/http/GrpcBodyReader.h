// The messages of a gRPC body (also gRPC-Web): each frame is a flags byte
// (bit 0 compressed, bit 7 a gRPC-Web trailer), a big-endian 32-bit length
// and the message. Written to as the decoded content arrives, it writes a
// line per frame and a field dump of each message small enough to show, so a
// long body is read in a single pass and only one small message is held.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/Sink.h"

namespace wirelens {

// Messages larger than this (on the wire, and again once decompressed) are
// named but not dumped.
inline constexpr std::size_t kGrpcShownMessageLimit = std::size_t{64} << 10;

class CGrpcBodyReader final : public CSink {
 public:
  // encoding: the side's grpc-encoding value, lower case, empty when none.
  CGrpcBodyReader(std::string encoding, CSink& out);

  // False only when out refused bytes; after a frame that cannot be read the
  // rest is taken and ignored.
  bool Write(std::string_view bytes) override;
  // The content ended: says so when it cut a frame short. False when out
  // refused bytes, now or before.
  bool Finish();

 private:
  enum class Phase : uint8_t { Prefix, Message, Stopped };

  bool StartFrame();
  bool EndFrame();
  bool Stop(const std::string& note);
  bool Emit(const std::string& text);
  std::string FrameName() const;
  std::string Describe();
  bool Decompress(std::string& text, std::string& inflated) const;

  const std::string m_encoding;
  CSink& m_out;
  Phase m_phase = Phase::Prefix;
  bool m_refused = false;
  std::array<unsigned char, 5> m_prefix{};
  std::size_t m_prefixBytes = 0;
  uint8_t m_flags = 0;
  uint32_t m_length = 0;
  uint32_t m_got = 0;          // bytes of the current message so far
  std::string m_message;       // the current message, when it is small enough to show
  uint64_t m_offset = 0;       // bytes of content taken so far
  uint64_t m_frameStart = 0;   // where the current frame began
  std::size_t m_messages = 0;  // messages begun, trailers not counted
};

}  // namespace wirelens
