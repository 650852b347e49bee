#include "tapline/JsonTokenizer.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>

namespace tapline {
namespace {

// Fuzz builds shrink it so that short inputs cross slice boundaries.
#ifndef TAPLINE_HAR_FIRST_SLICE
#define TAPLINE_HAR_FIRST_SLICE (1 << 20)
#endif
constexpr std::size_t kInitialBuffer = TAPLINE_HAR_FIRST_SLICE;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseHex4(const char* p, const char* end, unsigned& out) {
  if (end - p < 4) return false;
  out = 0;
  for (int i = 0; i < 4; ++i) {
    int v = HexValue(p[i]);
    if (v < 0) return false;
    out = out * 16 + static_cast<unsigned>(v);
  }
  return true;
}

void AppendUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

constexpr unsigned kReplacementCharacter = 0xFFFD;

// \uXXXX at p (after the backslash and 'u'), with a following low surrogate
// when needed. A surrogate without its other half (browsers write them when
// a page's string holds one) becomes U+FFFD, as browsers read it.
bool UnescapeUnicode(const char*& p, const char* end, std::string& out, bool& mended) {
  unsigned cp;
  if (!ParseHex4(p, end, cp)) return false;
  p += 4;
  unsigned low;
  if (cp >= 0xD800 && cp <= 0xDBFF && end - p >= 6 && p[0] == '\\' && p[1] == 'u' && ParseHex4(p + 2, end, low) &&
      low >= 0xDC00 && low <= 0xDFFF) {
    p += 6;
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  } else if (cp >= 0xD800 && cp <= 0xDFFF) {
    cp = kReplacementCharacter;
    mended = true;
  }
  AppendUtf8(out, cp);
  return true;
}

char SimpleEscape(char c) {
  switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return 0;
  }
}

// For a number out of a double's range: whether it is too big (not too
// small), from its count of integer digits and its exponent.
bool Overflows(const char* p, const char* end) {
  if (*p == '-') ++p;
  long digits = 0;
  bool leading = true;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    leading = leading && *p == '0';
    if (!leading) ++digits;
  }
  while (p < end && *p != 'e' && *p != 'E') ++p;
  long exponent = 0;
  if (p < end) {
    ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    for (; p < end && exponent < 100000; ++p) exponent = exponent * 10 + (*p - '0');
    if (negative) exponent = -exponent;
  }
  return digits + exponent > 0;
}

}  // namespace

bool UnescapeJsonString(const char* p, std::size_t n, std::string& out, bool& mended) {
  mended = false;
  out.clear();
  out.reserve(n);
  const char* end = p + n;
  while (p < end) {
    const char* slash = static_cast<const char*>(std::memchr(p, '\\', static_cast<std::size_t>(end - p)));
    if (!slash) slash = end;
    unsigned char bad = 0;
    for (const char* c = p; c < slash; ++c) bad |= static_cast<unsigned char>(*c) < 0x20;
    if (bad) return false;
    out.append(p, slash);
    if (slash == end) break;
    if (slash + 1 == end) return false;
    p = slash + 2;
    if (slash[1] == 'u') {
      if (!UnescapeUnicode(p, end, out, mended)) return false;
    } else {
      char c = SimpleEscape(slash[1]);
      if (!c) return false;
      out.push_back(c);
    }
  }
  return true;
}

CJsonTokenizer::CJsonTokenizer(std::istream& in) : m_in(in), m_buffer(kInitialBuffer) {}

// Keeps the bytes from m_pos on, moved to the front, and appends what the
// stream has; the buffer doubles when one token fills it.
bool CJsonTokenizer::ReadMore() {
  if (m_eof) return false;
  if (m_pos > 0) {
    std::memmove(m_buffer.data(), m_buffer.data() + m_pos, m_len - m_pos);
    m_len -= m_pos;
    m_dropped += m_pos;
    m_pos = 0;
  }
  if (m_len == m_buffer.size()) m_buffer.resize(m_buffer.size() * 2);
  m_in.read(m_buffer.data() + m_len, static_cast<std::streamsize>(m_buffer.size() - m_len));
  std::size_t got = static_cast<std::size_t>(m_in.gcount());
  if (got == 0) {
    m_eof = true;
    return false;
  }
  m_len += got;
  return true;
}

// Some exporters write one before the JSON; nowhere else is it allowed.
void CJsonTokenizer::SkipByteOrderMark() {
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  while (m_len < kMark.size() && ReadMore()) {
  }
  if (std::string_view(m_buffer.data(), m_len).starts_with(kMark)) m_pos = kMark.size();
}

