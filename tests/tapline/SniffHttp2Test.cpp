// Cleartext HTTP/2 in the passive capture: made-up connections (frames built
// with nghttp2's HPACK deflater, segments chosen by the test) through the
// reassembler, checked stream by stream: URL, status, header texts, bodies,
// trailers and failures.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Http2TestFrames.h"
#include "SniffTestSupport.h"

namespace {

using snifftest::CHttp2Writer;
using snifftest::CWire;
using snifftest::Frame;
using snifftest::H2Fields;
using snifftest::Request;
using snifftest::Response;
using snifftest::Side;

// HTTP/2 error code 8 is CANCEL, the name the expected failure text of the client-reset case
// gives.
constexpr uint32_t kCancel = 8;

// One HTTP/2 connection: each side's table of its own, frames sent one per
// segment run so that segments start at frames.
struct Conn {
  // Both writers keep HPACK tables that live as long as the connection, so a later block from the
  // same writer may refer to fields an earlier block indexed, as a real peer's would.
  CWire wire;
  CHttp2Writer client, server;

  // Handshake, preface and both settings acknowledged.
  explicit Conn(bool handshake = true) {
    // Without the handshake nothing is on the wire yet, so a test can feed a writer's table
    // through Block first; the capture then never sees those entries, like a peer's history from
    // before it started.
    if (!handshake) return;
    wire.Handshake();
    // The preface and the client's SETTINGS go out as one send, so the capture sees the preface at
    // the very start of the client's bytes.
    wire.Send(Side::Client, snifftest::kH2Preface + CHttp2Writer::Settings());
    wire.Send(Side::Server, CHttp2Writer::Settings() + CHttp2Writer::SettingsAck());
    wire.Send(Side::Client, CHttp2Writer::SettingsAck());
  }
  // Each call is one send on the wire, so frames joined into one string travel together and a new
  // send starts at a frame boundary.
  void C(const std::string& bytes) { wire.Send(Side::Client, bytes); }
  void S(const std::string& bytes) { wire.Send(Side::Server, bytes); }
  void Get(uint32_t stream, const std::string& path, const H2Fields& extra = {}) {
    // A GET has no body, so its HEADERS ends the stream; the row's request body stays empty.
    C(client.Headers(stream, Request("GET", path, extra), true));
  }
  void Ok(uint32_t stream, const std::string& body, const H2Fields& extra = {{"content-type", "text/plain"}}) {
    // The HEADERS leave the stream open and the DATA frame that follows ends it, so the response
    // body is exactly the body given.
    S(server.Headers(stream, Response("200", extra), false));
    S(CHttp2Writer::Data(stream, body, true));
  }
  // Both directions send FIN, so the capture sees the connection close after the last frame; the
  // frames are returned in wire order.
  std::vector<Frame> Finish() {
    wire.Fin(Side::Client);
    wire.Fin(Side::Server);
    return wire.frames;
  }
};

struct Expected {
  std::string url, status, requestBody, responseBody;
  // Check expects failed to be true and ended to be false exactly when this is not empty.
  std::string failure;  // empty: ends normally
  // Trailer lines as "name: value\r\n" in the order sent, empty when the response had none.
  std::string trailers;
};

struct Case {
  const char* name;
  std::function<std::vector<Frame>()> frames;
  std::vector<Expected> exchanges;
};

// A repeating alphabet gives a readable body of a known length, for example Pattern(28) is the
// alphabet followed by "ab", so a cut or reordered byte shows in the comparison.
std::string Pattern(std::size_t n) {
  std::string s(n, 0);
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

// Requests carry this authority, so a row's URL is this text followed by the path.
const std::string kUrl = "h2.example:8080";

// A request none of whose fields an earlier block of the same writer indexed.
H2Fields Fresh(const std::string& authority, const std::string& path) {
  // The block uses only the pseudo-fields and a caller-chosen authority, without the shared extra
  // fields. It can be read after a gap, or when older entries are unknown.
  return {{":method", "GET"}, {":scheme", "http"}, {":authority", authority}, {":path", path}};
}

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"a GET and its answer",
       [] {
         Conn c;
         c.Get(1, "/index.html");
         c.Ok(1, "<p>hi</p>");
         return c.Finish();
       },
       {{kUrl + "/index.html", "200", "", "<p>hi</p>"}}},
      {"a POST whose body comes in padded frames",
       [] {
         Conn c;
         // The case name says the request's HEADERS and its DATA frames are padded. The stream
         // stays open, and its last DATA frame is empty and only carries the end of the stream.
         c.C(c.client.Headers(1, Request("POST", "/upload", {{"content-type", "text/plain"}}), false, 0, 7));
         c.C(CHttp2Writer::Data(1, "first,", false, 3) + CHttp2Writer::Data(1, "second", false));
         c.C(CHttp2Writer::Data(1, "", true, 10));
         c.S(c.server.Headers(1, Response("201"), false, 0, 4));
         c.S(CHttp2Writer::Data(1, "stored", true, 200));
         return c.Finish();
       },
       {{kUrl + "/upload", "201", "first,second", "stored"}}},
      {"three interleaved streams each get their own answer",
       [] {
         Conn c;
         c.Get(1, "/one");
         c.Get(3, "/three");
         c.Get(5, "/five");
         // The answers come in the order 5, 1, 3 and their DATA frames interleave, yet the
         // expected rows follow the order of the requests and each body joins only its own
         // stream's pieces.
         for (uint32_t s : {5, 1, 3}) c.S(c.server.Headers(s, Response("200"), false));
         c.S(CHttp2Writer::Data(3, "t-", false) + CHttp2Writer::Data(1, "o-", false) + CHttp2Writer::Data(5, "f-", false));
         c.S(CHttp2Writer::Data(5, "5", true) + CHttp2Writer::Data(1, "1", true) + CHttp2Writer::Data(3, "3", true));
         return c.Finish();
       },
       {{kUrl + "/one", "200", "", "o-1"}, {kUrl + "/three", "200", "", "t-3"}, {kUrl + "/five", "200", "", "f-5"}}},
      {"trailers end the response and travel with its end; the upload goes on after the answer began",
       [] {
         Conn c;
         // The request stays open after its HEADERS, so the server's answer starts while the
         // upload is still going.
         c.C(c.client.Headers(1, Request("POST", "/pkg.Svc/Call", {{"content-type", "application/grpc"}}), false));
         c.S(c.server.Headers(1, Response("200", {{"content-type", "application/grpc"}}), false));
         // std::string takes an explicit length of 7 because the message starts with NUL bytes,
         // which would end a plain C string at its first byte.
         c.C(CHttp2Writer::Data(1, std::string("\0\0\0\0\2hi", 7), true));
         c.S(CHttp2Writer::Data(1, std::string("\0\0\0\0\2ok", 7), false));
         // A second HEADERS block that ends the stream is read as trailers, not as a new response
         // header.
         c.S(c.server.Headers(1, {{"grpc-status", "0"}, {"grpc-message", "fine"}}, true));
         return c.Finish();
       },
       {{kUrl + "/pkg.Svc/Call", "200", std::string("\0\0\0\0\2hi", 7), std::string("\0\0\0\0\2ok", 7), "",
         "grpc-status: 0\r\ngrpc-message: fine\r\n"}}},
      {"a stream reset by the client fails alone",
       [] {
         Conn c;
         c.Get(1, "/slow");
         c.Get(3, "/fast");
         c.S(c.server.Headers(1, Response("200"), false) + CHttp2Writer::Data(1, "partial", false));
         // The reset arrives after part of the answer, so the row keeps "partial" as its body and
         // fails; stream 3 is not touched.
         c.C(CHttp2Writer::Reset(1, kCancel));
         c.Ok(3, "done");
         return c.Finish();
       },
       {{kUrl + "/slow", "200", "", "partial", "the stream was reset by the client: CANCEL"},
        {kUrl + "/fast", "200", "", "done"}}},
      {"GOAWAY fails only the streams above its last one",
       [] {
         Conn c;
         c.Get(1, "/a");
         c.Get(3, "/b");
         c.Get(5, "/c");
         // The GOAWAY names 3 as the last stream with code 0 (NO_ERROR), so streams 1 and 3 still
         // finish, while stream 5 fails with no status.
         c.S(CHttp2Writer::Goaway(3, 0));
         c.Ok(1, "A");
         c.Ok(3, "B");
         return c.Finish();
       },
       {{kUrl + "/a", "200", "", "A"},
        {kUrl + "/b", "200", "", "B"},
        {kUrl + "/c", "", "", "", "the server went away before taking the stream: NO_ERROR"}}},
      {"header blocks cut into CONTINUATION frames",
       [] {
         Conn c;
         // Going by the case name, the fourth argument cuts the block into pieces that are sent as
         // HEADERS and then CONTINUATION frames. The expected row shows the capture joins them
         // again.
         c.C(c.client.Headers(1, Request("GET", "/long", {{"x-long", Pattern(300)}}), true, 16));
         c.S(c.server.Headers(1, Response("204", {{"x-reply", Pattern(100)}}), true, 5));
         return c.Finish();
       },
       {{kUrl + "/long", "204", "", ""}}},
      {"blocks that refer to earlier ones, a server push between them",
       [] {
         Conn c;
         const H2Fields extra{{"user-agent", "tester/1"}, {"cookie", "id=42"}};
         c.Get(1, "/first", extra);
         c.Ok(1, "1");
         // The pushed request's block goes through the server's table like any other.
         c.S(CHttp2Writer::Frame(5, 4, 1, std::string("\0\0\0\2", 4) + c.server.Block(Request("GET", "/pushed"))));
         // The same fields as stream 1, so the client's block now refers to its own indexed
         // entries, and the row must read as the first one does.
         c.Get(3, "/first", extra);
         c.Ok(3, "2");
         return c.Finish();
       },
       {{kUrl + "/first", "200", "", "1"}, {kUrl + "/first", "200", "", "2"}}},
      {"settings the server sends before the client's preface raise the client's frame size",
       [] {
         Conn c(false);
         c.wire.Handshake();
         // Setting 5 is SETTINGS_MAX_FRAME_SIZE. Raising it to 65536 lets the client's one
         // 40000-byte DATA frame pass, where the 16384 default would fail it.
         c.S(CHttp2Writer::Settings({{5, 65536}}));
         c.C(snifftest::kH2Preface + CHttp2Writer::Settings() + CHttp2Writer::SettingsAck());
         c.C(c.client.Headers(1, Request("POST", "/big"), false) + CHttp2Writer::Data(1, Pattern(40000), true));
         c.Ok(1, "taken");
         return c.Finish();
       },
       {{kUrl + "/big", "200", Pattern(40000), "taken"}}},
      {"a preface and frames cut into small segments",
       [] {
         Conn c(false);
         c.wire.Handshake();
         c.wire.Send(Side::Client, snifftest::kH2Preface + CHttp2Writer::Settings() +
                                       c.client.Headers(1, Request("GET", "/tiny"), true), 5);
         c.wire.Send(Side::Server, c.server.Headers(1, Response("200"), false) + CHttp2Writer::Data(1, "ok", true), 3);
         return c.Finish();
       },
       {{kUrl + "/tiny", "200", "", "ok"}}},
      {"frames that change no exchange are read past",
       [] {
         Conn c;
         // PING, an unknown frame type and a WINDOW_UPDATE on stream 0 open no exchange and must
         // be skipped whole, including the unknown type's payload.
         c.C(CHttp2Writer::Ping() + CHttp2Writer::Frame(0xfa, 0x3, 1, "unknown") + CHttp2Writer::WindowUpdate(0, 99));
         c.Get(1, "/x");
         // Type 2 is PRIORITY with its five-byte payload; the WINDOW_UPDATE on stream 1 must not
         // touch that stream's body.
         c.S(CHttp2Writer::Frame(2, 0, 1, std::string(5, '\0')) + CHttp2Writer::WindowUpdate(1, 5));
         c.Ok(1, "y");
         return c.Finish();
       },
       {{kUrl + "/x", "200", "", "y"}}},
      {"a frame longer than the peer allows fails what is open",
       [] {
         Conn c;
         c.Get(1, "/a");
         c.S(c.server.Headers(1, Response("200"), false));
         // 20000 bytes is above the 16384-byte default frame size of HTTP/2, so the row keeps the
         // status it already had but no body.
         c.S(CHttp2Writer::Data(1, Pattern(20000), true));
         return c.Finish();
       },
       {{kUrl + "/a", "200", "", "", "malformed HTTP/2 from the server: a frame longer than the peer allows"}}},
      {"a malformed frame fails what is open",
       [] {
         Conn c;
         c.Get(1, "/a");
         // Type 6 is PING, whose payload must be eight bytes; here it has three. The connection
         // fails before any answer is read, so the status stays empty.
         c.C(CHttp2Writer::Frame(6, 0, 0, "abc"));
         c.Ok(1, "never");
         return c.Finish();
       },
       {{kUrl + "/a", "", "", "", "malformed HTTP/2 from the client: PING of a wrong length"}}},
      {"a header block that does not decode fails what is open",
       [] {
         Conn c;
         c.Get(1, "/a");
         // HEADERS with END_HEADERS on stream 1 whose bytes the decoder rejects; the string stands
         // as it is.
         c.S(CHttp2Writer::Frame(1, 4, 1, "\xff\xff\xff\xff\xff"));
         return c.Finish();
       },
       {{kUrl + "/a", "", "", "", "malformed HTTP/2 from the server: header fields that do not decode"}}},
      {"the server's close fails what it did not answer",
       [] {
         Conn c;
         c.Get(1, "/a");
         // Only part of the answer arrives before Finish closes the connection.
         c.S(c.server.Headers(1, Response("200"), false) + CHttp2Writer::Data(1, "part", false));
         return c.Finish();
       },
       {{kUrl + "/a", "200", "", "part", "the server closed the connection before the response was complete"}}},
  };
  return cases;
}

