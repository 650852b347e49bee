// Passive capture from packets to exchanges: made-up conversations (every
// segment chosen by the test) through the reassembler, checked exchange by
// exchange: URL, status, both bodies byte for byte, and failures.
#include <gtest/gtest.h>
#include <tins/tcp.h>

#include <functional>
#include <string>
#include <vector>

#include "SniffTestSupport.h"

namespace {

using snifftest::CWire;
using snifftest::Frame;
using snifftest::Side;

// extra goes in before the blank line that ends the header, so each of its lines must carry its
// own CRLF.
std::string Get(const std::string& path, const std::string& extra = "") {
  return "GET " + path + " HTTP/1.1\r\nHost: example.com\r\n" + extra + "\r\n";
}

// Content-Length is taken from body, so the answer ends right after it; Ok("fine") declares 4.
std::string Ok(const std::string& body, const std::string& status = "200 OK") {
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Cycles through 23 characters from seed, so a misplaced or doubled block fails a byte-for-byte
// compare; Pattern(5000, 'a') repeats a to w.
std::string Pattern(std::size_t n, char seed) {
  std::string s(n, 0);
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i % 23);
  return s;
}

// A failed exchange is checked on URL, status and failure text only; its bodies are not compared.
struct Expected {
  std::string url, status, requestBody, responseBody;
  std::string failure;  // empty: the exchange ends normally
};

// frames builds the wire when the test runs; warnings stays 0 in every case here, so no warning
// may be raised.
struct Case {
  const char* name;
  std::function<std::vector<Frame>()> frames;
  std::vector<Expected> exchanges;
  std::size_t warnings = 0;
};

// Index of the n-th frame (from 0) that carries payload from side.
std::size_t DataFrame(const std::vector<Frame>& f, Side side, int n) {
  // n counts down on each payload frame of side; frames without payload, such as the handshake,
  // acknowledgements and FIN, are skipped.
  for (std::size_t i = 0; i < f.size(); ++i)
    if (f[i].from == side && !f[i].payload.empty() && n-- == 0) return i;
  // Falls back to index 0 after recording the failure, so the caller can go on.
  ADD_FAILURE() << "no such data frame";
  return 0;
}

// With Ok's 41-byte header the answer is 5041 bytes: three full segments and one of 841.
const std::string kBig = Pattern(5000, 'a');      // four segments of 1400
const std::string kChunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
// The body expected back unchanged: chunk sizes, CRLFs and the zero-size last chunk included.
const std::string kChunks = "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n";

// A keep-alive connection: a 5000-byte answer, then a small one.
std::vector<Frame> TwoExchanges(bool finish = true) {
  CWire w;
  w.Handshake();
  w.Send(Side::Client, Get("/big"));
  w.Send(Side::Server, Ok(kBig));
  w.Send(Side::Client, Get("/next"));
  w.Send(Side::Server, Ok("fine"));
  // With finish false both sides stay open until the capture ends.
  if (finish) {
    w.Fin(Side::Client);
    w.Fin(Side::Server);
  }
  return w.frames;
}

// Built on the first call; INSTANTIATE_TEST_SUITE_P calls it for the parameter range, and each
// test indexes it.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"keep-alive and pipelined requests pair with their answers in order",
       [] {
         CWire w;
         w.Handshake();
         // Two requests share a segment and so do their two answers, so pairing must follow order,
         // not segments.
         w.Send(Side::Client, Get("/a") + Get("/b"));
         w.Send(Side::Server, Ok("first") + Ok("second!"));
         w.Send(Side::Client, Get("/c"));
         w.Send(Side::Server, Ok("third"));
         return w.frames;
       },
       {{"example.com/a", "200 OK", "", "first"},
        {"example.com/b", "200 OK", "", "second!"},
        {"example.com/c", "200 OK", "", "third"}}},
      {"chunked bodies keep their framing, split anywhere",
       [] {
         CWire w;
         w.Handshake();
         w.Send(Side::Client, Get("/chunks"));
         // Seven-byte segments cut size lines, data and CRLFs at any point.
         w.Send(Side::Server, kChunked + kChunks, 7);
         w.Send(Side::Client, Get("/after"));
         w.Send(Side::Server, Ok("x"));
         return w.frames;
       },
       {{"example.com/chunks", "200 OK", "", kChunks}, {"example.com/after", "200 OK", "", "x"}}},
      {"a HEAD answer has no body whatever its length says",
       [] {
         CWire w;
         w.Handshake();
         w.Send(Side::Client, "HEAD /h HTTP/1.1\r\nHost: example.com\r\n\r\n" + Get("/g"));
         // The HEAD answer claims 100 bytes, yet the next answer starts right after its header;
         // reading 100 bytes would swallow the answer to /g.
         w.Send(Side::Server, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + Ok("body"));
         return w.frames;
       },
       {{"example.com/h", "200 OK", "", ""}, {"example.com/g", "200 OK", "", "body"}}},
      {"100-continue: the interim answer is no item, the request body follows it",
       [] {
         CWire w;
         w.Handshake();
         w.Send(Side::Client, "POST /up HTTP/1.1\r\nHost: example.com\r\nExpect: 100-continue\r\nContent-Length: 7\r\n\r\n");
         w.Send(Side::Server, "HTTP/1.1 100 Continue\r\n\r\n");
         // The 7 declared body bytes come only after the interim answer, in a segment of their
         // own.
         w.Send(Side::Client, "payload");
         w.Send(Side::Server, Ok("stored", "201 Created"));
         return w.frames;
       },
       {{"example.com/up", "201 Created", "payload", "stored"}}},
      {"204 and 304 end at their header",
       [] {
         CWire w;
         w.Handshake();
         w.Send(Side::Client, Get("/empty") + Get("/same") + Get("/last"));
         // The 304 declares 9 bytes it does not carry; taking them would eat into the answer to
         // /last.
         w.Send(Side::Server, "HTTP/1.1 204 No Content\r\n\r\nHTTP/1.1 304 Not Modified\r\nContent-Length: 9\r\n\r\n" +
                                  Ok("end"));
         return w.frames;
       },
       {{"example.com/empty", "204 No Content", "", ""},
        {"example.com/same", "304 Not Modified", "", ""},
        {"example.com/last", "200 OK", "", "end"}}},
      {"a body without length ends with the server's FIN",
       [] {
         CWire w;
         w.Handshake();
         w.Send(Side::Client, Get("/stream"));
         // HTTP/1.0 with neither length nor chunking: only the server's FIN ends this body.
         w.Send(Side::Server, "HTTP/1.0 200 OK\r\n\r\n" + kBig);
         w.Fin(Side::Server);
         w.Fin(Side::Client);
         return w.frames;
       },
       {{"example.com/stream", "200 OK", "", kBig}}},
      {"segments out of order are put back in order",
       [] {
         auto f = TwoExchanges();
         // The first swap orders the big answer's four segments 0,2,1,3, and the second makes that
         // 3,2,1,0, fully reversed.
         std::swap(f[DataFrame(f, Side::Server, 1)], f[DataFrame(f, Side::Server, 2)]);
         std::swap(f[DataFrame(f, Side::Server, 0)], f[DataFrame(f, Side::Server, 3)]);
         return f;
       },
       {{"example.com/big", "200 OK", "", kBig}, {"example.com/next", "200 OK", "", "fine"}}},
      {"sequence numbers that wrap around mid-body, with segments out of order",
       [] {
         CWire w;
         w.SetSequence(Side::Server, 0xFFFFF000u);  // the 5000-byte body crosses 2^32
         w.Handshake();
         w.Send(Side::Client, Get("/big"));
         w.Send(Side::Server, Ok(kBig));
         w.Send(Side::Client, Get("/next"));
         w.Send(Side::Server, Ok("fine"));
         auto f = w.frames;
         // The answer starts at 0xFFFFF001, after the SYN, so numbers wrap 4095 bytes in, inside
         // segment 2 (bytes 2800 to 4199); segment 3, with the small numbers, now comes first.
         std::swap(f[DataFrame(f, Side::Server, 2)], f[DataFrame(f, Side::Server, 3)]);
         return f;
       },
       {{"example.com/big", "200 OK", "", kBig}, {"example.com/next", "200 OK", "", "fine"}}},
      {"acknowledgements inside a large segment hand it on part by part, each byte once",
       [] {
         CWire w;
         w.Handshake();
         w.Send(Side::Client, Get("/stream"));
         // The 5019-byte answer (a 19-byte header plus kBig) begins at start.
         const uint32_t start = w.Sequence(Side::Server);
         // One segment (as GRO makes them), then its acknowledgement; the body ends at the FIN.
         w.Send(Side::Server, "HTTP/1.0 200 OK\r\n\r\n" + kBig, 65000);
         const uint32_t end = w.Sequence(Side::Server);
         // The last frame Send pushed is the client's acknowledgement of the whole segment; it is
         // held back so the partial ones come first.
         const Frame whole = w.frames.back();
         w.frames.pop_back();
         // Five acknowledgements, at 1000 to 5000 bytes into the segment; Make acknowledges the
         // server number just set.
         for (uint32_t at = start + 1000; at < end; at += 1000) {
           w.SetSequence(Side::Server, at);  // what the client acknowledges
           w.frames.push_back(w.Make(Side::Client, Tins::TCP::ACK, w.Sequence(Side::Client), ""));
         }
         w.SetSequence(Side::Server, end);
         w.frames.push_back(whole);
         w.Fin(Side::Server);
         w.Fin(Side::Client);
         return w.frames;
       },
       {{"example.com/stream", "200 OK", "", kBig}}},
      {"retransmitted segments are taken once",
       [] {
         auto f = TwoExchanges();
         std::size_t second = DataFrame(f, Side::Server, 1), request = DataFrame(f, Side::Client, 1);
         // A copy of the big answer's second segment goes in after its last one, so bytes already
         // taken come again.
         f.insert(f.begin() + static_cast<long>(DataFrame(f, Side::Server, 3)) + 1, f[second]);
         f.insert(f.begin() + static_cast<long>(request) + 1, f[request]);
         return f;
       },
       {{"example.com/big", "200 OK", "", kBig}, {"example.com/next", "200 OK", "", "fine"}}},
      {"a segment lost to the capture fails its exchange; the next one is whole",
       [] {
         auto f = TwoExchanges();
         // Drops the third of the big answer's four segments, leaving a hole inside its body; the
         // /next answer comes in a later segment.
         f.erase(f.begin() + static_cast<long>(DataFrame(f, Side::Server, 2)));
         return f;
       },
       {{"example.com/big", "200 OK", "", "", "capture gap"}, {"example.com/next", "200 OK", "", "fine"}}},
      {"a lost request segment fails that exchange; its answer is not paired with the next request",
       [] {
         CWire w;
         w.Handshake();
         w.Send(Side::Client, "POST /form HTTP/1.1\r\nHost: example.com\r\nContent-Length: 3000\r\n\r\n" + Pattern(3000, 'k'));
         w.Send(Side::Server, Ok("got it"));
         w.Send(Side::Client, Get("/next"));
         w.Send(Side::Server, Ok("fine"));
         auto f = w.frames;
         // The 64-byte header and 3000-byte body make 3064 bytes in three segments; the middle one
         // goes, so the answer arrives while the request is incomplete.
         f.erase(f.begin() + static_cast<long>(DataFrame(f, Side::Client, 1)));
         return f;
       },
       {{"example.com/form", "", "", "", "capture gap"}, {"example.com/next", "200 OK", "", "fine"}}},
      {"a capture that starts mid-answer begins at the next request",
       [] {
         auto f = TwoExchanges();
         // Drops everything before the big answer's second segment, the handshake and first
         // request included.
         f.erase(f.begin(), f.begin() + static_cast<long>(DataFrame(f, Side::Server, 1)));
         return f;
       },
       {{"example.com/next", "200 OK", "", "fine"}}},
      {"HTTP/2 prior knowledge is not read as HTTP/1",
       [] {
         CWire w;
         w.Handshake();
         // The length is given because the bytes hold zeros: the HTTP/2 preface and nine more
         // bytes, 33 in all.
         w.Send(Side::Client, std::string("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n\0\0\0\4\0\0\0\0\0", 33));
         w.Send(Side::Server, std::string("\0\0\0\4\0\0\0\0\0", 9));
         return w.frames;
       },
       {}},
      {"a stream that is not HTTP is ignored",
       [] {
         // Port 22 and a non-HTTP greeting from both sides; the GET line later in the client's
         // bytes must not start an exchange.
         CWire w(40000, 22);
         w.Handshake();
         w.Send(Side::Server, "SSH-2.0-OpenSSH_9.2\r\n");
         w.Send(Side::Client, "SSH-2.0-client\r\nGET / HTTP/1.1\r\n\r\n");
         return w.frames;
       },
       {}},
      {"a reset inside an answer fails it",
       [] {
         CWire w;
         w.Handshake();
         w.Send(Side::Client, Get("/cut"));
         // The header promises 50 bytes, and only 9 arrive before the reset.
         w.Send(Side::Server, "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nonly part");
         w.Reset(Side::Server);
         return w.frames;
       },
       {{"example.com/cut", "200 OK", "", "only part", "the connection was reset"}}},
      {"an answer still open when the capture ends fails",
       [] {
         auto f = TwoExchanges(false);
         // Cuts from the fifth server data frame, the answer to /next, to the end.
         f.erase(f.begin() + static_cast<long>(DataFrame(f, Side::Server, 4)), f.end());
         return f;
       },
       {{"example.com/big", "200 OK", "", kBig}, {"example.com/next", "", "", "", "the capture ended"}}},
      {"a connection silent for over two minutes is dropped; its open exchange fails",
       [] {
         CWire quiet, later(40001);
         quiet.Handshake();
         quiet.Send(Side::Client, Get("/hangs"));
         later.Handshake();
         later.Send(Side::Client, Get("/later"));
         later.Send(Side::Server, Ok("on time"));
         // The 200-second pause before later's first frame exceeds the 120-second idle limit Run
         // sets, so quiet is dropped at that point.
         later.frames.front().pauseSeconds = 200;  // libtins alone would wait 5 minutes
         return snifftest::Concat({&quiet.frames, &later.frames});
       },
       {{"example.com/hangs", "", "", "", "timed out: no packets for 2 minutes"},
        {"example.com/later", "200 OK", "", "on time"}}},
      {"over IPv6 without Host, the URL names the server's address and port",
       [] {
         // Make gives the server fd00::1, and this HTTP/1.0 request has no Host line.
         CWire w(40000, 8080, true);
         w.Handshake();
         w.Send(Side::Client, "GET /v6 HTTP/1.0\r\n\r\n");
         w.Send(Side::Server, Ok("six"));
         return w.frames;
       },
       {{"[fd00::1]:8080/v6", "200 OK", "", "six"}}},
  };
  return cases;
}

