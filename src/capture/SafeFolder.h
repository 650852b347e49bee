// Paths walked one name at a time from the root, so that a symbolic link that
// another user controls cannot redirect a read or write below it: a link is
// followed only when root or this user owns it. What is opened this way is
// then used through its descriptor, never by path again.
#pragma once

#include <sys/stat.h>

#include <string>

namespace wirelens {

struct CSafeFolder {
  int fd = -1;           // the folder, close-on-exec; read-only, or O_PATH when it cannot be read
  std::string path;      // where it is, absolute and without links (or would be, when missing)
  bool missing = false;  // the walk failed on a name that is not there
};

// Opens folder path (relative ones from the working folder). create: missing
// folders on the way, and path itself, are made 0700. fd -1, with error set,
// when a name is missing, not a folder, or a link of another user.
CSafeFolder OpenSafeFolder(const std::string& path, bool create, std::string& error);
// The bytes of the plain file path (not a link) in such a folder, at most maxBytes.
bool ReadSafeFile(const std::string& path, std::size_t maxBytes, std::string& bytes, std::string& error);

// Opens plain file name of folder dir for reading: not a link, not a FIFO,
// at most maxBytes; shown names it in errors. st gets its state. -1 with error.
int OpenPlainFileAt(int dir, const std::string& name, const std::string& shown, std::size_t maxBytes,
                    struct stat& st, std::string& error);

}  // namespace wirelens
