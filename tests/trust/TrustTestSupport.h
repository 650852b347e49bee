// A temporary folder and a scripted command runner for the trust tests.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "trust/CommandRunner.h"

namespace wirelens::testing {

class CTempFolder {
 public:
  // mkdtemp replaces the trailing XXXXXX in the buffer in place and creates the folder with
  // owner-only access.
  CTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "wl-trust-XXXXXX").string();
    m_path = ::mkdtemp(pattern.data());
  }
  ~CTempFolder() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing if removal fails.
    std::filesystem::remove_all(m_path, ec);
  }
  // Returns a string, so folder paths can be passed straight as command arguments.
  std::string operator/(const std::string& name) const { return (m_path / name).string(); }
  const std::filesystem::path& Path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

inline void WriteText(const std::string& path, const std::string& text) {
  // Creates the parent folders, so tests can write to nested paths in one call.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file as bytes; a missing file gives an empty string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Records every argument vector; answers by the program's name (after any
// elevation prefix) and its first argument, e.g. "certutil -L"; unscripted
// commands succeed with no output.
class CFakeRunner : public ICommandRunner {
 public:
  using Handler = std::function<CommandResult(const std::vector<std::string>&)>;
  // Every argument vector is recorded as received, elevation prefix included, which is what the
  // tests compare.
  std::vector<std::vector<std::string>> calls;
  std::map<std::string, Handler> handlers;
  // Only its first element is stripped from calls, so tests set it to whatever prefix the store
  // uses.
  std::vector<std::string> elevation = {"sudo"};

  CommandResult Run(const std::vector<std::string>& argv) override {
    calls.push_back(argv);
    std::vector<std::string> plain = argv;
    // Removes only a leading prefix that matches elevation[0], so unelevated calls keep their
    // program name.
    if (!plain.empty() && plain[0] == elevation[0]) plain.erase(plain.begin());
    std::string key = plain.empty() ? "" : plain[0];
    // First looks for a key of program plus first argument, such as "certutil -L", then falls back
    // to the program name alone.
    auto it = handlers.find(plain.size() > 1 ? key + " " + plain[1] : key);
    if (it == handlers.end()) it = handlers.find(key);
    // Handlers get the argv without the prefix, so their fixed indexes hold whether elevated or
    // not.
    if (it != handlers.end()) return it->second(plain);
    return CommandResult{true, 0, ""};
  }
};

// Builds a result for a process that launched and exited with the given code and output.
inline CommandResult Exited(int code, std::string output = "") { return CommandResult{true, code, std::move(output)}; }

}  // namespace wirelens::testing
