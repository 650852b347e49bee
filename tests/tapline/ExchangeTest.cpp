// One exchange's rules and events, fed through the framer without sockets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tapline/EventExtension.h"
#include "tapline/Exchange.h"

using namespace tapline;

namespace {

// An event as a line: kind, then its text, its 64-bit sizes and the end flag.
struct Recorder {
  std::vector<std::string> lines;
  EmitEvent emit = [this](const CAPTURE_EVENT& e) {
    const CAPTURE_EVENT_EX* ex = CurrentEventEx(&e);
    std::string line = std::to_string(e.nKind) + ' ';
    if (e.nKind == CE_REQUEST_DATA || e.nKind == CE_RESPONSE_DATA) line += std::string(wirelens::EventBlock(e));
    else if (e.nKind == CE_FAILED) line += std::string(ex->pText, ex->nTextLength);
    else line += std::string(ex->pUrl, ex->nUrlLength);
    if (e.nKind != CE_FAILED) line += " " + std::to_string(ex->nHeaderSize) + "/" + std::to_string(ex->nContentSize);
    if (ex->nFlags & CAPTURE_EX_EXCHANGE_END) line += " end";
    lines.push_back(line);
    return 1;
  };
};

// Feeds a whole response to the exchange as a driver would, step by step:
// its answers in order, then "end" when the framer ended the message and
// "stop" where the connection left HTTP.
std::string Drive(CExchange& x, std::string_view response) {
  CHttpFramer framer(CHttpFramer::Side::Response);
  x.PrepareResponse(framer);
  std::string answers;
  for (;;) {
    auto t = x.TakeResponse(framer, response);
    switch (t.step) {
      case CExchange::ResponseStep::NeedMore: return answers + "more";
      case CExchange::ResponseStep::Interim: answers += "interim "; break;
      case CExchange::ResponseStep::Final: answers += "final "; break;
      case CExchange::ResponseStep::LeavesHttp: return answers + "leaves stop";
      case CExchange::ResponseStep::Body: break;
      case CExchange::ResponseStep::End: x.End(); return answers + "end";
      case CExchange::ResponseStep::Error: return answers + "error";
    }
    response.remove_prefix(t.used);
  }
}

}  // namespace

// The response rules both sources follow, and the events they make.
TEST(ExchangeTest, ResponseRules) {
  struct Case {
    const char* name;
    bool head, connect;
    std::string response;
    std::string answers;
    std::vector<std::string> events;  // after the request header's
  };
  const std::string ok5 = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n";
  const Case cases[] = {
      {"plain", false, false, ok5 + "hello", "final end", {"3 200 OK 38/0", "4 hello 38/5", "4  38/5 end"}},
      {"HEAD has no body whatever its length says", true, false, ok5 + "hello", "final end",
       {"3 200 OK 38/0", "4  38/0 end"}},
      {"interim answers are no item", false, false,
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n" + ok5 + "hello",
       "interim interim final end", {"3 200 OK 38/0", "4 hello 38/5", "4  38/5 end"}},
      {"a HEAD stays bodiless after an interim answer", true, false, "HTTP/1.1 100 Continue\r\n\r\n" + ok5,
       "interim final end", {"3 200 OK 38/0", "4  38/0 end"}},
      {"switching protocols leaves HTTP", false, false,
       "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n\x81\x05", "leaves stop",
       {"3 101 Switching Protocols 56/0"}},
      {"an accepted CONNECT leaves HTTP", false, true, "HTTP/1.1 200 Connection Established\r\n\r\n\x16\x03",
       "leaves stop", {"3 200 Connection Established 39/0"}},
      {"a refused CONNECT stays HTTP", false, true,
       "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n", "final end",
       {"3 407 Proxy Authentication Required 65/0", "4  65/0 end"}},
      {"2xx to anything but CONNECT is a response", false, false,
       "HTTP/1.1 204 No Content\r\n\r\n", "final end", {"3 204 No Content 27/0", "4  27/0 end"}},
  };
  for (const Case& c : cases) {
    Recorder rec;
    CExchange x(rec.emit, 9);
    x.Open({"user", "prog", "example.com/a", "GET /a HTTP/1.1\r\n\r\n", c.head, c.connect});
    EXPECT_EQ(Drive(x, c.response), c.answers) << c.name;
    ASSERT_FALSE(rec.lines.empty());
    EXPECT_EQ(rec.lines.front(), "1 example.com/a 19/0") << c.name;
    EXPECT_EQ(std::vector<std::string>(rec.lines.begin() + 1, rec.lines.end()), c.events) << c.name;
    EXPECT_EQ(x.Switched(), c.response.find(" 101 ") != std::string::npos) << c.name;
  }
}

