#include "search/Utf8CaseFold.h"

#include <algorithm>
#include <iterator>

#include "base/AsciiText.h"

namespace wirelens {
namespace {

// A run of code points that fold: either every one of them, each to
// foldOfFirst plus its distance from first, or (pairs) every other one from
// first, each to the code point after it (capital and small side by side).
struct FoldRun {
  char32_t first;
  char32_t last;
  char32_t foldOfFirst;
  bool pairs;
};

// Unicode's simple case folding for these blocks, sorted, without overlaps.
constexpr FoldRun kFoldRuns[] = {
    // Basic Latin, Latin-1 Supplement
    {0x41, 0x5A, 0x61, false}, {0xB5, 0xB5, 0x3BC, false}, {0xC0, 0xD6, 0xE0, false}, {0xD8, 0xDE, 0xF8, false},
    // Latin Extended-A
    {0x100, 0x12E, 0x101, true}, {0x132, 0x136, 0x133, true}, {0x139, 0x147, 0x13A, true},
    {0x14A, 0x176, 0x14B, true}, {0x178, 0x178, 0xFF, false}, {0x179, 0x17D, 0x17A, true},
    {0x17F, 0x17F, 0x73, false},
    // Latin Extended-B
    {0x181, 0x181, 0x253, false}, {0x182, 0x184, 0x183, true}, {0x186, 0x186, 0x254, false},
    {0x187, 0x187, 0x188, false}, {0x189, 0x18A, 0x256, false}, {0x18B, 0x18B, 0x18C, false},
    {0x18E, 0x18E, 0x1DD, false}, {0x18F, 0x18F, 0x259, false}, {0x190, 0x190, 0x25B, false},
    {0x191, 0x191, 0x192, false}, {0x193, 0x193, 0x260, false}, {0x194, 0x194, 0x263, false},
    {0x196, 0x196, 0x269, false}, {0x197, 0x197, 0x268, false}, {0x198, 0x198, 0x199, false},
    {0x19C, 0x19C, 0x26F, false}, {0x19D, 0x19D, 0x272, false}, {0x19F, 0x19F, 0x275, false},
    {0x1A0, 0x1A4, 0x1A1, true}, {0x1A6, 0x1A6, 0x280, false}, {0x1A7, 0x1A7, 0x1A8, false},
    {0x1A9, 0x1A9, 0x283, false}, {0x1AC, 0x1AC, 0x1AD, false}, {0x1AE, 0x1AE, 0x288, false},
    {0x1AF, 0x1AF, 0x1B0, false}, {0x1B1, 0x1B2, 0x28A, false}, {0x1B3, 0x1B5, 0x1B4, true},
    {0x1B7, 0x1B7, 0x292, false}, {0x1B8, 0x1B8, 0x1B9, false}, {0x1BC, 0x1BC, 0x1BD, false},
    {0x1C4, 0x1C4, 0x1C6, false}, {0x1C5, 0x1C5, 0x1C6, false}, {0x1C7, 0x1C7, 0x1C9, false},
    {0x1C8, 0x1C8, 0x1C9, false}, {0x1CA, 0x1CA, 0x1CC, false}, {0x1CB, 0x1CB, 0x1CC, false},
    {0x1CD, 0x1DB, 0x1CE, true}, {0x1DE, 0x1EE, 0x1DF, true}, {0x1F1, 0x1F1, 0x1F3, false},
    {0x1F2, 0x1F2, 0x1F3, false}, {0x1F4, 0x1F4, 0x1F5, false}, {0x1F6, 0x1F6, 0x195, false},
    {0x1F7, 0x1F7, 0x1BF, false}, {0x1F8, 0x21E, 0x1F9, true}, {0x220, 0x220, 0x19E, false},
    {0x222, 0x232, 0x223, true}, {0x23A, 0x23A, 0x2C65, false}, {0x23B, 0x23B, 0x23C, false},
    {0x23D, 0x23D, 0x19A, false}, {0x23E, 0x23E, 0x2C66, false}, {0x241, 0x241, 0x242, false},
    {0x243, 0x243, 0x180, false}, {0x244, 0x244, 0x289, false}, {0x245, 0x245, 0x28C, false},
    {0x246, 0x24E, 0x247, true},
    // Greek (the combining iota subscript folds to iota)
    {0x345, 0x345, 0x3B9, false}, {0x370, 0x372, 0x371, true}, {0x376, 0x376, 0x377, false},
    {0x37F, 0x37F, 0x3F3, false}, {0x386, 0x386, 0x3AC, false}, {0x388, 0x38A, 0x3AD, false},
    {0x38C, 0x38C, 0x3CC, false}, {0x38E, 0x38F, 0x3CD, false}, {0x391, 0x3A1, 0x3B1, false},
    {0x3A3, 0x3AB, 0x3C3, false}, {0x3C2, 0x3C2, 0x3C3, false}, {0x3CF, 0x3CF, 0x3D7, false},
    {0x3D0, 0x3D0, 0x3B2, false}, {0x3D1, 0x3D1, 0x3B8, false}, {0x3D5, 0x3D5, 0x3C6, false},
    {0x3D6, 0x3D6, 0x3C0, false}, {0x3D8, 0x3EE, 0x3D9, true}, {0x3F0, 0x3F0, 0x3BA, false},
    {0x3F1, 0x3F1, 0x3C1, false}, {0x3F4, 0x3F4, 0x3B8, false}, {0x3F5, 0x3F5, 0x3B5, false},
    {0x3F7, 0x3F7, 0x3F8, false}, {0x3F9, 0x3F9, 0x3F2, false}, {0x3FA, 0x3FA, 0x3FB, false},
    {0x3FD, 0x3FF, 0x37B, false},
    // Cyrillic, Cyrillic Supplement
    {0x400, 0x40F, 0x450, false}, {0x410, 0x42F, 0x430, false}, {0x460, 0x480, 0x461, true},
    {0x48A, 0x4BE, 0x48B, true}, {0x4C0, 0x4C0, 0x4CF, false}, {0x4C1, 0x4CD, 0x4C2, true},
    {0x4D0, 0x52E, 0x4D1, true},
    // Armenian
    {0x531, 0x556, 0x561, false},
    // Latin Extended Additional (capital sharp s folds to sharp s)
    {0x1E00, 0x1E94, 0x1E01, true}, {0x1E9B, 0x1E9B, 0x1E61, false}, {0x1E9E, 0x1E9E, 0xDF, false},
    {0x1EA0, 0x1EFE, 0x1EA1, true},
    // Letterlike symbols: ohm, kelvin and angstrom signs, turned F
    {0x2126, 0x2126, 0x3C9, false}, {0x212A, 0x212A, 0x6B, false}, {0x212B, 0x212B, 0xE5, false},
    {0x2132, 0x2132, 0x214E, false},
    // Fullwidth Latin capitals
    {0xFF21, 0xFF3A, 0xFF41, false},
};

constexpr bool RunsSorted() {
  for (std::size_t i = 1; i < std::size(kFoldRuns); ++i) {
    if (kFoldRuns[i].first <= kFoldRuns[i - 1].last || kFoldRuns[i].first > kFoldRuns[i].last) return false;
  }
  return true;
}
static_assert(RunsSorted(), "the lookup needs sorted runs");

// A byte that starts no well-formed sequence decodes to this plus the byte:
// above every code point, so it equals only the same stray byte.
constexpr char32_t kStrayByte = 0x110000;

struct Unit {
  char32_t value;
  std::size_t length;
};

// Shortest forms only, no surrogates, nothing past U+10FFFF.
Unit Decode(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {lead, 1};
  const Unit stray{kStrayByte + lead, 1};
  if (lead < 0xC2 || lead > 0xF4) return stray;
  const std::size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  const char32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  char32_t value = lead & (0x7Fu >> length);
  if (text.size() - at < length) return stray;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0u) != 0x80u) return stray;
    value = (value << 6) | (next & 0x3Fu);
  }
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return stray;
  return {value, length};
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

