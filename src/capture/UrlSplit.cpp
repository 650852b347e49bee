#include "capture/UrlSplit.h"

#include <algorithm>

namespace wirelens {
namespace {

CUrlPart Part(std::size_t off, std::size_t len) {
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
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool StartsWithNoCase(std::string_view s, std::string_view lowerPrefix) {
  if (s.size() < lowerPrefix.size()) return false;
  for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lowerPrefix[i]) return false;
  }
  return true;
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
  if (url.size() > UINT32_MAX) return {};
  const std::size_t authOff = UrlSchemeLength(url);
  std::size_t authEnd = FindAny(url, authOff, true);
  std::string_view auth = url.substr(authOff, authEnd - authOff);
  std::size_t hostOff = authOff;
  if (std::size_t at = auth.rfind('@'); at != std::string_view::npos) hostOff = authOff + at + 1;
  std::string_view host = url.substr(hostOff, authEnd - hostOff);
  // A port follows the last colon outside an IPv6 literal's brackets.
  std::size_t colon = host.rfind(':');
  if (colon != std::string_view::npos && host.find(']', colon) == std::string_view::npos) {
    if (!AllDigits(host.substr(colon + 1))) return {};
    host = host.substr(0, colon);
  }
  if (host.empty()) return {};
  std::size_t extraOff = FindAny(url, authEnd, false);
  CUrlParts parts;
  parts.host = Part(hostOff, host.size());
  parts.path = Part(authEnd, extraOff - authEnd);
  parts.extra = Part(extraOff, url.size() - extraOff);
  return parts;
}

}  // namespace wirelens
