/*
 * Holds the process-wide rule list and its on/off flag and moves them to and from the settings
 * store. Each rule is one subkey holding Mode, Direction, Name and Value. Loading appends to the
 * list, and saving rewrites the whole key.
 */
#include "filters/FilterRules.h"

namespace wirelens {

std::vector<FILTER_RULE> g_FilterRules;
int32_t g_EnableFilters = 1;

namespace {

// Texts are stored and read as C strings: only the bytes before a NUL count.
std::string_view UpToNul(std::string_view text) { return text.substr(0, text.find('\0')); }

std::string ReadRuleText(const ISettingsStore& store, std::string_view key, std::string_view valueName) {
  std::optional<std::string> text = store.ReadText(key, valueName);
  if (!text) return {};
  // Cuts the text at its first NUL, so a stored "abc\0xyz" reads as "abc"; a missing value reads
  // as empty.
  text->resize(UpToNul(*text).size());
  return std::move(*text);
}

int32_t ReadInt(const ISettingsStore& store, std::string_view key, std::string_view valueName, int32_t fallback) {
  std::optional<uint32_t> value = store.ReadDword(key, valueName);
  // The stored unsigned value is cast back, so 0xFFFFFFFF reads as -1.
  return value ? static_cast<int32_t>(*value) : fallback;
}

FILTER_RULE ReadRule(const ISettingsStore& store, std::string_view ruleKey) {
  FILTER_RULE rule;
  rule.mode = ReadInt(store, ruleKey, "Mode", FILTER_HIDE_MATCHING);
  rule.direction = ReadInt(store, ruleKey, "Direction", FILTER_DIR_REQUEST);
  rule.name = ReadRuleText(store, ruleKey, "Name");
  rule.value = ReadRuleText(store, ruleKey, "Value");
  return rule;
}

void WriteRule(ISettingsStore& store, std::string_view ruleKey, const FILTER_RULE& rule) {
  store.WriteDword(ruleKey, "Mode", static_cast<uint32_t>(rule.mode));
  store.WriteDword(ruleKey, "Direction", static_cast<uint32_t>(rule.direction));
  store.WriteText(ruleKey, "Name", UpToNul(rule.name));
  store.WriteText(ruleKey, "Value", UpToNul(rule.value));
}

}  // namespace

void LoadFilterRules(const ISettingsStore& store) {
  // The fallback is the flag's current value, so a store without the flag leaves it unchanged (1
  // at start-up).
  g_EnableFilters = ReadInt(store, FILTERS_KEY_PATH, "EnableFilters", g_EnableFilters);
  // Rules are appended, so calling this twice duplicates every rule.
  ForEachSubkey(store, FILTERS_KEY_PATH,
                [&store](std::string_view ruleKey) { g_FilterRules.push_back(ReadRule(store, ruleKey)); });
}

void SaveFilterRules(ISettingsStore& store) {
  // Deleting first drops the subkeys of rules removed since the last save.
  store.DeleteKey(FILTERS_KEY_PATH);
  store.WriteDword(FILTERS_KEY_PATH, "EnableFilters", static_cast<uint32_t>(g_EnableFilters));
  for (std::size_t i = 0; i < g_FilterRules.size(); ++i) {
    std::string ruleKey = SubkeyPath(FILTERS_KEY_PATH, std::to_string(i));
    // A rule whose key cannot be created is skipped, and later rules keep their index names, so
    // the numbering has a gap.
    if (!store.CreateKey(ruleKey)) continue;
    WriteRule(store, ruleKey, g_FilterRules[i]);
  }
}

// Any nonzero flag becomes 0, and 0 becomes 1.
void ToggleEnableFilters() { g_EnableFilters = g_EnableFilters == 0 ? 1 : 0; }
bool FiltersEnabled() { return g_EnableFilters != 0; }

}  // namespace wirelens
