/*
 * Pins down the two escapers, EscapeSummaryField for summary-file fields and EscapeForTerminal for
 * console output, through a table of inputs and expected outputs and a round-trip check that
 * decodes summary fields with a local Unescape. Only the summary form escapes the bar. Only the
 * terminal form escapes 8-bit bytes, where they are not well-formed UTF-8 or encode C1 controls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/TextEscaping.h"

using namespace wirelens;

namespace {

struct Case {
  std::string text, summary, terminal;
};

// Reads a summary field back: \\, \|, \r, \n and \xHH are escapes, any other
// backslash stands for itself.
std::string Unescape(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // At the end of the field next is '\0', so a trailing backslash is kept as itself, as in
    // "end\".
    const char next = i + 1 < field.size() ? field[i + 1] : '\0';
    if (field[i] != '\\' || (next != '\\' && next != '|' && next != 'r' && next != 'n' && next != 'x')) {
      out += field[i];
    } else if (next == 'x') {
      // Two hex digits follow "\x"; i += 3 plus the loop's increment moves past all four
      // characters.
      out += static_cast<char>(std::stoi(field.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += next == 'r' ? '\r' : next == 'n' ? '\n' : next;
      ++i;
    }
  }
  return out;
}

}  // namespace

TEST(TextEscapingTest, ControlBytesBarsAndBackslashes) {
  // The "\|" case shows both rules at once: the backslash is doubled because a bar follows it,
  // then the bar is escaped, giving three backslashes and a bar.
  const std::vector<Case> cases = {
      {"example.test/path?q=1 ünïcode", "example.test/path?q=1 ünïcode", "example.test/path?q=1 ünïcode"},
      {"", "", ""},
      {"200 OK\x1b[2J", "200 OK\\x1b[2J", "200 OK\\x1b[2J"},
      {"\x1b]0;owned\x07title", "\\x1b]0;owned\\x07title", "\\x1b]0;owned\\x07title"},
      {"OK\r\n7 | forged", "OK\\r\\n7 \\| forged", "OK\\r\\n7 | forged"},
      {"a|b", "a\\|b", "a|b"},
      {"tab\there\x7f\x01", "tab\\x09here\\x7f\\x01", "tab\\x09here\\x7f\\x01"},
      {std::string("nul\0byte", 8), "nul\\x00byte", "nul\\x00byte"},
      // A backslash is doubled only before what would read as an escape.
      {"C:\\dir\\file", "C:\\dir\\file", "C:\\dir\\file"},
      {"\\n is not a line end", "\\\\n is not a line end", "\\\\n is not a line end"},
      {"\\x1b", "\\\\x1b", "\\\\x1b"},
      {"\\\\", "\\\\\\", "\\\\\\"},
      {"end\\", "end\\", "end\\"},
      {"\\|", "\\\\\\|", "\\|"},
      {"\\\r", "\\\\\\r", "\\\\\\r"},
      // 8-bit bytes stay in the summary; the terminal gets only well-formed UTF-8 without C1 controls.
      {"\x9b" "2J", "\x9b" "2J", "\\x9b2J"},
      {"\xc2\x9b" "2J", "\xc2\x9b" "2J", "\\xc2\\x9b2J"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"cut \xe2\x82", "cut \xe2\x82", "cut \\xe2\\x82"},
      {"\xed\xa0\x80 \xc0\xaf", "\xed\xa0\x80 \xc0\xaf", "\\xed\\xa0\\x80 \\xc0\\xaf"},
      {"\\\x9b", "\\\x9b", "\\\\\\x9b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeSummaryField(c.text), c.summary) << c.text;
    EXPECT_EQ(EscapeForTerminal(c.text), c.terminal) << c.text;
  }
}

TEST(TextEscapingTest, SummaryFieldsReadBackExactlyAndHoldNoSeparator) {
  const std::vector<std::string> texts = {
      "a | b", "|", " |", "| ", "\\", "\\\\|\\r", "x\\\r\n|\\x41", std::string("\0\x1f\x7f\\\0", 5), "plain"};
  for (const std::string& text : texts) {
    const std::string field = EscapeSummaryField(text);
    EXPECT_EQ(Unescape(field), text) << field;
    // "x | " is four characters, so the first " | " found from position 2 must start right after
    // the field, at 1 + size + 3; an escaped field never forms a separator with its neighbours.
    EXPECT_EQ(("x | " + field + " | y").find(" | ", 2), 1 + field.size() + 3) << field;
    // No raw line ends, so one item always stays on one line of the summary.
    EXPECT_EQ(field.find_first_of("\r\n"), std::string::npos) << field;
  }
}
