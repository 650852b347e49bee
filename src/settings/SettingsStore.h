// A per-user store of named keys holding named 32-bit and text values, the
// shape the rule lists persist in. Key paths use backslashes
// ("Software\Tollwick\Wirelens\Filters\0"). Texts are bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wirelens {

class ISettingsStore {
 public:
  virtual ~ISettingsStore() = default;

  // None when the key or the value is missing or the value is of the other kind.
  virtual std::optional<uint32_t> ReadDword(std::string_view keyPath, std::string_view valueName) const = 0;
  virtual std::optional<std::string> ReadText(std::string_view keyPath, std::string_view valueName) const = 0;

  // Both create the key (and its parents) when needed.
  virtual bool WriteDword(std::string_view keyPath, std::string_view valueName, uint32_t value) = 0;
  virtual bool WriteText(std::string_view keyPath, std::string_view valueName, std::string_view text) = 0;

  // Removes the key with all its values and subkeys; false when there was none.
  virtual bool DeleteKey(std::string_view keyPath) = 0;
  virtual bool KeyExists(std::string_view keyPath) const = 0;
  virtual bool CreateKey(std::string_view keyPath) = 0;

  // Names of the key's subkeys in the store's enumeration order (sorted as
  // text, so "10" comes before "2"); empty when there is no such key. All at
  // once: neither store can reach the n-th subkey without walking the key.
  virtual std::vector<std::string> Subkeys(std::string_view keyPath) const = 0;
};

// "key\subkey", the path of a subkey.
inline std::string SubkeyPath(std::string_view keyPath, std::string_view subkey) {
  std::string path(keyPath);
  path += '\\';
  path += subkey;
  return path;
}

// Calls visit(subkeyPath) for each subkey of the key that can be opened, in
// the store's enumeration order.
template <class Visit>
void ForEachSubkey(const ISettingsStore& store, std::string_view keyPath, Visit visit) {
  for (const std::string& name : store.Subkeys(keyPath)) {
    std::string path = SubkeyPath(keyPath, name);
    if (store.KeyExists(path)) visit(path);
  }
}

}  // namespace wirelens
