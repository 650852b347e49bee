/*
 * Extracts the SNI host name and ALPN list from a TLS ClientHello that arrives as raw bytes. Read
 * strips the record headers from the leading handshake records, checks the handshake header and
 * length, skips the fixed fields, then walks the extensions with CReader, whose failed read
 * empties it so that later reads fail too. It reports NeedMore while the bytes so far may still be
 * a cut-short hello, and NotHello for anything framed otherwise.
 */
#include "tapline/TlsClientHello.h"

#include <algorithm>
#include <cstdint>

namespace tapline {

namespace {

constexpr uint8_t kHandshakeRecord = 22;
constexpr uint8_t kClientHello = 1;
constexpr uint16_t kServerNameExt = 0, kAlpnExt = 16;
constexpr uint8_t kHostName = 0;

// Big-endian fields taken from the front of a view; a read past its end marks it bad.
class CReader {
 public:
  explicit CReader(std::string_view bytes) : m_bytes(bytes) {}
  // Example: width 3 over the bytes 01 00 00 gives 65536.
  uint32_t Number(std::size_t width) {
    if (m_bytes.size() < width) return Bad();
    uint32_t n = 0;
    for (std::size_t i = 0; i < width; ++i) n = n << 8 | static_cast<uint8_t>(m_bytes[i]);
    m_bytes.remove_prefix(width);
    return n;
  }
  std::string_view Bytes(std::size_t n) {
    if (m_bytes.size() < n) return Bad(), std::string_view{};
    std::string_view out = m_bytes.substr(0, n);
    m_bytes.remove_prefix(n);
    return out;
  }
  // A vector with a length prefix of width bytes.
  CReader Vector(std::size_t width) { return CReader(Bytes(Number(width))); }
  bool Ok() const { return m_bOk; }
  bool Empty() const { return m_bytes.empty(); }

 private:
  uint32_t Bad() {
    m_bOk = false;
    m_bytes = {};
    return 0;
  }
  std::string_view m_bytes;
  bool m_bOk = true;
};

// The handshake bytes of the leading handshake records, up to limit.
std::string HandshakeBytes(std::string_view records, std::size_t limit, bool& whole) {
  std::string out;
  whole = false;
  // A record header is five bytes: type, two of version, then a big-endian length, so 00 c8 in
  // bytes 3 and 4 means 200 payload bytes.
  while (records.size() >= 5 && static_cast<uint8_t>(records[0]) == kHandshakeRecord && out.size() < limit) {
    const std::size_t length = static_cast<uint8_t>(records[3]) << 8 | static_cast<uint8_t>(records[4]);
    // A record that is not yet complete stops here with whole false, so the caller waits for more.
    if (records.size() < 5 + length) return out;
    out.append(records.substr(5, length));
    records.remove_prefix(5 + length);
  }
  whole = records.size() >= 5 || out.size() >= limit;  // another record follows, or enough is here
  return out;
}

// Entries that do not parse end their list without failing the hello; of several host_name
// entries, the last is kept.
void ReadExtension(uint16_t type, CReader data, CTlsClientHello& hello) {
  if (type == kServerNameExt) {
    for (CReader list = data.Vector(2); list.Ok() && !list.Empty();) {
      const uint32_t kind = list.Number(1);
      const std::string_view name = list.Bytes(list.Number(2));
      if (list.Ok() && kind == kHostName) hello.serverName = std::string(name);
    }
  } else if (type == kAlpnExt) {
    for (CReader list = data.Vector(2); list.Ok() && !list.Empty();) {
      const std::string_view protocol = list.Bytes(list.Number(1));
      if (list.Ok()) hello.protocols.emplace_back(protocol);
    }
  }
}

}  // namespace

CTlsClientHello::Result CTlsClientHello::Read(std::string_view first) {
  serverName.clear();
  protocols.clear();
  if (first.empty()) return Result::NeedMore;
  if (static_cast<uint8_t>(first[0]) != kHandshakeRecord) return Result::NotHello;
  bool whole = false;
  // The limit counts the four-byte handshake header on top of the longest body accepted.
  const std::string handshake = HandshakeBytes(first, kMaxLength + 4, whole);
  if (handshake.size() < 4) return whole ? Result::NotHello : Result::NeedMore;
  CReader h(handshake);
  if (h.Number(1) != kClientHello) return Result::NotHello;
  const uint32_t length = h.Number(3);
  if (length > kMaxLength) return Result::NotHello;
  if (handshake.size() < 4 + length) return whole ? Result::NotHello : Result::NeedMore;
  CReader body(std::string_view(handshake).substr(4, length));
  body.Bytes(2 + 32);  // version, random
  body.Vector(1);      // session id
  body.Vector(2);      // cipher suites
  body.Vector(1);      // compression methods
  if (!body.Ok()) return Result::NotHello;
  if (body.Empty()) return Result::Ok;  // no extensions
  // Each extension is a two-byte type and a body with a two-byte length; only framing errors at
  // this level reject the hello.
  for (CReader extensions = body.Vector(2); !extensions.Empty();) {
    const uint16_t type = static_cast<uint16_t>(extensions.Number(2));
    CReader data = extensions.Vector(2);
    if (!extensions.Ok()) return Result::NotHello;
    ReadExtension(type, data, *this);
  }
  return body.Ok() ? Result::Ok : Result::NotHello;
}

bool CTlsClientHello::Offers(std::string_view protocol) const {
  return std::find(protocols.begin(), protocols.end(), protocol) != protocols.end();
}

}  // namespace tapline
