// A whole file read into memory through a close-on-exec descriptor (an
// ifstream's is not, so a program started meanwhile would inherit it).
#pragma once

#include <string>

namespace wirelens {

// False when path cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& bytes);

}  // namespace wirelens
