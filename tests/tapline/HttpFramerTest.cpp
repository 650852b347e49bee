/*
 * Tests CHttpFramer, which splits one direction of an HTTP/1.x byte stream into header, body and
 * end steps. The Frame helper drives a framer as a socket reader would: it calls Consume on each
 * delivered piece, drops the bytes it used, and at end of input calls Finish, collecting header
 * text, body bytes and keep-alive flags. The table of cases is replayed at every piece size, from
 * one byte to the whole wire, so a case only passes if framing never depends on where reads happen
 * to split the stream. Separate tests cover refused ambiguous request framing, keep-alive,
 * reported fields and the header size limit.
 */
#include "tapline/HttpFramer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tapline::CHttpFramer;

namespace {

// The outcome of one run. headers and bodies are parallel, with one entry per message header,
// interim responses included. keepAlive gets one entry per End step.
struct Framed {
  std::vector<std::string> headers, bodies;
  std::vector<bool> keepAlive;
  bool error = false;
};

// Feeds wire in pieces of the given size, as a socket would deliver it.
Framed Frame(CHttpFramer::Side side, const std::string& wire, std::size_t piece, bool headResponse) {
  // ExpectNoBody is set before any byte is consumed, as for the response to a HEAD request.
  CHttpFramer framer(side);
  if (headResponse) framer.ExpectNoBody();
  Framed out;
  // Body steps say through r.used how many leading bytes of in are body. A Header step opens an
  // empty body, so later body bytes append to the latest message.
  auto handle = [&](CHttpFramer::Result r, std::string_view in) {
    switch (r.step) {
      case CHttpFramer::Step::Header:
        out.headers.push_back(framer.HeaderText());
        out.bodies.emplace_back();
        break;
      case CHttpFramer::Step::Body: out.bodies.back().append(in.substr(0, r.used)); break;
      case CHttpFramer::Step::End: out.keepAlive.push_back(framer.KeepAlive()); break;
      case CHttpFramer::Step::Error: out.error = true; break;
      case CHttpFramer::Step::NeedMore: break;
    }
  };
  for (std::size_t at = 0; at < wire.size() && !out.error; at += piece) {
    std::string_view in = std::string_view(wire).substr(at, piece);
    // A single Consume may handle only part of the input, so it is called again on the remainder.
    // It stops when the framer asks for more with nothing left over, or fails.
    for (;;) {
      auto r = framer.Consume(in);
      handle(r, in);
      in.remove_prefix(r.used);
      if (r.step == CHttpFramer::Step::Error || (r.step == CHttpFramer::Step::NeedMore && in.empty())) break;
    }
  }
  // At end of input Finish settles what the close decides, such as a close-delimited body or a
  // message cut short. It is repeated only while it reports End and an empty Consume also reports
  // End; an empty Consume can end a message that needs no more bytes, as the CONNECT test below
  // shows.
  while (!out.error) {
    auto r = framer.Finish();
    handle(r, {});
    if (r.step != CHttpFramer::Step::End || framer.Consume({}).step != CHttpFramer::Step::End) break;
  }
  return out;
}

struct Case {
  const char* name;
  CHttpFramer::Side side;
  std::string wire;
  std::vector<std::string> bodies;  // one per message; the header is the rest of the wire
  // error: the run is expected to hit an Error step.
  bool error = false;
  // headResponse: the framer is told to expect no body, as for the response to HEAD.
  bool headResponse = false;
};

const auto kRequest = CHttpFramer::Side::Request;
const auto kResponse = CHttpFramer::Side::Response;

std::vector<Case> Cases() {
  // A chunked body with a chunk extension and a trailer. The framer passes the chunk framing
  // through, so the expected body is this whole text, not "hello".
  const std::string chunked = "5;ext=1\r\nhello\r\n0\r\nX-Trailer: t\r\n\r\n";
  // 204 and 304 responses end at their header whatever Content-Length says, so the next response
  // follows at once. "HTT\n\n" is a complete header with bare line ends but a malformed start
  // line, hence an error with no message.
  return {
      {"GetWithoutBody", kRequest, "GET http://h/a HTTP/1.1\r\nHost: h\r\n\r\n", {""}},
      {"PostContentLength", kRequest, "POST http://h/ HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", {"hello"}},
      {"PostChunkedKeepsFraming", kRequest,
       "POST http://h/ HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked, {chunked}},
      {"Pipelined", kRequest,
       "GET http://h/1 HTTP/1.1\r\n\r\nPOST http://h/2 HTTP/1.1\r\nContent-Length: 2\r\n\r\nabGET http://h/3 HTTP/1.1\r\n\r\n",
       {"", "ab", ""}},
      {"ResponseContentLength", kResponse, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", {"abc"}},
      {"ResponseChunked", kResponse, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked, {chunked}},
      {"ResponseCloseDelimited", kResponse, "HTTP/1.1 200 OK\r\n\r\nuntil the end", {"until the end"}},
      {"HeadResponseHasNoBody", kResponse, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", {""}, false, true},
      {"NoContent", kResponse, "HTTP/1.1 204 No Content\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx", {"", "x"}},
      {"NotModifiedWithLength", kResponse,
       "HTTP/1.1 304 Not Modified\r\nContent-Length: 1234\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx",
       {"", "x"}},
      {"ContinueThenFinal", kResponse, "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok",
       {"", "ok"}},
      {"EarlyHintsThenChunked", kResponse,
       "HTTP/1.1 103 Early Hints\r\nLink: </s.css>\r\n\r\nHTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked,
       {"", chunked}},
      {"HeadAnsweredAfterContinue", kResponse,
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", {"", ""}, false, true},
      {"ClosedAfterInterim", kResponse, "HTTP/1.1 100 Continue\r\n\r\n", {""}, true},
      {"BareLineEnds", kResponse, "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", {"ok"}},
      {"MalformedStartLine", kRequest, "GARBAGE\r\n\r\n", {}, true},
      {"StartLineCutShort", kResponse, "HTT\n\n1.1 200 OK\r\nContent-Length: 1\r\n\r\nx", {}, true},
      {"MalformedChunkSize", kResponse, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", {""}, true},
      {"CutInsideBody", kResponse, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", {"abc"}, true},
      {"CutInsideChunk", kResponse, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhe", {"5\r\nhe"}, true},
      {"CutInsideHeader", kRequest, "GET http://h/ HTTP/1.1\r\nHost:", {}, true},
  };
}

class FramerCases : public ::testing::TestWithParam<Case> {};

// Every case split at every byte gives the same messages, and header plus
// body bytes are exactly the wire.
TEST_P(FramerCases, SameMessagesWhateverTheSplit) {
  const Case& c = GetParam();
  // Every piece size from 1 up to the whole wire, so every split point is exercised: a 40-byte
  // wire is framed 40 times.
  for (std::size_t piece = 1; piece <= c.wire.size(); ++piece) {
    SCOPED_TRACE("piece size " + std::to_string(piece));
    Framed f = Frame(c.side, c.wire, piece, c.headResponse);
    EXPECT_EQ(f.error, c.error);
    ASSERT_EQ(f.bodies, c.bodies);
    std::string joined;
    // Each message's header text followed by its body must rebuild the wire byte for byte, so no
    // byte is dropped, repeated or rewritten. Error cases may stop mid-message, so the check
    // applies only without an error.
    for (std::size_t i = 0; i < f.headers.size(); ++i) joined += f.headers[i] + f.bodies[i];
    if (!c.error) {
      EXPECT_EQ(joined, c.wire);
    }
  }
}

// Each instantiated test is named after its case's name field.
INSTANTIATE_TEST_SUITE_P(Table, FramerCases, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// An interim response is passed on, not the end of the exchange: one End,
// after the final response.
TEST(HttpFramer, InterimResponsesHaveNoEndOfTheirOwn) {
  // 1000-byte pieces deliver this whole wire in one piece.
  Framed f = Frame(kResponse,
                   "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\n\r\n"
                   "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
                   1000, false);
  EXPECT_FALSE(f.error);
  // Three headers but a single End: the 100 and 103 responses produce header steps only.
  EXPECT_EQ(f.headers.size(), 3u);
  EXPECT_EQ(f.keepAlive.size(), 1u);
}

// Requests the next hop could frame otherwise than the proxy: refused.
TEST(HttpFramer, RefusesRequestsWithAmbiguousFraming) {
  const std::string te = "POST http://h/ HTTP/1.1\r\nHost: h\r\n";
  // Each refused request is paired with a substring the framer's Error text must contain.
  // Whitespace before the colon counts as a bad field name, and a line starting with whitespace
  // counts as folding, even in the Transfer-Encoding value. Duplicates, unknown codings, chunked
  // on HTTP/1.0 and Content-Length together with Transfer-Encoding are also refused.
  const std::pair<std::string, const char*> refused[] = {
      {te + "Transfer-Encoding : chunked\r\n\r\n", "field name"},
      {te + "Content-Length\t: 5\r\n\r\n", "field name"},
      {te + " Content-Length: 5\r\n\r\n", "folded"},
      {te + "Transfer-Encoding:\r\n chunked\r\n\r\n", "Transfer-Encoding"},
      {te + "X-Note: a\r\n\tb\r\n\r\n", "folded"},
      {te + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n", "more than one Transfer-Encoding"},
      {te + "Transfer-Encoding: identity, chunked\r\n\r\n", "Transfer-Encoding"},
      {te + "Transfer-Encoding: gzip\r\n\r\n", "Transfer-Encoding"},
      {"POST http://h/ HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n", "HTTP/1.0"},
      {te + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n", "both"},
      {te + "Content-Length: 5\r\nContent-Length: 5\r\n\r\n", "more than one Content-Length"},
      {te + "Content-Length: five\r\n\r\n", "Content-Length"},
      {te + "Content-Length: \r\n\r\n", "Content-Length"},
      {te + "Host: other\r\n\r\n", "more than one Host"},
      {"GET http://h/x\r\n\r\n", "request line"},
      {"GET\thttp://h/x\tHTTP/1.1\r\n\r\n", "request line"},
      {"GET  http://h/x HTTP/1.1\r\n\r\n", "request line"},
      {"GET http://h/x HTTP/1.1 \r\n\r\n", "request line"},
      {"GET http://h/x HTTP/11\r\n\r\n", "request line"},
  };
  for (const auto& [header, reason] : refused) {
    CHttpFramer request(kRequest);
    // The whole header comes in one Consume, and the failure must show at the header itself.
    EXPECT_EQ(request.Consume(header).step, CHttpFramer::Step::Error) << header;
    EXPECT_NE(request.Error().find(reason), std::string::npos) << header << " -> " << request.Error();
  }
  // Their plain forms pass.
  for (const std::string& header : {te + "Transfer-Encoding: Chunked\r\n\r\n", te + "Content-Length:5 \r\n\r\n",
                                   std::string("POST http://h/ HTTP/1.0\nContent-Length: 0\n\n"),
                                   std::string("CONNECT h:443 HTTP/1.1\r\nHost: h:443\r\n\r\n")}) {
    // These near relatives must still produce a header: "Chunked" in mixed case, whitespace around
    // the Content-Length value, bare line ends on HTTP/1.0 and a CONNECT in authority form.
    CHttpFramer request(kRequest);
    EXPECT_EQ(request.Consume(header).step, CHttpFramer::Step::Header) << header << " -> " << request.Error();
  }
}

TEST(HttpFramer, KeepAliveFollowsVersionAndConnectionField) {
  // HTTP/1.1 stays alive by default. Connection: close or HTTP/1.0 turns keep-alive off, and a
  // body with no length ends only when the connection closes, so it cannot be kept alive.
  EXPECT_EQ(Frame(kResponse, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 100, false).keepAlive,
            std::vector<bool>{true});
  EXPECT_EQ(Frame(kResponse, "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 0\r\n\r\n", 100, false).keepAlive,
            std::vector<bool>{false});
  EXPECT_EQ(Frame(kResponse, "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", 100, false).keepAlive,
            std::vector<bool>{false});
  EXPECT_EQ(Frame(kResponse, "HTTP/1.1 200 OK\r\n\r\nbody", 100, false).keepAlive, std::vector<bool>{false});
}

TEST(HttpFramer, ReportsRequestAndStatusFields) {
  CHttpFramer request(kRequest);
  std::string wire = "CONNECT example.org:443 HTTP/1.1\r\nHost: example.org:443\r\n\r\n";
  // For CONNECT, Url is the authority-form target. The message ends right after its header, so an
  // empty Consume yields End.
  ASSERT_EQ(request.Consume(wire).step, CHttpFramer::Step::Header);
  EXPECT_TRUE(request.IsConnect());
  EXPECT_EQ(request.Url(), "example.org:443");
  EXPECT_EQ(request.Consume({}).step, CHttpFramer::Step::End);

  CHttpFramer response(kResponse);
  ASSERT_EQ(response.Consume("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n").step, CHttpFramer::Step::Header);
  // StatusText is the code and reason phrase, without the version.
  EXPECT_EQ(response.StatusText(), "404 Not Found");
}

TEST(HttpFramer, RefusesAnEndlessHeader) {
  CHttpFramer request(kRequest);
  std::string line = "GET http://h/ HTTP/1.1\r\n";
  std::string filler(1000, 'a');
  CHttpFramer::Step last = request.Consume(line).step;
  // Up to 100 lines of about 1 KB each follow the request line, about 100 KB in all. The header
  // limit must trip before that, and the loop stops at the first step other than NeedMore.
  for (int i = 0; i < 100 && last == CHttpFramer::Step::NeedMore; ++i) last = request.Consume("X: " + filler + "\r\n").step;
  EXPECT_EQ(last, CHttpFramer::Step::Error);
}

}  // namespace