bool CJsonTokenizer::SkipBlanks() {
  while (true) {
    for (; m_pos < m_len; ++m_pos) {
      char c = m_buffer[m_pos];
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return true;
    }
    if (!ReadMore()) return false;
  }
}

JsonToken CJsonTokenizer::Fail(const std::string& what) {
  m_error = what + " at byte " + std::to_string(m_dropped + m_pos);
  return JsonToken::Error;
}

JsonToken CJsonTokenizer::Next() {
  m_mended = nullptr;
  if (!m_started) {
    m_started = true;
    SkipByteOrderMark();
  }
  if (!SkipBlanks()) return JsonToken::End;
  char c = m_buffer[m_pos];
  switch (c) {
    case '{': ++m_pos; return JsonToken::BeginObject;
    case '}': ++m_pos; return JsonToken::EndObject;
    case '[': ++m_pos; return JsonToken::BeginArray;
    case ']': ++m_pos; return JsonToken::EndArray;
    case ':': ++m_pos; return JsonToken::Colon;
    case ',': ++m_pos; return JsonToken::Comma;
    case '"': return ReadString();
    case 't': return ReadLiteral("true", 4, JsonToken::True);
    case 'f': return ReadLiteral("false", 5, JsonToken::False);
    case 'n': return ReadLiteral("null", 4, JsonToken::Null);
    default:
      if (c == '-' || (c >= '0' && c <= '9')) return ReadNumber();
      return Fail(std::string("unexpected '") + c + "'");
  }
}

// From the opening quote at m_pos: finds the closing quote (one not escaped
// by an odd run of backslashes), reading on as long as the string goes.
JsonToken CJsonTokenizer::ReadString() {
  std::size_t scanned = 1;  // bytes after m_pos already searched for the end
  while (true) {
    const char* base = m_buffer.data() + m_pos;
    std::size_t avail = m_len - m_pos;
    for (std::size_t j = scanned; j < avail;) {
      const void* q = std::memchr(base + j, '"', avail - j);
      if (!q) break;
      std::size_t k = static_cast<std::size_t>(static_cast<const char*>(q) - base);
      std::size_t slashes = 0;
      while (k - slashes > 1 && base[k - slashes - 1] == '\\') ++slashes;
      if (slashes % 2 == 0) {
        bool mended = false;
        if (!UnescapeJsonString(base + 1, k - 1, m_text, mended)) return Fail("malformed string");
        if (mended) m_mended = "a lone surrogate read as U+FFFD";
        m_pos += k + 1;
        return JsonToken::String;
      }
      j = k + 1;
    }
    scanned = avail;
    if (!ReadMore()) return Fail("unterminated string");
  }
}

// The grammar of a JSON number, checked before it is converted.
JsonToken CJsonTokenizer::ReadNumber() {
  auto isNumberByte = [](char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
  };
  std::size_t end = m_pos;
  while (true) {
    while (end < m_len && isNumberByte(m_buffer[end])) ++end;
    if (end < m_len) break;
    std::size_t offset = end - m_pos;
    if (!ReadMore()) break;
    end = m_pos + offset;
  }
  const char* p = m_buffer.data() + m_pos;
  const char* e = m_buffer.data() + end;
  const char* q = p;
  auto digits = [&] {
    const char* from = q;
    while (q < e && *q >= '0' && *q <= '9') ++q;
    return q > from;
  };
  if (q < e && *q == '-') ++q;
  bool ok = q < e && (*q == '0' ? (++q, true) : digits());
  if (ok && q < e && *q == '.') ok = (++q, digits());
  if (ok && q < e && (*q == 'e' || *q == 'E')) {
    ++q;
    if (q < e && (*q == '+' || *q == '-')) ++q;
    ok = digits();
  }
  if (!ok || q != e) return Fail("malformed number");
  auto [stop, ec] = std::from_chars(p, e, m_number);
  if (ec == std::errc::result_out_of_range) {
    // Too large for a double: infinite, which no field takes as recorded.
    if (Overflows(p, e)) {
      m_number = *p == '-' ? -HUGE_VAL : HUGE_VAL;
      m_mended = "a number out of range";
    } else {
      m_number = 0;  // too small to tell from zero
    }
  } else if (ec != std::errc() || stop != e) {
    return Fail("malformed number");
  }
  m_pos = end;
  return JsonToken::Number;
}

JsonToken CJsonTokenizer::ReadLiteral(const char* word, std::size_t n, JsonToken token) {
  while (m_len - m_pos < n && ReadMore()) {
  }
  if (m_len - m_pos < n || std::memcmp(m_buffer.data() + m_pos, word, n) != 0) return Fail("invalid literal");
  m_pos += n;
  return token;
}

}  // namespace tapline
