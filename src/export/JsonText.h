// JSON string text for the HAR writer: escaping, UTF-8 checks and base64.
// Appends to a string so a writer can batch its output.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wirelens {

// Whether text is well-formed UTF-8 (no overlongs, surrogates or values above U+10FFFF).
bool IsValidUtf8(std::string_view text);

// Checks UTF-8 written in pieces: a sequence may be split between pieces.
class CUtf8Check {
 public:
  void Add(std::string_view piece);
  // Valid so far and no sequence left open.
  bool Valid() const { return m_valid && m_pending.empty(); }

 private:
  bool m_valid = true;
  std::string m_pending;  // the start of a sequence cut by a piece's end
};

// The inside of a JSON string (no quotes) for text known to be valid UTF-8:
// quote, backslash and control bytes are escaped, the rest copied.
void AppendJsonEscaped(std::string& out, std::string_view utf8);
// As AppendJsonEscaped for any bytes: a byte that does not belong to a valid
// UTF-8 sequence is read as Latin-1 (\u00XX), as HTTP fields historically are.
void AppendJsonText(std::string& out, std::string_view bytes);
// "text" with its quotes.
void AppendJsonString(std::string& out, std::string_view bytes);
// Bytes that are not UTF-8, one code point per byte, with its quotes: bytes
// from 0x80 up as \u0080 to \u00ff, so a reader told so can give the bytes back.
void AppendJsonLatin1String(std::string& out, std::string_view bytes);

// Standard base64 with padding.
void AppendBase64(std::string& out, std::string_view bytes);

// Base64 written in pieces: up to two bytes wait for the next piece.
class CBase64Stream {
 public:
  void Add(std::string& out, std::string_view piece);
  void Finish(std::string& out);

 private:
  unsigned char m_carry[2] = {};
  std::size_t m_carried = 0;
};

}  // namespace wirelens
