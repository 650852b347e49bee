// The name a leaf certificate is made for: a DNS name or an IP literal, as a
// client may give it in CONNECT or SNI.
#pragma once

#include <string>
#include <string_view>

namespace tapline {

struct CLeafName {
  std::string text;  // lower case; an IPv6 literal without its brackets
  bool ip = false;   // an IPv4 or IPv6 literal: the leaf names it as IP:, not DNS:
};

// False, with error set, for an empty name, one over 253 bytes or one with
// bytes other than letters, digits and . - _ * (IP literals aside).
bool ParseLeafName(std::string_view host, CLeafName& name, std::string& error);

}  // namespace tapline
