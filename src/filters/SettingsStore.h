// A per-user store of named keys holding named 32-bit and text values, the
// shape the rule lists persist in. Key paths use backslashes
// ("Software\Tollwick\Wirelens\Filters\0"). Texts are bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

  // Name of the subkey at index, in the store's enumeration order (sorted as
  // text, so "10" comes before "2"); false past the end or when no such key.
  virtual bool EnumSubkey(std::string_view keyPath, std::size_t index, std::string& name) const = 0;
};

// "key\subkey", the path of a subkey.
inline std::string SubkeyPath(std::string_view keyPath, std::string_view subkey) {
  std::string path(keyPath);
  path += '\\';
  path += subkey;
  return path;
}

}  // namespace wirelens
