// The rules as the monitor loaded them, in a form a user can check against
// the settings file they wrote by hand.
#pragma once

#include <string>

namespace wirelens {

// Both lists with their on/off flags, one rule a line, texts quoted and
// their control bytes escaped.
std::string ListRules();

}  // namespace wirelens
