// File extension (without dot) for a side's content type.
#pragma once

#include <string>
#include <string_view>

namespace wirelens {

std::string ContentTypeToExtension(std::string_view headerText);

// The extension as a file name may hold it: the type comes from the network,
// so every byte outside [A-Za-z0-9._+-] becomes "_" and no "/" can lead out
// of the folder the file is written in.
std::string SafeExtension(std::string_view extension);

}  // namespace wirelens
