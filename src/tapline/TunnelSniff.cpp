#include "tapline/TunnelSniff.h"

#include <cstddef>

namespace tapline {
namespace {

enum class Match { No, Maybe, Yes };

// A TLS record of the handshake type, version 3.x (SSL 3.0 to TLS 1.3 use
// 3.0 to 3.4), whose first message is a client hello.
Match TlsClientHello(std::string_view b) {
  for (std::size_t i = 0; i < b.size() && i < 6; ++i) {
    auto c = static_cast<unsigned char>(b[i]);
    bool fits = i == 0 ? c == 0x16 : i == 1 ? c == 0x03 : i == 2 ? c <= 0x04 : i == 5 ? c == 0x01 : true;
    if (!fits) return Match::No;
  }
  return b.size() >= 6 ? Match::Yes : Match::Maybe;
}

// Methods are upper-case words (a dash or underscore at most); the longest
// registered one has 17 letters.
constexpr std::size_t kMaxMethod = 20;

bool IsMethodByte(char c) { return (c >= 'A' && c <= 'Z') || c == '-' || c == '_'; }

// "METHOD /": a request line with an origin-form target, the only form a
// request inside a tunnel can be sent on with.
Match HttpRequestLine(std::string_view b) {
  std::size_t i = 0;
  while (i < b.size() && i < kMaxMethod && IsMethodByte(b[i])) ++i;
  if (i == b.size()) return Match::Maybe;
  if (i == 0 || b[i] != ' ') return Match::No;
  if (++i == b.size()) return Match::Maybe;
  return b[i] == '/' ? Match::Yes : Match::No;
}

}  // namespace

TunnelContent SniffTunnel(std::string_view first, bool waited) {
  Match tls = TlsClientHello(first), http = HttpRequestLine(first);
  if (tls == Match::Yes) return TunnelContent::Tls;
  if (http == Match::Yes) return TunnelContent::Http;
  if (!waited && (tls == Match::Maybe || http == Match::Maybe)) return TunnelContent::NeedMore;
  return TunnelContent::Other;
}

}  // namespace tapline