class SniffReassembly : public testing::TestWithParam<std::size_t> {};

TEST_P(SniffReassembly, GivesTheExchangesOfTheWire) {
  const Case& c = Cases()[GetParam()];
  SCOPED_TRACE(c.name);
  // Run ends the capture after the last frame, so exchanges still open then fail.
  snifftest::Capture capture = snifftest::Run(c.frames());
  auto list = capture.List();
  ASSERT_EQ(list.size(), c.exchanges.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE("exchange " + std::to_string(i));
    const auto& got = list[i];
    const Expected& want = c.exchanges[i];
    EXPECT_EQ(got.url, want.url);
    EXPECT_EQ(got.status, want.status);
    if (want.failure.empty()) {  // a failed exchange keeps what came before the failure
      EXPECT_EQ(got.requestBody, want.requestBody);
      EXPECT_EQ(got.responseBody, want.responseBody);
    }
    EXPECT_EQ(got.failed, !want.failure.empty());
    EXPECT_EQ(got.failure, want.failure);
    // ended comes from the end flag on a data event and failed from a failure event; each exchange
    // must have exactly one of them.
    EXPECT_EQ(got.ended, want.failure.empty());
    EXPECT_EQ(got.user, "tester");
    EXPECT_EQ(got.program, "/usr/bin/client");
  }
  EXPECT_EQ(capture.warnings.size(), c.warnings);
}

