// Splits "http://" + a captured URL into host, path and extra information (the
// part from the first "?" or "#" on), as offsets into the URL text so an item
// keeps one copy of it. A part of 4098 characters or more stays empty, and a
// URL the splitter cannot read leaves all three parts empty.
#pragma once

#include <cstdint>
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

}  // namespace wirelens
