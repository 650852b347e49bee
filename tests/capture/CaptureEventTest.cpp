#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "capture/CaptureEvent.h"

using namespace wirelens;

namespace {
std::unique_ptr<CAPTURE_EVENT> NewEvent() {
  auto e = std::make_unique<CAPTURE_EVENT>();
  ClearEvent(*e);
  return e;
}
}  // namespace

TEST(CaptureEvent, TextWithoutNulStopsAtTheEndOfItsArea) {
  auto e = NewEvent();
  std::memset(e->szUser, 'u', sizeof e->szUser);
  std::memset(e->szProgram, 'p', sizeof e->szProgram);
  std::memset(e->szUrlOrStatus, 'x', sizeof e->szUrlOrStatus);
  std::memset(e->abData, 'h', sizeof e->abData);
  e->nDataLength = 77;  // not what the text reader relies on
  EXPECT_EQ(EventUser(*e), std::string(25, 'u'));
  EXPECT_EQ(EventProgram(*e), std::string(50, 'p'));
  EXPECT_EQ(EventUrlOrStatus(*e), std::string(1024, 'x'));
  EXPECT_EQ(EventHeaderText(*e).size(), 8193u);
}

TEST(CaptureEvent, HeaderTextEndsAtItsNul) {
  auto e = NewEvent();
  SetEventHeader(*e, std::string_view("GET / HTTP/1.1\r\n\r\n\0trailing", 27));
  EXPECT_EQ(EventHeaderText(*e), "GET / HTTP/1.1\r\n\r\n");
}

TEST(CaptureEvent, BlockKeepsNulsAndIsBoundedByTheDataArea) {
  struct Case { int32_t length; std::size_t expected; };
  for (Case c : {Case{0, 0}, Case{5, 5}, Case{8193, 8193}, Case{8194, 8193}, Case{-1, 0},
                 Case{INT32_MAX, 8193}, Case{INT32_MIN, 0}}) {
    auto e = NewEvent();
    e->abData[0] = 0;
    e->abData[1] = 'a';
    e->nDataLength = c.length;
    EXPECT_EQ(EventBlock(*e).size(), c.expected) << c.length;
  }
  auto e = NewEvent();
  SetEventBlock(*e, std::string_view("a\0b", 3));
  EXPECT_EQ(EventBlock(*e), std::string_view("a\0b", 3));
}

TEST(CaptureEvent, ProducerTextsAreCutToLeaveRoomForTheNul) {
  auto e = NewEvent();
  SetEventText(e->szUser, sizeof e->szUser, std::string(40, 'a'));
  EXPECT_EQ(EventUser(*e).size(), 24u);
  std::string big(9000, 'h');
  EXPECT_EQ(SetEventBlock(*e, big), 8193u);
}

// The program area holds 49 bytes: a name cut there keeps whole UTF-8
// characters, else the cell showing it would read every byte as Latin-1.
TEST(CaptureEvent, TextsAreCutBetweenUtf8Characters) {
  const std::string pad(47, 'p');
  struct Case {
    std::string text;
    std::string kept;
  };
  const Case cases[] = {
      {pad + "\xC3\xA9" + "x", pad + "\xC3\xA9"},                   // ends on a whole character
      {pad + "a\xC3\xA9", pad + "a"},                             // 2-byte character cut after its lead
      {pad + "\xE2\x98\x83", pad},                                 // 3 bytes cut after two
      {pad + "\xF0\x9F\x98\x80", pad},                             // 4 bytes cut after two
      {pad + "a\xE9\xA9", pad + "a\xE9"},                          // a lead byte without its sequence
      {pad + "\xE9\xE9\xE9", pad + "\xE9\xE9"},                    // Latin-1 bytes: cut where they are
      {pad + "a\xA9\xA9", pad + "a\xA9"},                          // stray continuation bytes too
  };
  for (const Case& c : cases) {
    auto e = NewEvent();
    SetEventText(e->szProgram, sizeof e->szProgram, c.text);
    EXPECT_EQ(EventProgram(*e), c.kept) << c.text.substr(pad.size() - 2);
  }
}

// A header cut to the record keeps whole lines and still ends with its blank
// line, so the logs show where the item's header ends.
TEST(CaptureEvent, HeaderCutToTheRecordEndsWithTheBlankLine) {
  std::string lines = "GET / HTTP/1.1\r\n";
  while (lines.size() < 9000) lines += "X-Pad: " + std::string(90, 'p') + "\r\n";
  lines += "X-Last: hidden\r\n\r\n";
  struct Case {
    std::string header;
    std::size_t expected;
  };
  for (const Case& c : {Case{std::string(9000, 'h'), 8192u}, Case{lines, lines.rfind('\n', 8188) + 3}}) {
    auto e = NewEvent();
    SetEventHeader(*e, c.header);
    std::string_view text = EventHeaderText(*e);
    EXPECT_EQ(text.size(), c.expected);
    EXPECT_EQ(e->nDataLength, static_cast<int32_t>(c.expected));
    EXPECT_TRUE(text.ends_with("\r\n\r\n"));
    EXPECT_EQ(text.find("X-Last"), std::string_view::npos);
  }
  auto e = NewEvent();
  SetEventHeader(*e, "GET / HTTP/1.1\r\n\r\n");
  EXPECT_EQ(EventHeaderText(*e), "GET / HTTP/1.1\r\n\r\n");  // a header that fits is untouched
}
