/*
 * Builds raw HTTP/2 frames as byte strings for tests. Frame writes the 9-byte frame header (24-bit
 * payload length, type, flags and a 4-byte stream id, all big-endian) ahead of the payload, and
 * every other frame kind builds its payload and hands it to Frame. Header fields go through the
 * writer's own HPACK deflater, so each Block or Headers call changes that deflater's dynamic
 * table. Later blocks from the same writer may then refer to earlier fields, so blocks must be
 * produced in the order the peer will decode them.
 */
#include "Http2TestFrames.h"

#include <nghttp2/nghttp2.h>

#include <stdexcept>

namespace snifftest {
namespace {

// Big-endian, most significant byte first: 0x01020304 becomes the bytes 01 02 03 04.
std::string Uint32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

}  // namespace

CHttp2Writer::CHttp2Writer() {
  // 4096 is the deflater's dynamic table size limit. A failure throws, so a constructed writer
  // always holds a deflater for Block and the destructor to use.
  if (nghttp2_hd_deflate_new(&m_deflater, 4096) != 0) throw std::runtime_error("deflater");
}

CHttp2Writer::~CHttp2Writer() { nghttp2_hd_deflate_del(m_deflater); }

std::string CHttp2Writer::Frame(uint8_t type, uint8_t flags, uint32_t stream, const std::string& payload) {
  // The length field is 3 bytes: a 5-byte payload gives 00 00 05, followed by the type and flag
  // bytes.
  const auto n = static_cast<uint32_t>(payload.size());
  std::string f{static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n), static_cast<char>(type),
                static_cast<char>(flags)};
  return f + Uint32(stream) + payload;
}

std::string CHttp2Writer::Block(const H2Fields& fields) {
  // The nv entries point into the strings held by fields, which outlive the deflate call. The
  // casts only satisfy nghttp2_nv's non-const pointer members.
  std::vector<nghttp2_nv> nva;
  for (const auto& [name, value] : fields)
    nva.push_back({reinterpret_cast<uint8_t*>(const_cast<char*>(name.data())),
                   reinterpret_cast<uint8_t*>(const_cast<char*>(value.data())), name.size(), value.size(),
                   NGHTTP2_NV_FLAG_NONE});
  // The buffer is sized by the deflater's upper bound so one call always has room, then trimmed to
  // the count actually written.
  std::string out(nghttp2_hd_deflate_bound(m_deflater, nva.data(), nva.size()), '\0');
  const ssize_t n = nghttp2_hd_deflate_hd(m_deflater, reinterpret_cast<uint8_t*>(out.data()), out.size(), nva.data(),
                                          nva.size());
  if (n < 0) throw std::runtime_error("deflate");
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string CHttp2Writer::Headers(uint32_t stream, const H2Fields& fields, bool endStream, std::size_t fragment,
                                  uint8_t pad) {
  std::string block = Block(fields);
  // With fragment 0 the whole block goes in the HEADERS frame. Otherwise the first fragment bytes
  // do and the rest is cut into pieces of that size: a 10-byte block with fragment 4 gives HEADERS
  // 4, CONTINUATION 4, CONTINUATION 2.
  std::string first = fragment ? block.substr(0, fragment) : block;
  std::string rest = block.substr(first.size());
  // END_HEADERS goes on HEADERS only when no CONTINUATION follows. END_STREAM stays on HEADERS
  // even when CONTINUATION frames follow.
  uint8_t flags = (endStream ? NGHTTP2_FLAG_END_STREAM : 0) | (rest.empty() ? NGHTTP2_FLAG_END_HEADERS : 0);
  if (pad) {
    flags |= NGHTTP2_FLAG_PADDED;
    // Padded payload layout: one pad-length byte, the fragment, then pad zero bytes. For example,
    // pad 3 adds 4 bytes in all.
    first = std::string(1, static_cast<char>(pad)) + first + std::string(pad, '\0');
  }
  std::string out = Frame(NGHTTP2_HEADERS, flags, stream, first);
  while (!rest.empty()) {
    std::string part = rest.substr(0, fragment);
    rest.erase(0, part.size());
    // Only the last CONTINUATION carries END_HEADERS, closing the block.
    out += Frame(NGHTTP2_CONTINUATION, rest.empty() ? NGHTTP2_FLAG_END_HEADERS : 0, stream, part);
  }
  return out;
}

std::string CHttp2Writer::Data(uint32_t stream, const std::string& bytes, bool endStream, uint8_t pad) {
  uint8_t flags = endStream ? NGHTTP2_FLAG_END_STREAM : 0;
  // Padding uses the same layout as HEADERS: a length byte in front of the data and pad zero bytes
  // after it.
  if (!pad) return Frame(NGHTTP2_DATA, flags, stream, bytes);
  return Frame(NGHTTP2_DATA, flags | NGHTTP2_FLAG_PADDED, stream,
               std::string(1, static_cast<char>(pad)) + bytes + std::string(pad, '\0'));
}

std::string CHttp2Writer::Settings(const std::vector<std::pair<uint16_t, uint32_t>>& values) {
  std::string payload;
  // Each setting is a 2-byte id followed by a 4-byte value, 6 bytes apiece. Settings always go on
  // stream 0.
  for (const auto& [id, value] : values) payload += std::string{static_cast<char>(id >> 8), static_cast<char>(id)} + Uint32(value);
  return Frame(NGHTTP2_SETTINGS, 0, 0, payload);
}

std::string CHttp2Writer::SettingsAck() { return Frame(NGHTTP2_SETTINGS, NGHTTP2_FLAG_ACK, 0, ""); }

std::string CHttp2Writer::Reset(uint32_t stream, uint32_t code) { return Frame(NGHTTP2_RST_STREAM, 0, stream, Uint32(code)); }

std::string CHttp2Writer::Goaway(uint32_t lastStream, uint32_t code) {
  return Frame(NGHTTP2_GOAWAY, 0, 0, Uint32(lastStream) + Uint32(code));
}

// A PING payload is exactly 8 opaque bytes.
std::string CHttp2Writer::Ping() { return Frame(NGHTTP2_PING, 0, 0, std::string(8, 'p')); }

std::string CHttp2Writer::WindowUpdate(uint32_t stream, uint32_t increment) {
  return Frame(NGHTTP2_WINDOW_UPDATE, 0, stream, Uint32(increment));
}

H2Fields Request(const std::string& method, const std::string& path, const H2Fields& extra) {
  H2Fields f{{":method", method}, {":scheme", "http"}, {":authority", "h2.example:8080"}, {":path", path}};
  f.insert(f.end(), extra.begin(), extra.end());
  return f;
}

H2Fields Response(const std::string& status, const H2Fields& extra) {
  H2Fields f{{":status", status}};
  f.insert(f.end(), extra.begin(), extra.end());
  return f;
}

}  // namespace snifftest
