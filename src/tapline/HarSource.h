// The bytes of a HAR file as the JSON parser reads them, with one shortcut:
// long strings (bodies, mostly) are unescaped here at memchr speed and put
// aside, and the parser sees the one-character string "\u0001" in their place.
// A string that really starts with \u0001 is put aside too, so "\x01" from the
// parser always means "take the next string put aside".
#pragma once

#include <cstddef>
#include <deque>
#include <istream>
#include <iterator>
#include <string>
#include <vector>

namespace tapline {

class CHarSource {
 public:
  explicit CHarSource(std::istream& in);

  bool Done() {
    if (m_p == m_end) Refill();
    return m_p == m_end;
  }
  char Current() const { return *m_p; }
  void Advance() { ++m_p; }

  // The next string put aside; call when the parser hands over "\x01".
  std::string TakeAside();
  static bool IsAsideMark(const std::string& s) { return s.size() == 1 && s[0] == '\x01'; }

  // Input iterator over the filtered bytes, for the parser's iterator adapter.
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;
    explicit Iterator(CHarSource* source) : m_source(source) {}
    char operator*() const { return m_source->Current(); }
    Iterator& operator++() {
      m_source->Advance();
      return *this;
    }
    bool operator==(const Iterator& o) const { return AtEnd() == o.AtEnd(); }
    bool operator!=(const Iterator& o) const { return !(*this == o); }

   private:
    bool AtEnd() const { return !m_source || m_source->Done(); }
    CHarSource* m_source;
  };
  Iterator begin() { return Iterator(this); }
  Iterator end() { return Iterator(nullptr); }

 private:
  void Refill();
  bool FindStringEnd(std::size_t from, std::size_t& end);
  bool ReadMore();

  std::istream& m_in;
  std::vector<char> m_buffer;
  std::size_t m_pos = 0;   // first input byte not yet handed to the parser
  std::size_t m_len = 0;   // bytes in m_buffer
  bool m_eof = false;
  bool m_markNext = false;  // the window after this one is the mark
  const char* m_p = nullptr;    // the window the parser reads now
  const char* m_end = nullptr;
  std::deque<std::string> m_aside;
};

// Unescapes the inside of a JSON string; false on a malformed escape or a raw
// control character (the parser then sees the string itself and says why).
bool UnescapeJsonString(const char* p, std::size_t n, std::string& out);

}  // namespace tapline
