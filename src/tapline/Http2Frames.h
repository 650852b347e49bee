// HTTP/2 frames as bytes: the 9-byte frame header, the shape rules a frame
// must keep whatever its stream's state (RFC 9113 section 6), and a cheap
// test of whether bytes that begin in the middle of a connection begin at a
// frame boundary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tapline::h2 {

inline constexpr std::string_view kClientPreface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
inline constexpr std::size_t kFrameHeaderSize = 9;
inline constexpr uint32_t kDefaultMaxFrame = 16384;

enum FrameType : uint8_t {
  kData = 0,
  kHeaders = 1,
  kPriority = 2,
  kRstStream = 3,
  kSettings = 4,
  kPushPromise = 5,
  kPing = 6,
  kGoaway = 7,
  kWindowUpdate = 8,
  kContinuation = 9,
};

enum Flag : uint8_t {
  kEndStream = 0x1,
  kAck = 0x1,
  kEndHeaders = 0x4,
  kPadded = 0x8,
  kPriorityFlag = 0x20,
};

enum Setting : uint16_t { kSettingMaxFrameSize = 5 };

struct CFrameHeader {
  uint32_t length = 0;
  uint8_t type = 0;
  uint8_t flags = 0;
  uint32_t stream = 0;  // the reserved bit cleared
  bool reservedBit = false;
};

// The header at the start of bytes (at least kFrameHeaderSize of them).
CFrameHeader ReadFrameHeader(std::string_view bytes);
uint32_t ReadUint32(std::string_view bytes);
// Why a frame of this header is malformed for any receiver (a stream id or a
// length its type does not allow), or empty. Unknown types are well-formed.
std::string ShapeError(const CFrameHeader& h);
// The payload of a DATA, HEADERS or PUSH_PROMISE frame without its padding
// (and a HEADERS frame's priority fields); false when the padding does not fit.
bool StripPadding(const CFrameHeader& h, std::string_view& payload);
// Whether bytes taken from the middle of a connection start at a frame: at
// least one whole frame, each header a plausible one of a known type, up to
// the end of bytes or a further plausible header.
bool LooksLikeFrames(std::string_view bytes);
// The name of an HTTP/2 error code ("CANCEL"), or its number in hex.
std::string ErrorCodeName(uint32_t code);

}  // namespace tapline::h2
