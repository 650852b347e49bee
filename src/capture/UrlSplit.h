// Splits a captured URL into host, path and extra information (the part from
// the first "?" or "#" on), as offsets into the URL text so an item keeps one
// copy of it. Plain HTTP arrives without a scheme ("host/path"), intercepted
// HTTPS as "https://host/path"; a leading "http://" is read too. A part of
// 4098 characters or more stays empty, and a URL the splitter cannot read
// leaves all three parts empty.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace wirelens {

inline constexpr std::size_t kUrlPartLimit = 4097;

struct CUrlPart {
  uint32_t off = 0;
  uint32_t len = 0;
  std::string_view In(std::string_view url) const { return len ? url.substr(off, len) : std::string_view(); }
};

struct CUrlParts {
  CUrlPart host, path, extra;
};

CUrlParts SplitUrl(std::string_view url);

// Length of the URL's "http://" or "https://" prefix (any case), else 0.
std::size_t UrlSchemeLength(std::string_view url);
bool IsHttpsUrl(std::string_view url);
// The URL as a client would type it: unchanged when it has its scheme, else
// with "http://" in front (a scheme-less URL is plain HTTP).
std::string FullUrl(std::string_view url);

}  // namespace wirelens