char32_t FoldCodePoint(char32_t c) {
  if (c < 0x80) return static_cast<unsigned char>(LowerAscii(static_cast<unsigned char>(c)));
  const auto* run = std::lower_bound(std::begin(kFoldRuns), std::end(kFoldRuns), c,
                                     [](const FoldRun& r, char32_t value) { return r.last < value; });
  if (run == std::end(kFoldRuns) || c < run->first) return c;
  if (!run->pairs) return run->foldOfFirst + (c - run->first);
  return (c - run->first) % 2 == 0 ? c + 1 : c;
}

std::string FoldCase(std::string_view text) {
  std::string folded;
  folded.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Unit unit = Decode(text, at);
    if (unit.value >= kStrayByte) folded += text[at];
    else AppendUtf8(folded, FoldCodePoint(unit.value));
    at += unit.length;
  }
  return folded;
}

namespace {

// When text from at, folded, begins with foldedNeedle: the bytes of text
// that took; otherwise npos.
std::size_t FoldedMatchLength(std::string_view text, std::size_t at, std::string_view foldedNeedle) {
  std::size_t t = at;
  for (std::size_t n = 0; n < foldedNeedle.size();) {
    if (t >= text.size()) return std::string_view::npos;
    const auto tb = static_cast<unsigned char>(text[t]);
    const auto nb = static_cast<unsigned char>(foldedNeedle[n]);
    if ((tb | nb) < 0x80) {  // the common case: both ASCII
      if (LowerAscii(tb) != static_cast<char>(nb)) return std::string_view::npos;
      ++t;
      ++n;
      continue;
    }
    const Unit fromText = Decode(text, t);
    const Unit fromNeedle = Decode(foldedNeedle, n);
    // Stray bytes fold to themselves.
    if (FoldCodePoint(fromText.value) != fromNeedle.value) return std::string_view::npos;
    t += fromText.length;
    n += fromNeedle.length;
  }
  return t - at;
}

}  // namespace

TextHit FindFolded(std::string_view text, std::string_view foldedNeedle, std::size_t from) {
  if (foldedNeedle.empty()) return {from <= text.size() ? from : std::string_view::npos, 0};
  const char first = foldedNeedle.front();
  // A character's folded form is at most half as long again as the character
  // (two bytes to three, for two letters), so a shorter rest cannot match.
  const std::size_t shortest = (2 * foldedNeedle.size() + 2) / 3;
  for (std::size_t i = from; i < text.size() && text.size() - i >= shortest;) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // ASCII folds to ASCII: such a byte starts a hit only as the needle's first letter.
    if (byte >= 0x80 || LowerAscii(byte) == first) {
      const std::size_t length = FoldedMatchLength(text, i, foldedNeedle);
      if (length != std::string_view::npos) return {i, length};
    }
    i += byte < 0x80 ? 1 : Decode(text, i).length;
  }
  return {};
}

}  // namespace wirelens
