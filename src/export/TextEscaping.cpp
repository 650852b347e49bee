#include "export/TextEscaping.h"

namespace wirelens {
namespace {

enum class Target { Summary, Terminal };

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence that starts at text[i], or 0 when
// the bytes there are not one or encode a C1 control (U+0080 to U+009F).
std::size_t PrintableUtf8Length(std::string_view text, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const unsigned char lead = at(0);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    if (lead == 0xC2) low = 0xA0;  // C2 80..9F are the C1 controls
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  if (length == 0 || i + length > text.size() || at(1) < low || at(1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (!IsContinuation(at(k))) return 0;
  }
  return length;
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Whether the byte at text[i] is written as an escape (so begins with a backslash).
bool Escaped(std::string_view text, std::size_t i, Target target) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (IsControl(c)) return true;
  if (c == '|') return target == Target::Summary;
  return c >= 0x80 && target == Target::Terminal && PrintableUtf8Length(text, i) == 0;
}

// A backslash is doubled when what follows it would otherwise read as an escape.
bool BackslashNeedsDoubling(std::string_view text, std::size_t i, Target target) {
  if (i + 1 >= text.size()) return false;
  const char next = text[i + 1];
  return next == '\\' || next == 'r' || next == 'n' || next == 'x' || Escaped(text, i + 1, target);
}

void AppendEscape(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '\\';
  switch (c) {
    case '\r': out += 'r'; break;
    case '\n': out += 'n'; break;
    case '|': out += '|'; break;
    default:
      out += 'x';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
  }
}

void AppendEscaped(std::string& out, std::string_view text, Target target) {
  std::size_t plain = 0;  // start of the run of bytes copied as they are
  auto flush = [&](std::size_t end) { out.append(text.substr(plain, end - plain)); };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\\' && BackslashNeedsDoubling(text, i, target)) {
      flush(i + 1);
      out += '\\';
      plain = i + 1;
    } else if (Escaped(text, i, target)) {
      flush(i);
      AppendEscape(out, c);
      plain = i + 1;
    } else if (c >= 0x80 && target == Target::Terminal) {
      i += PrintableUtf8Length(text, i) - 1;  // keep the whole sequence
    }
  }
  flush(text.size());
}

}  // namespace

void AppendSummaryField(std::string& out, std::string_view text) { AppendEscaped(out, text, Target::Summary); }

std::string EscapeSummaryField(std::string_view text) {
  std::string out;
  AppendSummaryField(out, text);
  return out;
}

std::string EscapeForTerminal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscaped(out, text, Target::Terminal);
  return out;
}

}  // namespace wirelens
