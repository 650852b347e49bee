// The tokens of a JSON document (a HAR file), read in slices so memory holds one slice (or one
// token, when a body is longer), never the file. Strings are found and
// unescaped at memchr speed: a HAR file is mostly long body strings, and a
// byte-at-a-time JSON lexer spends most of its time walking through them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace tapline {

enum class JsonToken : uint8_t {
  End, BeginObject, EndObject, BeginArray, EndArray, Colon, Comma, String, Number, True, False, Null, Error,
};

class CJsonTokenizer {
 public:
  explicit CJsonTokenizer(std::istream& in);

  // The next token. After String, Text() holds the unescaped string (callers
  // may move it out); after Number, Number() its value; after Error, Error()
  // says what is wrong and where.
  JsonToken Next();
  std::string& Text() { return m_text; }
  double Number() const { return m_number; }
  const std::string& Error() const { return m_error; }
  // What was mended in the last token so that one odd value need not stop the
  // file, or null: a lone surrogate escape read as U+FFFD, a number too large
  // for a double read as infinite.
  const char* Mended() const { return m_mended; }
  // File offset just past the last token.
  std::size_t Offset() const { return m_dropped + m_pos; }

 private:
  bool ReadMore();
  void SkipByteOrderMark();
  bool SkipBlanks();
  JsonToken ReadString();
  JsonToken ReadNumber();
  JsonToken ReadLiteral(const char* word, std::size_t n, JsonToken token);
  JsonToken Fail(const std::string& what);

  std::istream& m_in;
  std::vector<char> m_buffer;
  std::size_t m_pos = 0;        // next byte to read
  std::size_t m_len = 0;        // bytes in m_buffer
  std::size_t m_dropped = 0;    // file bytes before m_buffer[0]
  bool m_eof = false;
  bool m_started = false;       // the first token has been asked for
  std::string m_text;
  double m_number = 0;
  std::string m_error;
  const char* m_mended = nullptr;
};

// Unescapes the inside of a JSON string; false on a malformed escape or a raw
// control character. mended: a lone surrogate escape was read as U+FFFD.
bool UnescapeJsonString(const char* p, std::size_t n, std::string& out, bool& mended);

}  // namespace tapline
