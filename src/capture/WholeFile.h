// Whole files read and replaced through close-on-exec descriptors (an
// ifstream's is not, so a program started meanwhile would inherit it).
#pragma once

#include <sys/types.h>

#include <string>

namespace wirelens {

// False when path cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& bytes);
// The rest of the file open as fd. False on a read error.
bool ReadOpenFile(int fd, std::string& bytes);
// Writes bytes beside path with mode and renames the file over it: a program
// starting meanwhile reads the old file or the new one, never half of one.
// False with error set.
bool ReplaceWholeFile(const std::string& path, const std::string& bytes, mode_t mode, std::string& error);

}  // namespace wirelens