INSTANTIATE_TEST_SUITE_P(Cases, SniffReassembly, testing::Range<std::size_t>(0, Cases().size()));

}  // namespace

namespace {

// Loopback segments can be 64 KiB: records carry at most CAPTURE_DATA_SIZE
// bytes, in the order the proxy gives them.
TEST(SniffEvents, LargeSegmentsAreCutIntoRecordBlocksInTheProxysOrder) {
  const std::string upload = Pattern(20000, 'A'), download = Pattern(30000, 'a');
  CWire w;
  w.Handshake();
  // The header and 20000-byte body go in one segment, and the 30000-byte answer likewise, each far
  // above one block.
  w.Send(Side::Client, "PUT /blob HTTP/1.1\r\nHost: example.com\r\nContent-Length: 20000\r\n\r\n" + upload, 65000);
  w.Send(Side::Server, Ok(download), 65000);
  auto list = snifftest::Run(w.frames).List();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].requestBody, upload);
  EXPECT_EQ(list[0].responseBody, download);
  // No data block may exceed 8193 bytes, and at least one reaches it.
  EXPECT_EQ(list[0].largestBlock, 8193u);
  // kinds holds every event of the exchange in emission order, fixing both the block counts and
  // their sequence.
  EXPECT_EQ(list[0].kinds, (std::vector<int32_t>{1, 2, 2, 2, 3, 4, 4, 4, 4, 4}));
  EXPECT_TRUE(list[0].ended);
}

}  // namespace

namespace {

// A capture that sees the client's side only (the answers take another
// route): nothing it sees acknowledges those bytes, and they still go on as
// they come, not at the capture's end.
TEST(SniffEvents, AOneSidedCaptureHandsBytesOnAsTheyCome) {
  CWire w;
  w.Handshake();
  w.Send(Side::Client, Get("/a"));
  w.Send(Side::Server, Ok("unseen"));
  w.Send(Side::Client, Get("/b"));
  std::vector<Frame> seen;
  // Keeps only client frames, so the server's acknowledgements are gone too.
  for (const Frame& f : w.frames)
    if (f.from == Side::Client) seen.push_back(f);
  auto list = snifftest::Run(seen).List();
  ASSERT_EQ(list.size(), 2u);
  // requestFrame is the frame being read when the request header was emitted, so each request must
  // go on with its own frame, not at Finish.
  EXPECT_EQ(list[0].requestFrame, DataFrame(seen, Side::Client, 0));
  EXPECT_EQ(list[1].requestFrame, DataFrame(seen, Side::Client, 1));
  // With no answers seen, both exchanges fail when the capture ends.
  for (const auto& x : list) EXPECT_EQ(x.failure, "the capture ended");
}

}  // namespace