void Check(const snifftest::Capture& capture, const std::vector<Expected>& expected) {
  auto list = capture.List();
  ASSERT_EQ(list.size(), expected.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list[i].url, expected[i].url);
    EXPECT_EQ(list[i].status, expected[i].status);
    // Comparing with == and printing only the size keeps long bodies and bodies with NUL bytes out
    // of the failure message.
    EXPECT_TRUE(list[i].requestBody == expected[i].requestBody) << list[i].requestBody.size();
    EXPECT_TRUE(list[i].responseBody == expected[i].responseBody) << list[i].responseBody.size();
    EXPECT_EQ(list[i].failure, expected[i].failure);
    EXPECT_EQ(list[i].failed, !expected[i].failure.empty());
    EXPECT_EQ(list[i].ended, expected[i].failure.empty());
    EXPECT_EQ(list[i].trailers, expected[i].trailers);
    // Every case, with or without a user-agent field, is expected to show the user "tester".
    EXPECT_EQ(list[i].user, "tester");
  }
}

TEST(SniffHttp2, Streams) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    snifftest::Capture capture = snifftest::Run(c.frames());
    // None of these cases may raise a capture-wide warning, the malformed ones included; their
    // failures stay on the rows.
    EXPECT_TRUE(capture.warnings.empty());
    Check(capture, c.exchanges);
  }
}

