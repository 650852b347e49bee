// The settings store kept in memory: for tests and for runs that must leave
// no trace. Key and value names compare without regard to ASCII case, like
// the registry; subkeys enumerate sorted as text.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "settings/SettingsStore.h"

namespace wirelens {

class CMemorySettingsStore final : public ISettingsStore {
 public:
  std::optional<uint32_t> ReadDword(std::string_view keyPath, std::string_view valueName) const override;
  std::optional<std::string> ReadText(std::string_view keyPath, std::string_view valueName) const override;
  bool WriteDword(std::string_view keyPath, std::string_view valueName, uint32_t value) override;
  bool WriteText(std::string_view keyPath, std::string_view valueName, std::string_view text) override;
  bool DeleteKey(std::string_view keyPath) override;
  bool KeyExists(std::string_view keyPath) const override;
  bool CreateKey(std::string_view keyPath) override;
  std::vector<std::string> Subkeys(std::string_view keyPath) const override;

  // Names of the values of a key, sorted; empty when there is no such key.
  std::vector<std::string> ValueNames(std::string_view keyPath) const;

 private:
  struct NoCaseLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };
  struct Node {
    std::map<std::string, std::variant<uint32_t, std::string>, NoCaseLess> values;
    std::map<std::string, std::unique_ptr<Node>, NoCaseLess> subkeys;
  };

  const Node* Find(std::string_view keyPath) const;
  Node* Find(std::string_view keyPath);
  Node* FindOrCreate(std::string_view keyPath);

  Node m_root;
};

}  // namespace wirelens
