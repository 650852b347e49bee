/*
 * Splits a command line into words in one pass of CSplitter. Run feeds each character to Step,
 * which hands quotes and backslashes to readers that take further characters straight from m_text;
 * a blank ends the current word. m_inWord, not the word's length, marks that a word has begun, so
 * "" and '' yield empty words. Example: a"b c"d becomes the single word ab cd.
 */
#include "launch/CommandLineSplit.h"

namespace wirelens {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Inside double quotes a backslash only escapes these.
bool EscapableInDoubleQuotes(char c) { return c == '"' || c == '\\' || c == '$' || c == '`' || c == '\n'; }

class CSplitter {
 public:
  explicit CSplitter(std::string_view text) : m_text(text) {}

  bool Run(std::string& error) {
    while (m_at < m_text.size()) {
      // m_at is advanced before Step, so each reader starts just after its quote or backslash.
      if (!Step(m_text[m_at++], error)) return false;
    }
    EndWord();
    return true;
  }
  std::vector<std::string>& Words() { return m_words; }

 private:
  bool Step(char c, std::string& error) {
    switch (c) {
      case '\'': return SingleQuoted(error);
      case '"': return DoubleQuoted(error);
      case '\\': return Escaped(error);
      default:
        if (IsBlank(c)) EndWord();
        else Add(c);
        return true;
    }
  }
  void Add(char c) {
    m_word += c;
    m_inWord = true;
  }
  void EndWord() {
    if (m_inWord) m_words.push_back(std::move(m_word));
    m_word.clear();
    m_inWord = false;
  }
  bool SingleQuoted(std::string& error) {
    const std::size_t end = m_text.find('\'', m_at);
    if (end == std::string_view::npos) return Fail("a single quote is not closed", error);
    // Nothing inside single quotes is special: 'a\b' gives a\b.
    m_word.append(m_text.substr(m_at, end - m_at));
    m_inWord = true;
    m_at = end + 1;
    return true;
  }
  bool DoubleQuoted(std::string& error) {
    m_inWord = true;
    while (m_at < m_text.size()) {
      const char c = m_text[m_at++];
      if (c == '"') return true;
      // A backslash before any other character stays in the word: "a\b" keeps a\b.
      if (c == '\\' && m_at < m_text.size() && EscapableInDoubleQuotes(m_text[m_at])) {
        const char next = m_text[m_at++];
        // A backslash before a line end removes both, joining the lines.
        if (next != '\n') m_word += next;
        continue;
      }
      m_word += c;
    }
    return Fail("a double quote is not closed", error);
  }
  bool Escaped(std::string& error) {
    if (m_at >= m_text.size()) return Fail("the command line ends with a backslash", error);
    const char next = m_text[m_at++];
    // An escaped line end does not start a word, so a lone backslash-newline between words adds
    // nothing.
    if (next != '\n') Add(next);
    return true;
  }
  static bool Fail(const char* why, std::string& error) {
    error = why;
    return false;
  }

  std::string_view m_text;
  std::size_t m_at = 0;
  std::string m_word;
  bool m_inWord = false;
  std::vector<std::string> m_words;
};

}  // namespace

std::optional<std::vector<std::string>> SplitCommandLine(std::string_view text, std::string& error) {
  CSplitter splitter(text);
  if (!splitter.Run(error)) return std::nullopt;
  return std::move(splitter.Words());
}

}  // namespace wirelens
