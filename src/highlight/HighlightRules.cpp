#include "highlight/HighlightRules.h"

#include <cmath>
#include <string>

namespace wirelens {

std::vector<HIGHLIGHT_RULE> g_HighlightRules;
int32_t g_EnableHighlighting = 1;

uint32_t ThresholdToStored(double value) {
  // value x 1000 can land a hair below the whole number it stands for
  // (1.001 gives 1000.9999...); a nudge far above that error and far below a
  // thousandth lets the cut keep it, and still cuts 7.9999 to 7999.
  constexpr double kNudge = 1e-6;
  double thousandths = value * 1000.0;
  thousandths += std::copysign(kNudge, thousandths);
  // Outside the 64-bit range (or NaN) the cut has no value; the processor's
  // conversion gives 0x8000000000000000 there, whose low 32 bits are 0.
  constexpr double kTwo63 = 9223372036854775808.0;
  if (!(thousandths >= -kTwo63 && thousandths < kTwo63)) return 0;
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(thousandths)));
}

double StoredToThreshold(uint32_t stored) { return stored / 1000.0; }

namespace {

template <class T>
void ReadInto(const ISettingsStore& store, std::string_view key, std::string_view valueName, T& field) {
  if (std::optional<uint32_t> stored = store.ReadDword(key, valueName)) field = static_cast<T>(*stored);
}

void ReadThreshold(const ISettingsStore& store, std::string_view key, std::string_view valueName, double& field) {
  if (std::optional<uint32_t> stored = store.ReadDword(key, valueName)) field = StoredToThreshold(*stored);
}

HIGHLIGHT_RULE ReadRule(const ISettingsStore& store, std::string_view ruleKey) {
  HIGHLIGHT_RULE rule;
  ReadInto(store, ruleKey, "Column", rule.column);
  ReadInto(store, ruleKey, "Expression", rule.expression);
  ReadThreshold(store, ruleKey, "Value1", rule.value1);
  ReadThreshold(store, ruleKey, "Value2", rule.value2);
  ReadInto(store, ruleKey, "Color", rule.color);
  ReadInto(store, ruleKey, "Bold", rule.bold);
  return rule;
}

void WriteRule(ISettingsStore& store, std::string_view ruleKey, const HIGHLIGHT_RULE& rule) {
  store.WriteDword(ruleKey, "Column", static_cast<uint32_t>(rule.column));
  store.WriteDword(ruleKey, "Expression", static_cast<uint32_t>(rule.expression));
  store.WriteDword(ruleKey, "Value1", ThresholdToStored(rule.value1));
  store.WriteDword(ruleKey, "Value2", ThresholdToStored(rule.value2));
  store.WriteDword(ruleKey, "Color", rule.color);
  store.WriteDword(ruleKey, "Bold", static_cast<uint32_t>(rule.bold));
}

}  // namespace

void LoadHighlightingRules(const ISettingsStore& store) {
  ReadInto(store, HIGHLIGHTING_KEY_PATH, "EnableHighlighting", g_EnableHighlighting);
  ForEachSubkey(store, HIGHLIGHTING_KEY_PATH,
                [&store](std::string_view ruleKey) { g_HighlightRules.push_back(ReadRule(store, ruleKey)); });
}

void SaveHighlightingRules(ISettingsStore& store) {
  store.DeleteKey(HIGHLIGHTING_KEY_PATH);
  store.WriteDword(HIGHLIGHTING_KEY_PATH, "EnableHighlighting", static_cast<uint32_t>(g_EnableHighlighting));
  for (std::size_t i = 0; i < g_HighlightRules.size(); ++i) {
    std::string ruleKey = SubkeyPath(HIGHLIGHTING_KEY_PATH, std::to_string(i));
    if (!store.CreateKey(ruleKey)) continue;
    WriteRule(store, ruleKey, g_HighlightRules[i]);
  }
}

}  // namespace wirelens
