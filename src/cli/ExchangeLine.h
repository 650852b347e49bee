// The monitor's line for an exchange: number, status, URL, content type, the
// client's user and program, and for a failed exchange why it failed. Every
// captured text is escaped, so a peer's bytes cannot drive the terminal.
#pragma once

#include <string>
#include <string_view>

#include "capture/CHTTPItem.h"

namespace wirelens {

// "    7  STATUS  URL  TYPE  [USER PROGRAM]" and "  REASON" when the item
// keeps one, ending with a newline.
std::string ExchangeLine(int number, std::string_view status, const CHTTPItem& item);

}  // namespace wirelens
