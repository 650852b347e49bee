/*
 * Parses a comma-separated host pattern list into Pattern records and tests hosts against them.
 * Both the patterns and each tested host go through Normalized, so "[FE80::1]" and "Example.COM."
 * compare equal to their stored forms. Parse builds the whole new list before it touches
 * m_patterns, so one bad element leaves the old patterns in force.
 */
#include "tapline/HostPatterns.h"

#include <algorithm>

#include "tapline/HeaderLines.h"

namespace tapline {
namespace {

std::string Normalized(std::string_view host) {
  // Brackets go only when both are there; then one final dot goes and the rest is lower-cased, so
  // "Host.Example." becomes "host.example".
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  std::string out(host);
  std::transform(out.begin(), out.end(), out.begin(), LowerAscii);
  return out;
}

bool IsNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == ':';
}

// Labels of a name or an address; a colon only in an IPv6 address (a host
// with a port would have one alone).
bool IsHostName(const std::string& name) {
  // Lower-casing has already happened, so "*" or any byte outside IsNameByte fails; exactly one
  // colon fails ("host:80"), while "::1" with two passes.
  return !name.empty() && name.front() != '.' && name.find("..") == std::string::npos &&
         std::all_of(name.begin(), name.end(), IsNameByte) && std::count(name.begin(), name.end(), ':') != 1;
}

}  // namespace

bool CHostPatterns::Parse(std::string_view list, std::string& error) {
  std::vector<Pattern> patterns;
  bool ok = true;
  ForEachListElement(list, [&](std::string_view text) {
    // After the first failure, later elements are ignored so error names that first one.
    if (!ok) return;
    Pattern p;
    std::string_view name = text;
    if (name.starts_with("*.")) {
      name.remove_prefix(2);
      // "*.x" clears self, so x itself does not match; ".x" keeps self and adds below.
      p.self = false;
      p.below = true;
    } else if (name.starts_with(".")) {
      name.remove_prefix(1);
      p.below = true;
    }
    p.name = Normalized(name);
    if (!IsHostName(p.name)) {
      error = "'" + std::string(text) + "' is not a host pattern (a host, *.domain or .domain)";
      ok = false;
      return;
    }
    patterns.push_back(std::move(p));
  });
  if (ok) m_patterns = std::move(patterns);
  return ok;
}

bool CHostPatterns::Matches(std::string_view host) const {
  const std::string name = Normalized(host);
  return std::any_of(m_patterns.begin(), m_patterns.end(), [&](const Pattern& p) {
    // An exact match is decided by self alone: "*.example.com" does not match "example.com".
    if (name == p.name) return p.self;
    // The suffix must follow a dot: "a.example.com" matches "example.com", "badexample.com" does
    // not.
    return p.below && name.size() > p.name.size() && name.ends_with(p.name) &&
           name[name.size() - p.name.size() - 1] == '.';
  });
}

}  // namespace tapline
