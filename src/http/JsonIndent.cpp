/*
 * Re-emits one JSON value with line breaks and two-space indentation while checking it against the
 * JSON grammar in a single pass. m_want holds what the grammar allows next and m_stack the open
 * containers. Step sends each non-space byte to Value, Open, Close, Comma or Colon, which write
 * output, advance m_pos and set the next m_want. Scalars are measured by StringEnd, NumberEnd or
 * LiteralEnd and copied unchanged.
 */
#include "http/JsonIndent.h"

#include <vector>

#include "base/AsciiText.h"

namespace wirelens {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

class CJsonIndenter {
 public:
  CJsonIndenter(std::string_view in, std::string& out) : m_in(in), m_out(out) {}
  JsonIndentResult Run();

 private:
  // What the grammar allows next.
  enum class Want { Value, ValueOrClose, Key, KeyOrClose, Colon, CommaOrClose, End };

  bool Step(char c);
  bool Value(char c);
  bool Open(char c);
  bool Close(char c);
  bool Comma();
  bool Colon();
  void AfterValue() { m_want = m_stack.empty() ? Want::End : Want::CommaOrClose; }
  void NewLine();
  std::size_t StringEnd(std::size_t from) const;
  std::size_t NumberEnd(std::size_t from) const;
  std::size_t LiteralEnd(std::size_t from) const;

