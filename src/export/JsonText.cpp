/*
 * Turns bytes into JSON string text and base64 for the HAR writer, appending to the caller's
 * string. One UTF-8 scanner serves the whole-text test, the piecewise CUtf8Check and
 * AppendJsonText. That scanner is built from an ASCII fast path and a one-sequence check.
 * AppendJsonText keeps valid sequences and writes any other byte as its Latin-1 code point.
 * CBase64Stream carries up to two bytes between pieces, so Finish must follow the last Add.
 */
#include "export/JsonText.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace wirelens {
namespace {

// Bytes a JSON string cannot hold as they are.
constexpr std::array<bool, 256> kNeedsEscape = [] {
  std::array<bool, 256> t{};
  // Only 0x00-0x1F, quote and backslash are marked; 0x7F and bytes from 0x80 up pass, so UTF-8
  // sequences are copied as they are.
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  t['"'] = t['\\'] = true;
  return t;
}();

constexpr char kHex[] = "0123456789abcdef";
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void AppendEscape(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    default: break;
  }
  const char escape[6] = {'\\', 'u', kHex[c >> 12 & 15], kHex[c >> 8 & 15], kHex[c >> 4 & 15], kHex[c & 15]};
  out.append(escape, sizeof escape);
}

// Eight bytes at a time while they are all ASCII.
std::size_t AsciiPrefix(const unsigned char* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    // A word with any byte at or above 0x80 ends the fast loop; the byte loop below finds that
    // byte and also handles the last n % 8 bytes.
    if (word & 0x8080808080808080ull) break;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

// Length of the valid UTF-8 sequence starting at p (lead byte >= 0x80), 0 when
// it is not one, or -1 when the bytes end before it could be told.
int SequenceLength(const unsigned char* p, std::size_t n) {
  const unsigned char c = p[0];
  int len;
  unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) low = 0xA0;   // overlong
    if (c == 0xED) high = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) low = 0x90;   // overlong
    if (c == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  for (int i = 1; i < len; ++i) {
    // Running out gives -1 only while every byte so far fits: E0 A0 at the end gives -1, E0 80
    // gives 0.
    if (static_cast<std::size_t>(i) >= n) return -1;
    const unsigned char lo = i == 1 ? low : 0x80, hi = i == 1 ? high : 0xBF;
    if (p[i] < lo || p[i] > hi) return 0;
  }
  return len;
}

// Bytes of p checked up to an incomplete sequence at the end; false on a bad one.
bool CheckUtf8(const unsigned char* p, std::size_t n, std::size_t& checked) {
  std::size_t i = 0;
  while (i < n) {
    i += AsciiPrefix(p + i, n - i);
    if (i >= n) break;
    const int len = SequenceLength(p + i, n - i);
    if (len == 0) return false;
    // A cut sequence at the end is not an error: checked stops at its lead byte, so IsValidUtf8
    // rejects it and CUtf8Check keeps it for the next piece.
    if (len < 0) break;
    i += static_cast<std::size_t>(len);
  }
  checked = i;
  return true;
}

// Copies runs that need no escape in one append each.
void AppendEscapedRun(std::string& out, const unsigned char* p, std::size_t n) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!kNeedsEscape[p[i]]) continue;
    out.append(reinterpret_cast<const char*>(p + start), i - start);
    AppendEscape(out, p[i]);
    start = i + 1;
  }
  out.append(reinterpret_cast<const char*>(p + start), n - start);
}

void AppendLatin1(std::string& out, unsigned char c) {
  // Only 0x80 to 0xFF reach here, as ASCII always stays in the run: 0xE9 becomes C3 A9, which is
  // U+00E9.
  out.push_back(static_cast<char>(0xC0 | c >> 6));
  out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  std::size_t checked = 0;
  return CheckUtf8(reinterpret_cast<const unsigned char*>(text.data()), text.size(), checked) &&
         checked == text.size();
}