// An exchange ends or fails once; nothing of it is told afterwards, though its
// sizes still count.
TEST(ExchangeTest, EndedOrFailedOnce) {
  Recorder rec;
  CExchange x(rec.emit, 3);
  x.Open({"", "", "h/", "POST / HTTP/1.1\r\n\r\n", false, false});
  x.RequestBytes("abc");
  x.Fail("capture gap");
  x.Fail("second reason");
  x.RequestBytes("def");
  x.End();
  EXPECT_FALSE(x.IsOpen());
  EXPECT_EQ(rec.lines, (std::vector<std::string>{"1 h/ 19/0", "2 abc 19/3", "5 capture gap"}));

  Recorder rec2;
  CExchange y(rec2.emit, 4);
  y.Open({"", "", "h/", "GET / HTTP/1.1\r\n\r\n", false, false});
  y.End();
  y.Fail("late");
  EXPECT_EQ(rec2.lines, (std::vector<std::string>{"1 h/ 18/0", "4  0/0 end"}));
}

// Body bytes go out in record-sized blocks, each telling the size up to its
// end; tunnelled bytes are counted in an empty block.
TEST(ExchangeTest, BodyBlocksAndTunnelCounts) {
  Recorder rec;
  CExchange x(rec.emit, 5);
  x.Open({"", "", "h:443", "CONNECT h:443 HTTP/1.1\r\n\r\n", false, true});
  x.Answered("200 Connection Established", "HTTP/1.1 200 Connection Established\r\n\r\n");
  x.Tunnelled(false, 517);
  x.Tunnelled(true, 4000);
  x.Tunnelled(true, 96);
  std::string big(CAPTURE_DATA_SIZE + 10, 'x');
  x.ResponseBytes(big);
  x.End();
  ASSERT_EQ(rec.lines.size(), 8u);
  EXPECT_EQ(rec.lines[1], "3 200 Connection Established 39/0");
  EXPECT_EQ(rec.lines[2], "2  26/517");
  EXPECT_EQ(rec.lines[3], "4  39/4000");
  EXPECT_EQ(rec.lines[4], "4  39/4096");
  EXPECT_EQ(rec.lines[5], "4 " + std::string(CAPTURE_DATA_SIZE, 'x') + " 39/" + std::to_string(4096 + CAPTURE_DATA_SIZE));
  EXPECT_EQ(rec.lines[6], "4 xxxxxxxxxx 39/" + std::to_string(4096 + big.size()));
  EXPECT_EQ(rec.lines[7], "4  39/" + std::to_string(4096 + big.size()) + " end");
}

// A server may answer before the whole request came (413 and the like): the
// rest of the upload is not told, though after an interim answer it is.
TEST(ExchangeTest, UploadAfterTheFinalResponseIsNotTold) {
  Recorder rec;
  CExchange x(rec.emit, 6);
  x.Open({"", "", "h/up", "PUT /up HTTP/1.1\r\n\r\n", false, false});
  CHttpFramer framer(CHttpFramer::Side::Response);
  x.PrepareResponse(framer);
  x.RequestBytes("ab");
  std::string_view interim = "HTTP/1.1 100 Continue\r\n\r\n";
  ASSERT_EQ(framer.Consume(interim).step, CHttpFramer::Step::Header);
  EXPECT_EQ(x.OnResponseHeader(framer), CExchange::Answer::Interim);
  x.RequestBytes("cd");
  std::string_view refused = "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\n\r\n";
  ASSERT_EQ(framer.Consume(refused).step, CHttpFramer::Step::Header);
  EXPECT_EQ(x.OnResponseHeader(framer), CExchange::Answer::Final);
  x.RequestBytes("ef");
  x.End();
  EXPECT_EQ(rec.lines, (std::vector<std::string>{"1 h/up 20/0", "2 ab 20/2", "2 cd 20/4",
                                                 "3 413 Payload Too Large 53/0", "4  53/0 end"}));
}
