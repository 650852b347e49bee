// Helpers of the content store tests: a private TMPDIR for the spill file,
// and blocks whose bytes tell their index, so none need keeping to check.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace wirelens::testing_store {

inline std::string PatternBlock(std::size_t index, std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((index * 131 + i * 7) & 0xff);
  return bytes;
}

// Points TMPDIR at a fresh folder for the test's life.
class ScopedTempDir {
 public:
  ScopedTempDir() {
    std::string path = (std::filesystem::temp_directory_path() / "wl-store-test-XXXXXX").string();
    m_path = mkdtemp(path.data()) ? path : std::string();
    const char* old = std::getenv("TMPDIR");
    m_hadOld = old != nullptr;
    if (old) m_old = old;
    Point(m_path);
  }
  ~ScopedTempDir() {
    if (m_hadOld) setenv("TMPDIR", m_old.c_str(), 1);
    else unsetenv("TMPDIR");
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  static void Point(const std::string& path) { setenv("TMPDIR", path.c_str(), 1); }
  const std::string& Path() const { return m_path; }
  std::string UserFolder() const { return m_path + "/wirelens-" + std::to_string(geteuid()); }

 private:
  std::string m_path;
  std::string m_old;
  bool m_hadOld = false;
};

}  // namespace wirelens::testing_store
