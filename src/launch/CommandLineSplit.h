// A command line typed as one text, split into a program's argument vector
// the way a POSIX shell splits words, without running a shell: quotes and
// backslashes group and escape, but nothing is expanded ($VAR, ~, * stay as
// typed) and no operator (|, ;, >) has a meaning of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wirelens {

// Words are separated by spaces, tabs and line ends outside quotes.
// '...' keeps everything literally; "..." keeps everything but a backslash
// before " \ $ ` or a line end; outside quotes a backslash takes the next
// character literally (a line end after it joins the lines). "" and '' give
// an empty word. None, with error set, for an unclosed quote or a trailing
// backslash.
std::optional<std::vector<std::string>> SplitCommandLine(std::string_view text, std::string& error);

}  // namespace wirelens
