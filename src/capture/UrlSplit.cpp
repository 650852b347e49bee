/*
 * Finds the authority after any http or https scheme, drops user information up to the last '@'
 * and a numeric port, then records host, path and extra as offset and length into the original
 * text. A non-numeric port or an empty host leaves all three parts empty.
 */
#include "capture/UrlSplit.h"

#include <algorithm>

#include "base/AsciiText.h"

namespace wirelens {
namespace {

CUrlPart Part(std::size_t off, std::size_t len) {
  // A part that is empty or longer than kUrlPartLimit stays {0, 0}, so In() gives an empty view
  // for it.
  if (len == 0 || len > kUrlPartLimit) return {};
  return {static_cast<uint32_t>(off), static_cast<uint32_t>(len)};
}

// string_view::find_first_of calls memchr on the set for every byte.
std::size_t FindAny(std::string_view s, std::size_t from, bool slash) {
  for (std::size_t i = from; i < s.size(); ++i) {
    char c = s[i];
    if (c == '?' || c == '#' || (slash && c == '/')) return i;
  }
  return s.size();
}

bool AllDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), IsDigit);
}

constexpr std::string_view kHttps = "https://";
constexpr std::string_view kHttp = "http://";

}  // namespace

std::size_t UrlSchemeLength(std::string_view url) {
  if (StartsWithNoCase(url, kHttps)) return kHttps.size();
  if (StartsWithNoCase(url, kHttp)) return kHttp.size();
  return 0;
}

bool IsHttpsUrl(std::string_view url) { return StartsWithNoCase(url, kHttps); }

std::string FullUrl(std::string_view url) {
  std::string full;
  if (UrlSchemeLength(url) == 0) full = kHttp;
  full += url;
  return full;
}

CUrlParts SplitUrl(std::string_view url) {
  // Offsets are kept as uint32_t, so longer text cannot be split.
  if (url.size() > UINT32_MAX) return {};
  const std::size_t authOff = UrlSchemeLength(url);
  std::size_t authEnd = FindAny(url, authOff, true);
  std::string_view auth = url.substr(authOff, authEnd - authOff);
  std::size_t hostOff = authOff;
  if (std::size_t at = auth.rfind('@'); at != std::string_view::npos) hostOff = authOff + at + 1;
  std::string_view host = url.substr(hostOff, authEnd - hostOff);
  // A port follows the last colon outside an IPv6 literal's brackets.
  std::size_t colon = host.rfind(':');
  // For "[::1]:8080" no ']' follows the last colon, so 8080 is the port; for "[::1]" the colon
  // lies before ']' and the host is kept whole.
  if (colon != std::string_view::npos && host.find(']', colon) == std::string_view::npos) {
    if (!AllDigits(host.substr(colon + 1))) return {};
    host = host.substr(0, colon);
  }
  if (host.empty()) return {};
  // A '/' no longer ends anything here: for "example.com/a/b?q" the path is "/a/b" and extra is
  // "?q".
  std::size_t extraOff = FindAny(url, authEnd, false);
  CUrlParts parts;
  parts.host = Part(hostOff, host.size());
  parts.path = Part(authEnd, extraOff - authEnd);
  parts.extra = Part(extraOff, url.size() - extraOff);
  return parts;
}

}  // namespace wirelens