  std::string_view m_in;
  std::string& m_out;
  std::size_t m_pos = 0;
  std::vector<char> m_stack;  // '{' or '[' per open container
  Want m_want = Want::Value;
};

JsonIndentResult CJsonIndenter::Run() {
  // A UTF-8 byte order mark is skipped and not copied to the output.
  if (m_in.starts_with("\xEF\xBB\xBF")) m_pos = 3;
  JsonIndentResult result;
  for (; m_pos < m_in.size(); ) {
    if (IsSpace(m_in[m_pos])) {
      ++m_pos;
      continue;
    }
    if (!Step(m_in[m_pos])) {
      result.errorOffset = m_pos;
      return result;
    }
    // The size is checked after each token, so output can pass the limit by up to one token before
    // the run stops.
    if (m_out.size() > kJsonIndentMaxOutput) {
      result.tooLarge = true;
      return result;
    }
  }
  // Input that ends inside a container or before any value is not ok, and the offset then points
  // past the input: "[1," reports 3.
  result.ok = m_want == Want::End;
  result.errorOffset = m_in.size();
  return result;
}

bool CJsonIndenter::Step(char c) {
  switch (m_want) {
    case Want::Value: return Value(c);
    case Want::ValueOrClose: return c == ']' ? Close(c) : Value(c);
    // A key must be a string. Value then sets m_want to Colon rather than to what follows a value.
    case Want::Key: return c == '"' && Value(c);
    case Want::KeyOrClose: return c == '}' ? Close(c) : c == '"' && Value(c);
    case Want::Colon: return c == ':' && Colon();
    case Want::CommaOrClose: return c == ',' ? Comma() : Close(c);
    case Want::End: return false;
  }
  return false;
}

bool CJsonIndenter::Value(char c) {
  if (c == '{' || c == '[') return Open(c);
  // An empty container stays on one line: the break comes before its first entry.
  if (m_want == Want::ValueOrClose || m_want == Want::KeyOrClose) NewLine();
  std::size_t end = std::string_view::npos;
  if (c == '"') end = StringEnd(m_pos);
  else if (c == '-' || IsDigit(c)) end = NumberEnd(m_pos);
  else end = LiteralEnd(m_pos);
  if (end == std::string_view::npos) return false;
  m_out.append(m_in.substr(m_pos, end - m_pos));
  m_pos = end;
  const bool key = (m_want == Want::Key || m_want == Want::KeyOrClose);
  if (key) m_want = Want::Colon;
  else AfterValue();
  return true;
}

bool CJsonIndenter::Open(char c) {
  // Only ValueOrClose needs the break here, since an object's first entry is a key string: "[["
  // gives "[\n  [".
  if (m_want == Want::ValueOrClose) NewLine();
  m_out += c;
  m_stack.push_back(c);
  m_want = c == '{' ? Want::KeyOrClose : Want::ValueOrClose;
  ++m_pos;
  return true;
}

bool CJsonIndenter::Close(char c) {
  if ((c != '}' && c != ']') || m_stack.empty() || m_stack.back() != (c == '}' ? '{' : '[')) return false;
  // The pop comes before NewLine, so the closing bracket is indented one level out.
  const bool empty = m_want == Want::ValueOrClose || m_want == Want::KeyOrClose;
  m_stack.pop_back();
  if (!empty) NewLine();
  m_out += c;
  ++m_pos;
  AfterValue();
  return true;
}

bool CJsonIndenter::Comma() {
  m_out += ',';
  NewLine();
  // m_stack is not empty here: AfterValue sets CommaOrClose only while a container is open.
  m_want = m_stack.back() == '{' ? Want::Key : Want::Value;
  ++m_pos;
  return true;
}

bool CJsonIndenter::Colon() {
  m_out += ": ";
  m_want = Want::Value;
  ++m_pos;
  return true;
}

void CJsonIndenter::NewLine() {
  m_out += '\n';
  m_out.append(2 * m_stack.size(), ' ');
}

// One past the closing quote, or npos for a string that is not valid JSON.
std::size_t CJsonIndenter::StringEnd(std::size_t from) const {
  for (std::size_t i = from + 1; i < m_in.size(); ++i) {
    const auto c = static_cast<unsigned char>(m_in[i]);
    if (c == '"') return i + 1;
    // Raw control bytes must be escaped in JSON, so one inside a string ends the parse.
    if (c < 0x20) return std::string_view::npos;
    if (c != '\\') continue;
    if (++i == m_in.size()) return std::string_view::npos;
    const char e = m_in[i];
    if (e == 'u') {
      // The four hex digits are checked, not decoded; the string is copied as written.
      for (int k = 0; k < 4; ++k)
        if (++i == m_in.size() || !IsHex(m_in[i])) return std::string_view::npos;
    } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
      return std::string_view::npos;
    }
  }
  return std::string_view::npos;
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
std::size_t CJsonIndenter::NumberEnd(std::size_t from) const {
  std::size_t i = from;
  auto digits = [&] {
    const std::size_t start = i;
    while (i < m_in.size() && IsDigit(m_in[i])) ++i;
    return i - start;
  };
  // Leading zeros are refused: in "01" the 0 ends the number, and the 1 then fails because a
  // second top-level value is not allowed.
  if (m_in[i] == '-') ++i;
  if (i < m_in.size() && m_in[i] == '0') ++i;
  else if (digits() == 0) return std::string_view::npos;
  if (i < m_in.size() && m_in[i] == '.') {
    ++i;
    if (digits() == 0) return std::string_view::npos;
  }
  if (i < m_in.size() && (m_in[i] == 'e' || m_in[i] == 'E')) {
    ++i;
    if (i < m_in.size() && (m_in[i] == '+' || m_in[i] == '-')) ++i;
    if (digits() == 0) return std::string_view::npos;
  }
  return i;
}

std::size_t CJsonIndenter::LiteralEnd(std::size_t from) const {
  // Matched by prefix, so "nullx" yields null and then fails at x.
  for (std::string_view word : {"true", "false", "null"}) {
    if (m_in.substr(from, word.size()) == word) return from + word.size();
  }
  return std::string_view::npos;
}

}  // namespace

JsonIndentResult IndentJson(std::string_view json, std::string& out) {
  out.clear();
  // Half again the input's size is reserved for the added breaks and indentation.
  out.reserve(json.size() + json.size() / 2);
  return CJsonIndenter(json, out).Run();
}

}  // namespace wirelens
