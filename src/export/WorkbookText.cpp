#include "export/WorkbookText.h"

#include <cstdint>

namespace wirelens {
namespace {

constexpr std::size_t kInvalid = static_cast<std::size_t>(-1);

// Length of the sequence starting at text[at] when it is a character XML
// accepts, else 0.
std::size_t SequenceLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[at + i]); };
  const uint8_t lead = byte(0);
  if (lead == 0) return 0;
  if (lead < 0x80) return 1;
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || at + length > text.size()) return 0;
  uint32_t code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  const bool shortest = (length == 3 && code >= 0x800) || (length == 4 && code >= 0x10000) || length == 2;
  const bool xmlChar = !(code >= 0xD800 && code <= 0xDFFF) && code != 0xFFFE && code != 0xFFFF && code <= 0x10FFFF;
  return shortest && xmlChar ? length : 0;
}

// What a character counts towards a cell's limit: spreadsheet programs count
// UTF-16 code units, two for a character beyond U+FFFF (a 4-byte sequence).
std::size_t Units(std::size_t sequenceLength) { return sequenceLength == 4 ? 2 : 1; }

// UTF-16 code units of text, or kInvalid when it is not cell UTF-8.
std::size_t ValidUnits(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = SequenceLength(text, at);
    if (length == 0) return kInvalid;
    at += length;
    count += Units(length);
  }
  return count;
}

void AppendLatin1(std::string& out, std::string_view bytes) {
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    if (b == 0) {
      out += "\xEF\xBF\xBD";  // XML has no NUL: U+FFFD stands for it
    } else if (b < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
}

// The whole characters of valid UTF-8 that fit in max UTF-16 code units.
std::string_view FirstUnits(std::string_view utf8, std::size_t max) {
  std::size_t at = 0;
  for (std::size_t count = 0; at < utf8.size();) {
    const std::size_t length = SequenceLength(utf8, at);
    if (count + Units(length) > max) break;
    count += Units(length);
    at += length;
  }
  return utf8.substr(0, at);
}

}  // namespace

bool IsCellUtf8(std::string_view text) { return ValidUnits(text) != kInvalid; }

std::size_t CountCharacters(std::string_view utf8) {
  std::size_t count = 0;
  for (char c : utf8) count += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
  return count;
}

std::string_view CellTextFor(std::string_view text, std::string& scratch) {
  const std::size_t units = ValidUnits(text);
  if (units != kInvalid && units <= kMaxCellCharacters) return text;
  if (units == kInvalid) {
    // Each byte one character: no more bytes are needed than the cell holds.
    scratch.clear();
    AppendLatin1(scratch, text.substr(0, kMaxCellCharacters));
    return scratch;
  }
  return FirstUnits(text, kMaxCellCharacters);
}

}  // namespace wirelens
