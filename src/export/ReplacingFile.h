// A file written beside its target and renamed over it when complete: a link
// planted at the target is replaced, not followed, and a failed or abandoned
// write leaves the target as it was. The new file is 0600 (logs hold cookies).
#pragma once

#include <cstdio>
#include <string>

#include "http/Sink.h"

namespace wirelens {

class CReplacingFile {
 public:
  CReplacingFile() = default;
  ~CReplacingFile();  // abandons an uncommitted file
  CReplacingFile(const CReplacingFile&) = delete;
  CReplacingFile& operator=(const CReplacingFile&) = delete;

  // Creates the hidden sibling ".NAME.XXXXXX"; false (errno set) when it cannot.
  bool Open(const std::string& path);
  CSink& Sink() { return m_sink; }
  // Flushes to the disk and renames over the target; false (errno set) on failure,
  // and then the sibling is removed.
  bool Commit();
  // Removes the sibling; the target stays as it was.
  void Abandon();

 private:
  std::string m_path;
  std::string m_temp;
  std::FILE* m_file = nullptr;
  CFileSink m_sink{nullptr};
};

}  // namespace wirelens
