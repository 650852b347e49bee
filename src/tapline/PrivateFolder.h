// The folder that keeps the authority's key: reached without following links
// of other users, refused when others can reach it, and files in it read and
// written through its descriptor so a path swapped underneath cannot redirect
// them. A new one is filled under a temporary name beside its place and then
// moved there whole.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace tapline {

class CPrivateFolder {
 public:
  CPrivateFolder() = default;
  // A temporary folder not moved into place is removed with what it holds.
  ~CPrivateFolder();
  CPrivateFolder(const CPrivateFolder&) = delete;
  CPrivateFolder& operator=(const CPrivateFolder&) = delete;

  // Opens the existing folder path; false, with error, when it is missing
  // (Missing()), not a folder of this user closed to everyone else, or
  // reached through a link of another user.
  bool Open(const std::string& path, std::string& error);
  bool Missing() const { return m_bMissing; }

  // Makes an empty private folder under a temporary name beside target (in
  // its parent, made 0700 when missing).
  bool MakeTemporaryBeside(const std::string& target, std::string& error);
  // Moves the temporary folder to its target's place, which must be missing
  // or an empty folder. False with error empty when another folder with
  // files is there already (another monitor was quicker): this one goes.
  bool MoveIntoPlace(std::string& error);

  // Where the folder is (or would be, when missing), without links.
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
  void Close();
  void Discard();

  std::string m_path;
  int m_fd = -1;
  bool m_bMissing = false;
  // A temporary folder: its parent and the names it has and is meant to have.
  int m_parentFd = -1;
  std::string m_strTemporary, m_strTarget, m_strTargetPath;
};

}  // namespace tapline
