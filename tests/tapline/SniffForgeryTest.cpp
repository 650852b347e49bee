// Segments an attacker on the path can add to a capture: a forged copy of a
// request's or an answer's numbers that the receiver drops (bad checksum,
// stale timestamp) or may have taken, a blind reset, and request-shaped bytes
// from the server of a connection joined mid-stream. None of them may become
// the row unless the receiver acknowledged it.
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

constexpr uint8_t kData = Tins::TCP::ACK | Tins::TCP::PSH;
const std::string kAmbiguous = "ambiguous capture: the same bytes were seen twice with different content";

std::string Get(const std::string& path, const std::string& host = "example.com") {
  return "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
}

std::string Ok(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A forged request with the client's next numbers, put just before the real one.
void ForgeRequest(CWire& w, std::function<void(Frame&)> spoil, std::optional<uint32_t> tsval = std::nullopt) {
  Frame forged = w.Make(Side::Client, kData, w.Sequence(Side::Client), Get("/planted"), tsval);
  if (spoil) spoil(forged);
  w.frames.push_back(forged);
}

struct Row {
  std::string url, failure;  // failure empty: the exchange ended
  std::string responseBody;  // empty: not checked
};

// A whole answer with the server's next numbers, put just before the real
// one (sent next), and where the real one's acknowledgement comes: before the
// real answer (the client took the forged one) or after it.
std::vector<Frame> ForgeAnswer(bool acknowledged) {
  CWire w;
  w.Handshake();
  w.Send(Side::Client, Get("/genuine"));
  const uint32_t seq = w.Sequence(Side::Server);
  std::vector<Frame> forged = {w.Make(Side::Server, kData, seq, Ok("fake"))};
  w.Send(Side::Server, Ok("real"));  // as long as the forged one
  if (acknowledged) forged.push_back(w.frames.back());  // the client's acknowledgement
  w.frames.insert(w.frames.end() - 2, forged.begin(), forged.end());
  w.Send(Side::Client, Get("/after"));
  w.Send(Side::Server, Ok("after"));
  return w.frames;
}

struct Case {
  const char* name;
  std::function<std::vector<Frame>()> frames;
  std::vector<Row> rows;
  std::vector<uint16_t> clientPorts;  // empty: not checked
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"a forged segment with a bad checksum is not taken; the real one that follows is",
       [] {
         CWire w;
         w.Handshake();
         ForgeRequest(w, snifftest::BreakChecksum);
         w.Send(Side::Client, Get("/real"));
         w.Send(Side::Server, Ok("real"));
         return w.frames;
       },
       {{"example.com/real", ""}}},
      {"the partial checksum an offloading sender leaves is taken",
       [] {
         CWire w;
         w.Handshake();
         w.Send(Side::Client, Get("/offloaded"));
         for (Frame& f : w.frames)
           if (!f.payload.empty()) snifftest::SetOffloadChecksum(f);
         w.Send(Side::Server, Ok("fine"));
         return w.frames;
       },
       {{"example.com/offloaded", ""}}},
      {"a forged segment with an older timestamp than the last taken is stale (PAWS)",
       [] {
         CWire w;
         w.UseTimestamps();
         w.Handshake();
         w.Send(Side::Client, Get("/first"));
         w.Send(Side::Server, Ok("one"));
         ForgeRequest(w, nullptr, w.Clock(Side::Client) - 5);
         w.Send(Side::Client, Get("/real"));
         w.Send(Side::Server, Ok("two"));
         return w.frames;
       },
       {{"example.com/first", ""}, {"example.com/real", ""}}},
      {"two versions of the same bytes fail the exchange as ambiguous; the next one is whole",
       [] {
         CWire w;
         w.Handshake();
         ForgeRequest(w, nullptr);
         w.Send(Side::Client, Get("/genuine"));  // as long as /planted
         w.Send(Side::Server, Ok("which?"));
         w.Send(Side::Client, Get("/after"));
         w.Send(Side::Server, Ok("after"));
         return w.frames;
       },
       {{"example.com/planted", kAmbiguous}, {"example.com/after", ""}}},
      {"a forged whole answer before the real one, neither acknowledged yet, fails the exchange as ambiguous",
       [] { return ForgeAnswer(false); },
       {{"example.com/genuine", kAmbiguous}, {"example.com/after", ""}}},
      {"the answer the client acknowledged is the row; the other version after it is a duplicate it dropped",
       [] { return ForgeAnswer(true); },
       {{"example.com/genuine", "", "fake"}, {"example.com/after", "", "after"}}},
      {"a reset with a sequence number off the sender's next byte is ignored",
       [] {
         CWire w;
         w.Handshake();
         w.Send(Side::Client, Get("/slow"));
         w.Send(Side::Server, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello");
         w.frames.push_back(w.Make(Side::Server, Tins::TCP::RST, w.Sequence(Side::Server) + 70000, ""));
         w.frames.push_back(w.Make(Side::Client, Tins::TCP::RST, w.Sequence(Side::Client) - 1, ""));
         w.Send(Side::Server, "world");
         return w.frames;
       },
       {{"example.com/slow", ""}}},
      {"joined mid-stream, request-shaped bytes from the privileged port's end make no row",
       [] {
         CWire w(40000, 80);
         w.Send(Side::Server, Get("/planted", "bank.example"));
         w.Send(Side::Server, Get("/again", "bank.example"));
         return w.frames;
       },
       {}},
      {"joined mid-stream, the end a SYN was seen going to is the server, whatever its port",
       [] {
         CWire earlier(40000, 60000), joined(40001, 60000);
         earlier.Handshake();
         joined.Send(Side::Server, Get("/planted", "bank.example"));
         joined.Send(Side::Client, Get("/real"));
         joined.Send(Side::Server, Ok("real"));
         return snifftest::Concat({&earlier.frames, &joined.frames});
       },
       {{"example.com/real", ""}},
       {40001}},
      {"joined mid-stream between two unprivileged ports, the lower one is the server",
       [] {
         CWire w(50000, 8080);
         w.Send(Side::Server, "tail of an answer the capture missed\r\n");
         w.Send(Side::Client, Get("/next"));
         w.Send(Side::Server, Ok("fine"));
         return w.frames;
       },
       {{"example.com/next", ""}},
       {50000}},
  };
  return cases;
}

class SniffForgery : public testing::TestWithParam<std::size_t> {};

TEST_P(SniffForgery, OnlyWhatTheReceiverTookBecomesARow) {
  const Case& c = Cases()[GetParam()];
  SCOPED_TRACE(c.name);
  snifftest::Capture capture = snifftest::Run(c.frames());
  auto list = capture.List();
  ASSERT_EQ(list.size(), c.rows.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    EXPECT_EQ(list[i].url, c.rows[i].url);
    EXPECT_EQ(list[i].failure, c.rows[i].failure);
    EXPECT_EQ(list[i].ended, c.rows[i].failure.empty());
    if (!c.rows[i].responseBody.empty()) EXPECT_EQ(list[i].responseBody, c.rows[i].responseBody);
  }
  if (!c.clientPorts.empty()) EXPECT_EQ(capture.clientPorts, c.clientPorts);
}

INSTANTIATE_TEST_SUITE_P(Cases, SniffForgery, testing::Range<std::size_t>(0, Cases().size()));

}  // namespace