// Start lines, the host line from :authority, fields in wire order, the same
// text when a later block refers to the table, and through CONTINUATION.
TEST(SniffHttp2, HeaderText) {
  Conn c;
  const H2Fields extra{{"accept", "*/*"}, {"x-long", Pattern(200)}};
  // Cut into CONTINUATION frames, so the header text must come out the same as when the block is
  // whole.
  c.C(c.client.Headers(1, Request("GET", "/p?q=1", extra), true, 10));
  c.S(c.server.Headers(1, Response("404", {{"content-type", "text/html"}}), true));
  // Stream 3 repeats stream 1's fields, so its block is mostly references to the table, yet both
  // rows must give the same text.
  c.Get(3, "/p?q=1", extra);
  c.S(c.server.Headers(3, Response("404", {{"content-type", "text/html"}}), true));
  // A CONNECT has no :path or :scheme, so its start line and URL use the authority alone.
  c.C(c.client.Headers(5, {{":method", "CONNECT"}, {":authority", "tunnel.example:443"}}, false));
  auto list = snifftest::Run(c.Finish()).List();
  ASSERT_EQ(list.size(), 3u);
  const std::string request = "GET /p?q=1 HTTP/2\r\nhost: h2.example:8080\r\naccept: */*\r\nx-long: " + Pattern(200) +
                              "\r\n\r\n";
  // Rows 0 and 1 are checked together because the table references must not change the text at
  // all.
  for (int i : {0, 1}) {
    EXPECT_EQ(list[i].requestHeader, request);
    EXPECT_EQ(list[i].responseHeader, "HTTP/2 404\r\ncontent-type: text/html\r\n\r\n");
    EXPECT_EQ(list[i].status, "404");
  }
  EXPECT_EQ(list[2].requestHeader, "CONNECT tunnel.example:443 HTTP/2\r\nhost: tunnel.example:443\r\n\r\n");
  EXPECT_EQ(list[2].url, "tunnel.example:443");
}

