// Filter rules: the record, the one process-wide list with its on/off flag,
// and their persistence in the settings store.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings/SettingsStore.h"

namespace wirelens {

enum : int32_t { FILTER_HIDE_MATCHING = 0, FILTER_SHOW_ONLY_MATCHING = 1 };
enum : int32_t { FILTER_DIR_REQUEST = 0, FILTER_DIR_RESPONSE = 1, FILTER_DIR_BOTH = 2 };

// Special rule names; any other name is a header field name with its colon.
inline constexpr std::string_view FILTER_NAME_URL = "If URL contains";
inline constexpr std::string_view FILTER_NAME_ANY_HEADER = "Any place in header";

inline constexpr std::string_view FILTERS_KEY_PATH = "SOFTWARE\\Tollwick\\Wirelens\\Filters";

struct FILTER_RULE {
  int32_t mode = FILTER_HIDE_MATCHING;
  int32_t direction = FILTER_DIR_REQUEST;  // carried through, never tested
  std::string name;
  std::string value;  // a word, or a phrase between double quotes

  friend bool operator==(const FILTER_RULE&, const FILTER_RULE&) = default;
};

extern std::vector<FILTER_RULE> g_FilterRules;
extern int32_t g_EnableFilters;

// Appends the stored rules to g_FilterRules in the store's enumeration order
// and reads the flag; missing pieces leave the defaults.
void LoadFilterRules(const ISettingsStore& store);
// Replaces the stored key with the flag and one subkey per rule, "0" upwards.
void SaveFilterRules(ISettingsStore& store);

// The Filters menu: Enable flips the flag; Set Filters and Apply Now are
// enabled, and Enable checked, while filtering is on.
void ToggleEnableFilters();
bool FiltersEnabled();

}  // namespace wirelens
