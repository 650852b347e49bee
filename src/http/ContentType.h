// File extension (without dot) for a side's content type.
#pragma once

#include <string>
#include <string_view>

namespace wirelens {

std::string ContentTypeToExtension(std::string_view headerText);

}  // namespace wirelens
