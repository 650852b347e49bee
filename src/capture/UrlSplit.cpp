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

}  // namespace

CUrlParts SplitUrl(std::string_view url) {
  if (url.size() > UINT32_MAX) return {};
  std::size_t authEnd = FindAny(url, 0, true);
  std::string_view auth = url.substr(0, authEnd);
  std::size_t hostOff = 0;
  if (std::size_t at = auth.rfind('@'); at != std::string_view::npos) hostOff = at + 1;
  std::string_view host = auth.substr(hostOff);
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
