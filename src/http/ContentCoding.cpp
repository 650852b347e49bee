#include "http/ContentCoding.h"

#include <algorithm>
#include <optional>
#include <string>

#include "http/HeaderAccess.h"

namespace wirelens {
namespace {

std::string_view Trimmed(std::string_view token) {
  const auto first = token.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return token.substr(first, token.find_last_not_of(" \t") - first + 1);
}

std::optional<ContentCoding> KnownCoding(std::string_view token) {
  if (token == "br") return ContentCoding::Brotli;
  if (token == "deflate") return ContentCoding::Deflate;
  // "gzip", "x-gzip" and anything else naming gzip, as the gzip test always did.
  if (token.find("gzip") != std::string_view::npos) return ContentCoding::Gzip;
  return std::nullopt;
}

}  // namespace

std::vector<ContentCoding> CodingsToUndo(std::string_view headerText) {
  std::vector<ContentCoding> codings;
  // Codings may be listed across several fields, in the order applied.
  for (const std::string& value : GetHeaderValues("content-encoding:", headerText)) {
    std::string_view rest = value;
    while (!rest.empty()) {
      const std::size_t comma = std::min(rest.find(','), rest.size());
      if (auto coding = KnownCoding(Trimmed(rest.substr(0, comma)))) codings.push_back(*coding);
      rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
  }
  std::reverse(codings.begin(), codings.end());
  return codings;
}

}  // namespace wirelens
