// Highlighting rules: the record, the one process-wide list with its on/off
// flag, and their persistence in the settings store.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "settings/SettingsStore.h"

namespace wirelens {

// Which quantity a rule tests, in the order of the grid's numeric columns.
enum : int32_t {
  HIGHLIGHT_REQUEST_HEADER_SIZE = 0,
  HIGHLIGHT_REQUEST_CONTENT_SIZE = 1,
  HIGHLIGHT_RESPONSE_HEADER_SIZE = 2,
  HIGHLIGHT_RESPONSE_CONTENT_SIZE = 3,
  HIGHLIGHT_TIME_TAKEN = 4
};
enum : int32_t { HIGHLIGHT_LESS = 0, HIGHLIGHT_EQUAL = 1, HIGHLIGHT_BIGGER = 2, HIGHLIGHT_BETWEEN = 3 };

inline constexpr std::string_view HIGHLIGHTING_KEY_PATH = "Software\\Tollwick\\Wirelens\\HighlightingRules";
inline constexpr uint32_t HIGHLIGHT_DEFAULT_COLOR = 0xC600;

struct HIGHLIGHT_RULE {
  int32_t column = HIGHLIGHT_REQUEST_HEADER_SIZE;
  int32_t expression = HIGHLIGHT_LESS;
  double value1 = 0;  // the threshold; the lower bound for "Is between"
  double value2 = 0;  // the upper bound for "Is between"
  uint32_t color = HIGHLIGHT_DEFAULT_COLOR;  // 0x00BBGGRR
  int32_t bold = 0;  // 1: also the bold font

  friend bool operator==(const HIGHLIGHT_RULE&, const HIGHLIGHT_RULE&) = default;
};

extern std::vector<HIGHLIGHT_RULE> g_HighlightRules;
extern int32_t g_EnableHighlighting;

// Thresholds are stored in thousandths: value x 1000 cut toward zero (after a
// nudge that keeps every three-decimal value whole), low 32 bits kept; read
// back as unsigned / 1000.
uint32_t ThresholdToStored(double value);
double StoredToThreshold(uint32_t stored);

// Appends the stored rules to g_HighlightRules in the store's enumeration
// order and reads the flag; missing values leave the defaults.
void LoadHighlightingRules(const ISettingsStore& store);
// Replaces the stored key with the flag and one subkey per rule, "0" upwards.
void SaveHighlightingRules(ISettingsStore& store);

}  // namespace wirelens
