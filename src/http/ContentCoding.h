// Content codings a side's content can be freed of.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace wirelens {

enum class ContentCoding : uint8_t { Gzip, Deflate, Brotli };

// The codings of Content-Encoding this build undoes, in the order to undo
// them (the last one applied first). Tokens it does not know are left out:
// a stage that cannot decode its input passes it through as captured.
std::vector<ContentCoding> CodingsToUndo(std::string_view headerText);

}  // namespace wirelens
