// The folder that keeps the authority's key: made 0700 when missing, refused
// when others can reach it, and files in it read and written through its
// descriptor so a path swapped underneath cannot redirect them.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace tapline {

class CPrivateFolder {
 public:
  CPrivateFolder() = default;
  ~CPrivateFolder();
  CPrivateFolder(const CPrivateFolder&) = delete;
  CPrivateFolder& operator=(const CPrivateFolder&) = delete;

  // Creates path (and missing parents) with mode 0700 when missing, then
  // opens it; false, with error, when it is not a folder of this user closed
  // to everyone else.
  bool Open(const std::string& path, std::string& error);

  // Holds the folder for this process until it is closed, so one monitor
  // fills a new folder while another waits and then reads what it made.
  bool Lock(std::string& error) const;

  const std::string& Path() const { return m_path; }
  std::string PathOf(std::string_view name) const;
  // Whether name is there at all (a symbolic link, even a broken one, is).
  bool Has(std::string_view name) const;
  // The bytes of regular file name, not a symbolic link, at most maxBytes.
  // A secret file must also be the user's with no access for others.
  bool Read(std::string_view name, bool secret, std::size_t maxBytes, std::string& bytes, std::string& error) const;
  // Writes a new file name with mode through a temporary file in the folder
  // and a rename that never replaces what is already there.
  bool Create(std::string_view name, std::string_view bytes, mode_t mode, std::string& error) const;

 private:
  bool WriteTemporary(const std::string& temporary, std::string_view bytes, mode_t mode, std::string& error) const;

  std::string m_path;
  int m_fd = -1;
};

}  // namespace tapline
