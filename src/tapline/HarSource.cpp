#include "tapline/HarSource.h"

#include <cstring>
#include <utility>

namespace tapline {
namespace {

// Strings at least this long (as written in the file) are put aside.
constexpr std::size_t kAsideMin = 128;
constexpr std::size_t kInitialBuffer = 1 << 20;
// What the parser sees instead of a string put aside, closing quote included.
constexpr char kMark[] = "\\u0001\"";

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

// \uXXXX at p (after the backslash and 'u'), with a following low surrogate when needed.
bool UnescapeUnicode(const char*& p, const char* end, std::string& out) {
  unsigned cp;
  if (!ParseHex4(p, end, cp)) return false;
  p += 4;
  if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    unsigned low;
    if (end - p < 6 || p[0] != '\\' || p[1] != 'u' || !ParseHex4(p + 2, end, low) || low < 0xDC00 || low > 0xDFFF)
      return false;
    p += 6;
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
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

}  // namespace

bool UnescapeJsonString(const char* p, std::size_t n, std::string& out) {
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
      if (!UnescapeUnicode(p, end, out)) return false;
    } else {
      char c = SimpleEscape(slash[1]);
      if (!c) return false;
      out.push_back(c);
    }
  }
  return true;
}

CHarSource::CHarSource(std::istream& in) : m_in(in), m_buffer(kInitialBuffer) {}

std::string CHarSource::TakeAside() {
  if (m_aside.empty()) return {};
  std::string s = std::move(m_aside.front());
  m_aside.pop_front();
  return s;
}

bool CHarSource::ReadMore() {
  if (m_eof) return false;
  if (m_pos > 0) {
    std::memmove(m_buffer.data(), m_buffer.data() + m_pos, m_len - m_pos);
    m_len -= m_pos;
    m_pos = 0;
  }
  if (m_len == m_buffer.size()) m_buffer.resize(m_buffer.size() * 2);  // one string longer than the buffer
  m_in.read(m_buffer.data() + m_len, static_cast<std::streamsize>(m_buffer.size() - m_len));
  std::size_t got = static_cast<std::size_t>(m_in.gcount());
  if (got == 0) {
    m_eof = true;
    return false;
  }
  m_len += got;
  return true;
}

bool CHarSource::FindStringEnd(std::size_t from, std::size_t& end) {
  const char* base = m_buffer.data();
  for (std::size_t j = from; j < m_len;) {
    const void* q = std::memchr(base + j, '"', m_len - j);
    if (!q) return false;
    std::size_t k = static_cast<std::size_t>(static_cast<const char*>(q) - base);
    std::size_t slashes = 0;
    while (k - slashes > from && base[k - slashes - 1] == '\\') ++slashes;
    if (slashes % 2 == 0) {
      end = k;
      return true;
    }
    j = k + 1;
  }
  return false;
}

// Hands the parser its next window: raw file bytes up to (and including the
// opening quote of) the next string to put aside, or the mark that stands for it.
void CHarSource::Refill() {
  if (m_markNext) {
    m_markNext = false;
    m_p = kMark;
    m_end = kMark + sizeof kMark - 1;
    return;
  }
  if (m_pos == m_len && !ReadMore()) {
    m_p = m_end = nullptr;
    return;
  }
  const char* base = m_buffer.data();
  std::size_t i = m_pos;
  while (true) {
    const void* q = std::memchr(base + i, '"', m_len - i);
    if (!q) break;  // no string starts in the rest of the buffer
    std::size_t open = static_cast<std::size_t>(static_cast<const char*>(q) - base);
    std::size_t close;
    if (!FindStringEnd(open + 1, close)) {
      if (open > m_pos) {  // hand over what lies before the cut string first
        m_p = base + m_pos;
        m_end = base + open;
        m_pos = open;
        return;
      }
      if (ReadMore()) {
        base = m_buffer.data();
        i = m_pos;
        continue;
      }
      break;  // unterminated at the end of the file: the parser reports it
    }
    const char* text = base + open + 1;
    std::size_t n = close - open - 1;
    bool aside = n >= kAsideMin || (n >= 6 && std::memcmp(text, "\\u0001", 6) == 0);
    std::string unescaped;
    if (aside && UnescapeJsonString(text, n, unescaped)) {
      m_aside.push_back(std::move(unescaped));
      m_p = base + m_pos;
      m_end = base + open + 1;
      m_pos = close + 1;
      m_markNext = true;
      return;
    }
    i = close + 1;
  }
  m_p = base + m_pos;
  m_end = base + m_len;
  m_pos = m_len;
}

}  // namespace tapline
