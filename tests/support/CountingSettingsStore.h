// A settings store that passes every call to another one and counts them.
// A listing of a key's subkeys walks the whole key in every real store, so
// loaders are held to a fixed number of listings, not one per rule.
#pragma once

#include "settings/SettingsStore.h"

namespace wirelens {

class CCountingSettingsStore final : public ISettingsStore {
 public:
  explicit CCountingSettingsStore(ISettingsStore& inner) : m_inner(inner) {}

  // Counters, readable by the test; loaders see the store as const.
  mutable std::size_t listings = 0;  // calls that enumerate a key's subkeys
  mutable std::size_t calls = 0;     // all calls, listings included

  std::optional<uint32_t> ReadDword(std::string_view keyPath, std::string_view valueName) const override {
    ++calls;
    return m_inner.ReadDword(keyPath, valueName);
  }
  std::optional<std::string> ReadText(std::string_view keyPath, std::string_view valueName) const override {
    ++calls;
    return m_inner.ReadText(keyPath, valueName);
  }
  bool WriteDword(std::string_view keyPath, std::string_view valueName, uint32_t value) override {
    ++calls;
    return m_inner.WriteDword(keyPath, valueName, value);
  }
  bool WriteText(std::string_view keyPath, std::string_view valueName, std::string_view text) override {
    ++calls;
    return m_inner.WriteText(keyPath, valueName, text);
  }
  bool DeleteKey(std::string_view keyPath) override {
    ++calls;
    return m_inner.DeleteKey(keyPath);
  }
  bool KeyExists(std::string_view keyPath) const override {
    ++calls;
    return m_inner.KeyExists(keyPath);
  }
  bool CreateKey(std::string_view keyPath) override {
    ++calls;
    return m_inner.CreateKey(keyPath);
  }
  std::vector<std::string> Subkeys(std::string_view keyPath) const override {
    ++calls;
    ++listings;
    return m_inner.Subkeys(keyPath);
  }

 private:
  ISettingsStore& m_inner;
};

struct StoreWork {
  std::size_t listings = 0;
  std::size_t calls = 0;
};

// What step(store) asks of the store, e.g. StoreWorkOf(store, SaveFilterRules).
template <class Step>
StoreWork StoreWorkOf(ISettingsStore& store, Step step) {
  CCountingSettingsStore counted(store);
  step(counted);
  return {counted.listings, counted.calls};
}

}  // namespace wirelens