// A field whose value holds a line break would forge header lines: the
// exchange fails and its text keeps one line per field.
TEST(SniffHttp2, LineBreakInAFieldFailsTheExchange) {
  Conn c;
  // HPACK lets a value hold any bytes, so the CR LF reaches the capture as part of one field.
  c.Get(1, "/a", {{"x-evil", "1\r\nx-forged: yes"}});
  c.Ok(1, "body");
  auto list = snifftest::Run(c.Finish()).List();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].failure, "malformed request: a header field holds CR, LF or NUL");
  // The text must not gain a line of its own that starts with the injected name.
  EXPECT_EQ(list[0].requestHeader.find("\r\nx-forged"), std::string::npos);
}

// Joined mid-connection: the peers' earlier table entries are unknown. A
// block that refers to one is lost (the exchange fails, never shows other
// fields); entries inserted after the capture began are read right.
TEST(SniffHttp2, MidConnection) {
  struct MidCase {
    const char* name;
    // Runs only on the writers' tables (Block), never on the wire, so these entries are missing
    // from what the capture decodes.
    std::function<void(Conn&)> before;  // what the peers did before the capture
    std::function<void(Conn&)> seen;
    std::vector<Expected> exchanges;
  };
  const H2Fields known{{"user-agent", "tester/1"}};
  const H2Fields old = Fresh("old.example", "/old");
  const std::vector<MidCase> cases = {
      {"new fields, then a block that refers to them",
       [&](Conn& c) {
         // Indexes the old request's fields in the client's table and a response in the server's,
         // before the capture sees anything; the blocks seen later use new fields that they index
         // themselves.
         c.client.Block(old);
         c.server.Block(Response("200", known));
       },
       [&](Conn& c) {
         c.Get(7, "/new", {{"x-id", "fresh"}});
         c.S(c.server.Headers(7, Response("200", {{"x-id", "fresh"}}), true));
         c.Get(9, "/new", {{"x-id", "fresh"}});
         c.S(c.server.Headers(9, Response("200", {{"x-id", "fresh"}}), true));
       },
       {{kUrl + "/new", "200", "", ""}, {kUrl + "/new", "200", "", ""}}},
      {"a request that refers to an entry from before",
       [&](Conn& c) { c.client.Block(Request("GET", "/old", known)); },
       [&](Conn& c) {
         c.Get(3, "/old", known);
         c.Ok(3, "x");
       },
       // The authority was one of the entries: the server's address stands in.
       {{"192.0.2.1/old", "", "", "", "capture gap: header fields refer to what the capture did not see"}}},
      {"a response that refers to an entry from before",
       [&](Conn& c) { c.server.Block(Response("200", {{"server", "old/1"}})); },
       [&](Conn& c) {
         c.Get(3, "/b", {{"x-id", "b"}});
         c.S(c.server.Headers(3, Response("200", {{"server", "old/1"}}), true));
       },
       {{kUrl + "/b", "", "", "", "capture gap: header fields refer to what the capture did not see"}}},
      {"the rest of a stream opened before the capture makes no row",
       [&](Conn& c) { c.client.Block(old); },
       [&](Conn& c) {
         // DATA for stream 1, which no header block seen by the capture opened, so it must make no
         // row.
         c.S(CHttp2Writer::Data(1, "tail of an old answer", true));
         c.Get(3, "/next", {{"x-id", "n"}});
         c.Ok(3, "n");
       },
       {{kUrl + "/next", "200", "", "n"}}},
      {"the connection's start without its handshake: every entry is known",
       [&](Conn&) {},
       [&](Conn& c) {
         // The preface tells the capture it sees the connection's start, so both tables are known
         // to be empty and any later reference can be read.
         c.C(snifftest::kH2Preface + CHttp2Writer::Settings());
         c.Get(1, "/first", known);
         c.Ok(1, "1");
         c.Get(3, "/again", known);
         c.Ok(3, "2");
       },
       {{kUrl + "/first", "200", "", "1"}, {kUrl + "/again", "200", "", "2"}}},
      {"bytes that start inside a frame are skipped up to bytes that start at one",
       [&](Conn&) {},
       [&](Conn& c) {
         // A hundred bytes with no frame header; if the capture read them as a frame, stream 3's
         // request would not be found.
         c.S(Pattern(100));  // the end of a DATA frame
         c.Get(3, "/after", {{"x-id", "a"}});
         c.Ok(3, "a");
       },
       {{kUrl + "/after", "200", "", "a"}}},
  };
  for (const MidCase& m : cases) {
    SCOPED_TRACE(m.name);
    // No handshake, so the wire begins mid-connection and the before step can run on the tables
    // first.
    Conn c(false);
    m.before(c);
    m.seen(c);
    Check(snifftest::Run(c.Finish()), m.exchanges);
  }
}

