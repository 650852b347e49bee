// What a TLS client asks for in its hello, read from the bytes it sent before
// any handshake is under way: the name (SNI) and the application protocols it
// offers (ALPN), so that the origin can be asked for the same before the
// client is answered. No OpenSSL: the hello is cleartext records.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tapline {

struct CTlsClientHello {
  enum class Result { NeedMore, Ok, NotHello };
  // The longest hello read; a larger one is taken as no hello.
  static constexpr std::size_t kMaxLength = 64 << 10;

  std::string serverName;
  std::vector<std::string> protocols;  // in the client's order

  // first: the client's bytes so far, from its first.
  Result Read(std::string_view first);
  bool Offers(std::string_view protocol) const;
};

}  // namespace tapline
