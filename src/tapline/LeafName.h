// The name a leaf certificate is made for: a DNS name or an IP literal, as a
// client may give it in CONNECT or SNI.
#pragma once

#include <string>
#include <string_view>

namespace tapline {

struct CLeafName {
  std::string text;  // lower case, without a trailing dot; an IPv6 literal without its brackets
  bool ip = false;   // an IPv4 or IPv6 literal: the leaf names it as IP:, not DNS:
};

// False, with error set, for what is not a host name: an empty label (a
// leading dot, "..", a lone "."), a label over 63 bytes, a name over 253,
// bytes other than letters, digits, - and _ (so no wildcard). One trailing dot
// is dropped. IP literals pass as they are (IPv6 ones also in brackets).
bool ParseLeafName(std::string_view host, CLeafName& name, std::string& error);

// The host a tunnel's leaf is made for, and its origin must prove: the CONNECT
// host, or the client's SNI when that is a host name the CONNECT host allows
// (the same name in any case, or any name when the CONNECT host is an
// address). sni is "" when the client sent none. Normalised as ParseLeafName
// does; the CONNECT host as given when it is no host name (no leaf is made).
std::string ChooseLeafHost(std::string_view connectHost, std::string_view sni);

}  // namespace tapline
