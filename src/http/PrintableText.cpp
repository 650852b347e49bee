/*
 * Chooses how to show arbitrary bytes on one line. AppendShownBytes first asks IsPrintableUtf8,
 * which walks the bytes with DecodeUtf8 and tests each code point with IsPrintable. If they pass,
 * it quotes and escapes up to kShownTextBytes of them; otherwise it writes up to kShownHexBytes as
 * spaced hex pairs. Either way, a value longer than its limit gets a note saying how many of how
 * many bytes were shown.
 */
#include "http/PrintableText.h"

#include <algorithm>

namespace wirelens {
namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The code point starting at bytes[pos] and its length; 0 when the bytes
// there are not a well-formed UTF-8 sequence.
std::size_t DecodeUtf8(std::string_view bytes, std::size_t pos, char32_t& code) {
  const auto lead = static_cast<unsigned char>(bytes[pos]);
  std::size_t length = 1;
  char32_t min = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    // The lead byte's mask picks the length and keeps its payload bits. min is the smallest code
    // point that needs this length, so an overlong form such as C0 80 for U+0000 is refused at the
    // end.
    length = 2, code = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A 3-byte lead in the last position leaves 1 byte, fewer than 3, so 0 is returned before any
  // byte past the end is read.
  if (bytes.size() - pos < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto c = static_cast<unsigned char>(bytes[pos + i]);
    if (!IsContinuation(c)) return 0;
    // Each continuation byte adds six payload bits: E2 82 AC builds 0x2, then 0x82, then 0x20AC.
    code = (code << 6) | (c & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool IsPrintable(char32_t code) {
  if (code == '\t' || code == '\n' || code == '\r') return true;
  // C0 controls, DEL and the C1 range U+0080..U+009F fail; everything else from space up passes.
  return code >= 0x20 && !(code >= 0x7F && code <= 0x9F);
}

void AppendQuoted(std::string_view text, std::string& out) {
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  out += '"';
}

void AppendHex(std::string_view bytes, std::string& out) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) out += ' ';
    const auto c = static_cast<unsigned char>(bytes[i]);
    out += kDigits[c >> 4];
    out += kDigits[c & 0x0F];
  }
}

void AppendCutNote(std::size_t shown, std::size_t total, std::string& out) {
  out += " ... (first " + std::to_string(shown) + " of " + std::to_string(total) + " bytes)";
}

}  // namespace

bool IsPrintableUtf8(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    char32_t code = 0;
    const std::size_t length = DecodeUtf8(bytes, pos, code);
    if (length == 0 || !IsPrintable(code)) return false;
    pos += length;
  }
  return true;
}

void AppendShownBytes(std::string_view bytes, std::string& out) {
  if (IsPrintableUtf8(bytes)) {
    // The cut moves back while the first byte left out is a continuation byte, so a character is
    // never split. If byte 1024 continues a character that began at 1023, only 1023 bytes are
    // quoted.
    std::size_t shown = std::min(bytes.size(), kShownTextBytes);
    while (shown < bytes.size() && shown > 0 && IsContinuation(static_cast<unsigned char>(bytes[shown]))) --shown;
    AppendQuoted(bytes.substr(0, shown), out);
    // The note counts bytes of the raw value, not of the escaped text.
    if (shown < bytes.size()) AppendCutNote(shown, bytes.size(), out);
    return;
  }
  const std::size_t shown = std::min(bytes.size(), kShownHexBytes);
  AppendHex(bytes.substr(0, shown), out);
  if (shown < bytes.size()) AppendCutNote(shown, bytes.size(), out);
}

}  // namespace wirelens
