// Files for tests: reading one whole, and a private temporary folder that
// goes away with everything in it when the test ends.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

namespace wirelens::testing {

// The whole file as bytes; empty when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Fixtures call Make from SetUp under ASSERT_TRUE, so a folder that cannot be
// made stops the test before it runs.
class TempFolder {
 public:
  TempFolder() = default;
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    if (m_pointedTmpDir) RestoreTmpDir();
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }

  // Makes a new folder, readable by its owner only, in the usual temporary
  // folder, its name starting with prefix.
  bool Make(std::string_view prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return false;
    m_path = pattern;
    return true;
  }

  // Points TMPDIR at the folder until destruction, when the old value (or its
  // absence) comes back.
  void PointTmpDirHere() {
    if (!m_pointedTmpDir) {
      const char* old = std::getenv("TMPDIR");
      m_oldTmpDir = old ? std::optional<std::string>(old) : std::nullopt;
      m_pointedTmpDir = true;
    }
    setenv("TMPDIR", m_path.c_str(), 1);
  }

  const std::string& Path() const { return m_path; }

 private:
  void RestoreTmpDir() {
    if (m_oldTmpDir) setenv("TMPDIR", m_oldTmpDir->c_str(), 1); else unsetenv("TMPDIR");
  }

  std::string m_path;
  bool m_pointedTmpDir = false;
  std::optional<std::string> m_oldTmpDir;
};

}  // namespace wirelens::testing