// Lost client bytes: what was open fails, the table entries the lost block
// added are unknown, and a later stream with fields of its own is read.
TEST(SniffHttp2, GapFailsWhatIsOpenAndPicksUpAfter) {
  Conn c;
  c.Get(1, "/before");
  c.S(c.server.Headers(1, Response("200"), false));
  c.Get(3, "/lost", {{"x-id", "lost"}});
  // Send puts the data segment and then its acknowledgement on the wire, so the data segment is
  // the second-last frame; the check before the erase makes sure it holds a payload.
  const std::size_t lost = c.wire.frames.size() - 2;  // the segment of stream 3's request
  c.S(CHttp2Writer::Data(1, "end", true));
  // The lost block indexed x-id, so this block refers to entries the capture never saw and must
  // fail, not guess.
  c.Get(5, "/lost", {{"x-id", "lost"}});  // refers to what the lost block added
  // Fresh fields make a block with no references to the lost entries, so the capture can read it
  // again.
  c.C(c.client.Headers(7, Fresh("after.example", "/after"), true));
  c.Ok(7, "fine");
  std::vector<Frame> frames = c.Finish();
  ASSERT_EQ(frames[lost].payload.empty(), false);
  // Stream 3's request is gone from the capture, so it makes no row at all; there are three rows,
  // not four.
  frames.erase(frames.begin() + static_cast<std::ptrdiff_t>(lost));
  auto list = snifftest::Run(frames).List();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].url, kUrl + "/before");
  // Stream 1 was still open when the client's bytes went missing, so it fails even though its DATA
  // arrives whole afterwards.
  EXPECT_EQ(list[0].failure, "capture gap");
  EXPECT_EQ(list[1].failure, "capture gap: header fields refer to what the capture did not see");
  EXPECT_EQ(list[2].url, "after.example/after");
  EXPECT_TRUE(list[2].ended);
  EXPECT_EQ(list[2].responseBody, "fine");
}

}  // namespace
