/*
 * Reads HTTP/2 frame headers from raw bytes and checks them in two tiers. ShapeError holds rules
 * any receiver enforces; Plausible adds stricter guesses (known type, only defined flags, default
 * size) that LooksLikeFrames uses to judge whether mid-connection bytes start on a frame.
 * StripPadding peels padding and priority fields from a payload, and ErrorCodeName turns codes
 * into names.
 */
#include "tapline/Http2Frames.h"

#include <nghttp2/nghttp2.h>

#include <cstdio>

namespace tapline::h2 {
namespace {

uint8_t Byte(std::string_view bytes, std::size_t i) { return static_cast<uint8_t>(bytes[i]); }

// The flags a known frame type defines.
uint8_t DefinedFlags(uint8_t type) {
  // kEndStream and kAck share bit 0x1, so DATA's END_STREAM and PING's ACK are the same test.
  switch (type) {
    case kData: return kEndStream | kPadded;
    case kHeaders: return kEndStream | kEndHeaders | kPadded | kPriorityFlag;
    case kSettings:
    case kPing: return kAck;
    case kPushPromise: return kEndHeaders | kPadded;
    case kContinuation: return kEndHeaders;
    default: return 0;
  }
}

// A header that a sender would write: a known type, only its flags, no
// reserved bit, the usual largest frame size, and a well-formed shape.
bool Plausible(const CFrameHeader& h) {
  // A frame longer than 16384 is taken as implausible even when a peer could have raised its
  // limit; for example, HEADERS with flags 0x25 passes, flags 0x02 fails.
  return h.type <= kContinuation && (h.flags & ~DefinedFlags(h.type)) == 0 && !h.reservedBit &&
         h.length <= kDefaultMaxFrame && ShapeError(h).empty();
}

}  // namespace

uint32_t ReadUint32(std::string_view bytes) {
  return static_cast<uint32_t>(Byte(bytes, 0)) << 24 | static_cast<uint32_t>(Byte(bytes, 1)) << 16 |
         static_cast<uint32_t>(Byte(bytes, 2)) << 8 | Byte(bytes, 3);
}

CFrameHeader ReadFrameHeader(std::string_view bytes) {
  CFrameHeader h;
  // The length is 24 bits, big-endian.
  h.length = static_cast<uint32_t>(Byte(bytes, 0)) << 16 | static_cast<uint32_t>(Byte(bytes, 1)) << 8 | Byte(bytes, 2);
  h.type = Byte(bytes, 3);
  h.flags = Byte(bytes, 4);
  const uint32_t stream = ReadUint32(bytes.substr(5));
  // The stream id's top bit is reserved: it is reported apart and masked off the id.
  h.reservedBit = (stream & 0x80000000u) != 0;
  h.stream = stream & 0x7fffffffu;
  return h;
}

std::string ShapeError(const CFrameHeader& h) {
  const bool onStream = h.stream != 0;
  switch (h.type) {
    case kData:
    case kHeaders:
    case kContinuation:
    case kPushPromise:
      return onStream ? "" : "a stream frame on stream 0";
    case kPriority:
      if (!onStream) return "PRIORITY on stream 0";
      return h.length == 5 ? "" : "PRIORITY of a wrong length";
    case kRstStream:
      if (!onStream) return "RST_STREAM on stream 0";
      return h.length == 4 ? "" : "RST_STREAM of a wrong length";
    case kSettings:
      if (onStream) return "SETTINGS on a stream";
      if ((h.flags & kAck) && h.length != 0) return "SETTINGS acknowledgement with a payload";
      // Each setting takes 6 bytes (a 2-byte identifier and a 4-byte value).
      return h.length % 6 == 0 ? "" : "SETTINGS of a wrong length";
    case kPing:
      if (onStream) return "PING on a stream";
      return h.length == 8 ? "" : "PING of a wrong length";
    case kGoaway:
      if (onStream) return "GOAWAY on a stream";
      return h.length >= 8 ? "" : "GOAWAY too short";
    case kWindowUpdate:
      // WINDOW_UPDATE may be on stream 0 or on a stream, so only its length is checked.
      return h.length == 4 ? "" : "WINDOW_UPDATE of a wrong length";
    default:
      return "";
  }
}

bool StripPadding(const CFrameHeader& h, std::string_view& payload) {
  std::size_t pad = 0;
  if (h.flags & kPadded) {
    // A padded frame needs at least its pad-length byte.
    if (payload.empty()) return false;
    pad = Byte(payload, 0);
    payload.remove_prefix(1);
  }
  // Only HEADERS carries the 5 priority bytes (4-byte dependency, 1-byte weight).
  if (h.type == kHeaders && (h.flags & kPriorityFlag)) {
    if (payload.size() < 5) return false;
    payload.remove_prefix(5);
  }
  // Padding is counted against what remains after those fields: 10 bytes padded with pad 9 leaves
  // 9, and all of them are padding.
  if (pad > payload.size()) return false;
  payload.remove_suffix(pad);
  return true;
}

bool LooksLikeFrames(std::string_view bytes) {
  std::size_t at = 0;
  bool whole = false;
  while (bytes.size() - at >= kFrameHeaderSize) {
    const CFrameHeader h = ReadFrameHeader(bytes.substr(at));
    // A block's continuation alone cannot be read: its start is missing.
    if (!Plausible(h) || (at == 0 && h.type == kContinuation)) return false;
    at += kFrameHeaderSize + h.length;
    // A frame running past the end: the answer is whether an earlier frame was whole, so one cut
    // frame alone is false.
    if (at > bytes.size()) return whole;
    whole = true;
  }
  return whole;
}

std::string ErrorCodeName(uint32_t code) {
  // Codes nghttp2 names go by name; others become hex, such as "0x1f".
  if (code <= NGHTTP2_HTTP_1_1_REQUIRED) return nghttp2_http2_strerror(code);
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", code);
  return text;
}

}  // namespace tapline::h2
