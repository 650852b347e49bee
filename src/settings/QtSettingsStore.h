// The settings store on QSettings: the per-user settings of organisation
// "Tollwick", application "Wirelens", or an explicit INI file. The
// application key "Software\Tollwick\Wirelens" is the root, so the rule keys
// become the groups "Filters" and "HighlightingRules". Texts that are valid
// UTF-8 are kept as strings (plain text in the file), other texts as byte
// arrays (any byte survives); 32-bit values as unsigned integers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "settings/SettingsStore.h"

class QSettings;

namespace wirelens {

class CQtSettingsStore final : public ISettingsStore {
 public:
  // An empty path: the user's own settings.
  explicit CQtSettingsStore(const std::string& iniFilePath = {});
  ~CQtSettingsStore() override;

  // Writes pending changes out; false when the file could not be written.
  bool Sync();

  std::optional<uint32_t> ReadDword(std::string_view keyPath, std::string_view valueName) const override;
  std::optional<std::string> ReadText(std::string_view keyPath, std::string_view valueName) const override;
  bool WriteDword(std::string_view keyPath, std::string_view valueName, uint32_t value) override;
  bool WriteText(std::string_view keyPath, std::string_view valueName, std::string_view text) override;
  bool DeleteKey(std::string_view keyPath) override;
  bool KeyExists(std::string_view keyPath) const override;
  // QSettings has no empty groups: the key appears with its first value.
  bool CreateKey(std::string_view keyPath) override;
  std::vector<std::string> Subkeys(std::string_view keyPath) const override;

  // Values that are there but cannot be read as their kind, one line each
  // naming the key: a hand-written "a,b" that the INI syntax made a list, a
  // number that is not one. Reading them gave none.
  const std::vector<std::string>& Errors() const { return m_errors; }

 private:
  void Complain(std::string_view keyPath, std::string_view valueName, const char* why) const;

  std::unique_ptr<QSettings> m_settings;
  mutable std::vector<std::string> m_errors;
};

}  // namespace wirelens