void CUtf8Check::Add(std::string_view piece) {
  if (!m_valid || piece.empty()) return;
  if (!m_pending.empty()) {
    // Finish the cut sequence with the piece's first bytes (at most three).
    const std::size_t take = std::min<std::size_t>(piece.size(), 4 - m_pending.size());
    m_pending.append(piece.substr(0, take));
    const auto* p = reinterpret_cast<const unsigned char*>(m_pending.data());
    // At four bytes the length is always known, so -1 only comes when the whole piece was taken.
    const int len = SequenceLength(p, m_pending.size());
    if (len == 0) {
      m_valid = false;
      return;
    }
    if (len < 0) return;  // still cut: the piece was tiny
    // Drops the piece's bytes that finished the sequence: with one pending byte E2, take 3 and len
    // 3, it removes 3 - (4 - 3) = 2.
    piece.remove_prefix(static_cast<std::size_t>(len) - (m_pending.size() - take));
    m_pending.clear();
  }
  std::size_t checked = 0;
  if (!CheckUtf8(reinterpret_cast<const unsigned char*>(piece.data()), piece.size(), checked)) {
    m_valid = false;
    return;
  }
  // The open tail, at most three bytes of a valid start, waits for the next piece.
  m_pending.assign(piece.substr(checked));
}

void AppendJsonEscaped(std::string& out, std::string_view utf8) {
  AppendEscapedRun(out, reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size());
}

void AppendJsonText(std::string& out, std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    std::size_t run = AsciiPrefix(p + i, n - i);
    // Valid sequences and the ASCII after them join the run, so one escaped append covers them;
    // the run ends at a byte from 0x80 up that starts no valid sequence or is cut by the end.
    while (i + run < n) {  // valid sequences stay in the run
      const int len = SequenceLength(p + i + run, n - i - run);
      if (len <= 0) break;
      run += static_cast<std::size_t>(len);
      run += AsciiPrefix(p + i + run, n - i - run);
    }
    AppendEscapedRun(out, p + i, run);
    i += run;
    if (i < n) AppendLatin1(out, p[i++]);
  }
}

void AppendJsonString(std::string& out, std::string_view bytes) {
  out.push_back('"');
  AppendJsonText(out, bytes);
  out.push_back('"');
}

void AppendJsonLatin1String(std::string& out, std::string_view bytes) {
  out.push_back('"');
  for (const char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    if (c >= 0x80 || kNeedsEscape[c]) AppendEscape(out, c);
    else out.push_back(byte);
  }
  out.push_back('"');
}

void AppendBase64(std::string& out, std::string_view bytes) {
  CBase64Stream stream;
  stream.Add(out, bytes);
  stream.Finish(out);
}

void CBase64Stream::Add(std::string& out, std::string_view piece) {
  const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
  std::size_t n = piece.size();
  // One carried byte takes one more and loops; two carried bytes and the next make a group,
  // encoded by a recursive call after m_carried is reset so that call skips this loop.
  while (m_carried > 0 && m_carried < 3 && n > 0) {
    if (m_carried == 2) {
      const unsigned char group[3] = {m_carry[0], m_carry[1], *p};
      m_carried = 0;
      ++p;
      --n;
      Add(out, std::string_view(reinterpret_cast<const char*>(group), 3));
      break;
    }
    m_carry[m_carried++] = *p++;
    --n;
  }
  // With carry a and piece bcdefgh, the loop encodes abc; whole is then 3 of the five bytes left,
  // def is encoded and gh carried.
  const std::size_t whole = n / 3 * 3;
  const std::size_t at = out.size();
  out.resize(at + whole / 3 * 4);
  char* o = out.data() + at;
  for (std::size_t i = 0; i < whole; i += 3) {
    const uint32_t v = static_cast<uint32_t>(p[i]) << 16 | static_cast<uint32_t>(p[i + 1]) << 8 | p[i + 2];
    o[0] = kBase64[v >> 18];
    o[1] = kBase64[v >> 12 & 63];
    o[2] = kBase64[v >> 6 & 63];
    o[3] = kBase64[v & 63];
    o += 4;
  }
  for (std::size_t i = whole; i < n; ++i) m_carry[m_carried++] = p[i];
}

void CBase64Stream::Finish(std::string& out) {
  if (m_carried == 0) return;
  const uint32_t v = static_cast<uint32_t>(m_carry[0]) << 16 | (m_carried == 2 ? m_carry[1] << 8 : 0);
  out.push_back(kBase64[v >> 18]);
  out.push_back(kBase64[v >> 12 & 63]);
  out.push_back(m_carried == 2 ? kBase64[v >> 6 & 63] : '=');
  out.push_back('=');
  m_carried = 0;
}

}  // namespace wirelens
