// URL split and parameter split: every part must lie inside the input.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string_view>

#include "capture/UrlSplit.h"
#include "http/UrlParameters.h"

using namespace wirelens;

namespace {

// Aborts, which the fuzzer reports as a crash, when a nonempty part runs past the input. Comparing
// len with size minus off keeps the check itself from overflowing, e.g. off 5, len SIZE_MAX.
void CheckInside(std::string_view url, const CUrlPart& part) {
  // A zero-length part passes whatever its offset.
  if (part.len == 0) return;
  if (part.off > url.size() || part.len > url.size() - part.off) std::abort();
}

// Compares contents, so a piece only has to occur somewhere in the text; an empty piece is found
// in any text.
bool Contains(std::string_view text, std::string_view piece) {
  return text.find(piece) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view url(reinterpret_cast<const char*>(data), size);
  CUrlParts parts = SplitUrl(url);
  CheckInside(url, parts.host);
  CheckInside(url, parts.path);
  CheckInside(url, parts.extra);
  std::string_view extra = parts.extra.In(url);
  // The parameter splitter is run twice, once on the extra part alone and once on the whole URL.
  for (std::string_view input : {extra, url}) {
    UrlParameters p = SplitUrlParameters(input);
    if (!Contains(input, p.displayText)) std::abort();
    for (const auto& [name, value] : p.parameters) {
      if (!Contains(input, name) || !Contains(input, value)) std::abort();
    }
  }
  return 0;
}
