// Hosts named by a comma-separated list of patterns: "example.com" (that host
// or address alone), "*.example.com" (its subdomains) and ".example.com" (the
// domain and its subdomains). Matched without regard to case, a name's final
// dot and an IPv6 address's brackets.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tapline {

class CHostPatterns {
 public:
  // Replaces the patterns; spaces around them and empty ones are skipped. False,
  // with error naming the first malformed pattern, leaves them unchanged.
  bool Parse(std::string_view list, std::string& error);
  bool Matches(std::string_view host) const;
  bool Empty() const { return m_patterns.empty(); }

 private:
  struct Pattern {
    std::string name;  // lower case, no final dot, no brackets
    bool self = true;  // the name itself
    bool below = false;  // names that end with "." + name
  };

  std::vector<Pattern> m_patterns;
};

}  // namespace tapline
