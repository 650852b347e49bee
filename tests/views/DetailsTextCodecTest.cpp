/*
 * Checks `BytesToQString`. The whole input is read as UTF-8 only when every byte of it forms valid
 * UTF-8; otherwise every byte becomes one Latin-1 character. Empty input gives a null `QString`.
 */
#include <gtest/gtest.h>

#include <string>

#include "views/TextCodec.h"

namespace wirelens {
namespace {

struct CodecCase {
  const char* name;
  std::string bytes;
  QString expected;
};

// A single invalid spot anywhere switches the whole string to Latin-1. This holds for a stray
// byte, a sequence cut off at the end, an overlong form or an encoded surrogate. A leading byte
// order mark and embedded NULs stay in the text.
TEST(DetailsTextCodec, Utf8WhereValidElseLatin1) {
  const CodecCase cases[] = {
      {"empty", "", QString()},
      {"ascii", "GET / HTTP/1.1", QStringLiteral("GET / HTTP/1.1")},
      {"utf8", "caf\xC3\xA9 \xE2\x82\xAC", QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC")},
      {"latin1 byte", "\xE9t\xE9", QString::fromLatin1("\xE9t\xE9")},
      {"one bad byte turns all to latin1", "\xC3\xA9 \xFF", QString::fromLatin1("\xC3\xA9 \xFF")},
      {"cut sequence at end", "ab\xC3", QString::fromLatin1("ab\xC3")},
      {"overlong", "\xC0\xAF", QString::fromLatin1("\xC0\xAF")},
      {"surrogate", "\xED\xA0\x80", QString::fromLatin1("\xED\xA0\x80")},
      {"bom kept", "\xEF\xBB\xBFx", QString(QChar(0xFEFF)) + QLatin1Char('x')},
      {"nul kept", std::string("a\0b", 3), QString(QLatin1Char('a')) + QChar(0) + QLatin1Char('b')},
  };
  for (const auto& c : cases) {
    const QString got = BytesToQString(c.bytes);
    EXPECT_EQ(got, c.expected) << c.name << ": " << got.toStdString();
  }
}

// Bytes 128 and up standing alone are not valid UTF-8, so this input takes the Latin-1 path.
// Turning the text back with `toLatin1` must give all 256 bytes unchanged, in order.
TEST(DetailsTextCodec, Latin1KeepsEveryByte) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const QString text = BytesToQString(all);
  ASSERT_EQ(text.size(), 256);
  EXPECT_EQ(text.toLatin1(), QByteArray(all.data(), 256));
}

}  // namespace
}  // namespace wirelens
