// Captured text is whatever a peer sent: before it goes into a summary line or
// onto the operator's terminal its control bytes are made visible, so it can
// neither drive the terminal nor forge columns and rows.
//
// Escapes: \r, \n, \xHH (two lower-case hex digits) for the other control
// bytes and DEL, \| for a bar (summary only), \\ for a backslash. A backslash
// is doubled only where the next bytes would otherwise read as an escape (a
// following backslash, bar, 'r', 'n', 'x' or escaped byte), so ordinary text
// without control bytes, bars or backslashes is unchanged; any other
// backslash stands for itself.
#pragma once

#include <string>
#include <string_view>

namespace wirelens {

// One text field of a summary line. Every bar in a field is escaped, so the
// " | " separators are the only bars of a line; bytes 0x80 and up are kept
// (the file holds 8-bit text as captured).
void AppendSummaryField(std::string& out, std::string_view text);
std::string EscapeSummaryField(std::string_view text);

// Text for a terminal: control bytes as above, and also C1 controls and bytes
// that are not part of valid UTF-8 (an 8-bit terminal reads 0x9b as CSI).
// Bars are kept.
std::string EscapeForTerminal(std::string_view text);

}  // namespace wirelens
