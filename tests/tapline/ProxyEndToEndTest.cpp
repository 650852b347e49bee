// The proxy in this process, curl as the client, a small origin on loopback.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

#include "../support/WireForms.h"
#include "ProxyFixture.h"

namespace {

using wirelens::testing::Gzip;

std::string Chunked(const std::string& body, std::size_t chunk) { return wirelens::testing::ChunkFrame(body, chunk); }

TEST_F(ProxyEndToEnd, PlainGetIsReportedAndAttributedToCurl) {
  COriginServer origin([](int fd, const COriginServer::Request&) {
    return Reply(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello");
  });
  EXPECT_EQ(Curl(Origin(origin, "/plain?x=1")), "hello");
  auto events = Events();
  // One exchange gives exactly three events: request header, response header, response data.
  ASSERT_EQ(events.size(), 3u);
  const Event& req = events[0];
  EXPECT_EQ(req.kind, CE_REQUEST_HEADER);
  // The event text is host, port, path and query, without a scheme.
  EXPECT_EQ(req.text, "127.0.0.1:" + std::to_string(origin.Port()) + "/plain?x=1");
  // The absolute URL curl sends to a proxy is forwarded in origin form, and Proxy-Connection is
  // not passed on.
  EXPECT_EQ(req.data.rfind("GET /plain?x=1 HTTP/1.1\r\nHost: 127.0.0.1:", 0), 0u) << req.data;
  EXPECT_EQ(req.data.find("Proxy-Connection"), std::string::npos);
  // The reported header is byte for byte what the origin received.
  EXPECT_EQ(req.data, origin.Requests().at(0).header);
  EXPECT_EQ(req.headerSize, static_cast<int32_t>(req.data.size()));

  std::string curlPath = Shell("command -v curl");
  // command -v prints the path with a trailing newline, which is cut here. canonical resolves
  // links so the path matches the program path reported.
  curlPath.erase(curlPath.find_last_not_of("\n") + 1);
  EXPECT_EQ(req.program, std::filesystem::canonical(curlPath).string());
  passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  // The reported user is the account this test runs as.
  EXPECT_EQ(req.user, pw->pw_name);

  EXPECT_EQ(events[1].kind, CE_RESPONSE_HEADER);
  EXPECT_EQ(events[1].text, "200 OK");
  EXPECT_EQ(events[1].data.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_EQ(events[2].kind, CE_RESPONSE_DATA);
  EXPECT_EQ(events[2].data, "hello");
  EXPECT_EQ(events[2].contentSize, 5);
  // All three events share the exchange's id.
  for (auto& e : events) EXPECT_EQ(e.id, req.id);
}

TEST_F(ProxyEndToEnd, PostBodyIsStreamedInBoundedBlocks) {
  std::string body;
  // About 50 KB of numbered lines, written to a file so curl uploads it byte for byte with
  // --data-binary.
  for (int i = 0; body.size() < 50000; ++i) body += "line " + std::to_string(i) + "\n";
  std::string file = testing::TempDir() + "tapline_post_body";
  std::ofstream(file, std::ios::binary) << body;
  COriginServer origin([](int fd, const COriginServer::Request& r) {
    // The reply body is the received length as text, so curl's output shows the whole body
    // arrived. Its Content-Length is the digit count of that text, 5 for a 5-digit length.
    return Reply(fd, "HTTP/1.1 201 Created\r\nContent-Length: " + std::to_string(std::to_string(r.body.size()).size()) +
                         "\r\n\r\n" + std::to_string(r.body.size()));
  });
  EXPECT_EQ(Curl("--data-binary @" + file + " " + Origin(origin, "/upload")), std::to_string(body.size()));
  EXPECT_EQ(origin.Requests().at(0).body, body);
  EXPECT_EQ(Joined(CE_REQUEST_DATA), body);
  auto data = OfKind(CE_REQUEST_DATA);
  // At least seven data events for about 50 KB means blocks average at most about 7 KB.
  EXPECT_GE(data.size(), 7u);
  // contentSize on data events is cumulative, so the last one equals the whole body.
  EXPECT_EQ(data.back().contentSize, static_cast<int32_t>(body.size()));
  EXPECT_EQ(OfKind(CE_RESPONSE_HEADER).at(0).text, "201 Created");
  std::filesystem::remove(file);
}

TEST_F(ProxyEndToEnd, ChunkedGzipDeliveredSlowlyIsKeptAsOnTheWire) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "hello gzip world " + std::to_string(i) + "\n";
  // Gzip first, then 100-byte chunks. The proxy must report these exact bytes, chunk lines
  // included, and not the decoded text.
  std::string wire = Chunked(Gzip(text), 100);
  COriginServer origin([&wire](int fd, const COriginServer::Request&) {
    COriginServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n");
    // Seven bytes every 200 microseconds, so chunk-size lines, data and CRLFs are split across
    // many reads.
    for (std::size_t at = 0; at < wire.size(); at += 7) {
      COriginServer::Send(fd, wire.substr(at, 7));
      usleep(200);
    }
    return true;
  });
  // --compressed makes curl decode the body, so its output is the plain text while the captured
  // data stays gzip inside chunks.
  EXPECT_EQ(Curl("--compressed " + Origin(origin, "/gz")), text);
  EXPECT_EQ(Joined(CE_RESPONSE_DATA), wire);
  EXPECT_EQ(OfKind(CE_RESPONSE_DATA).back().contentSize, static_cast<int32_t>(wire.size()));
}

TEST_F(ProxyEndToEnd, KeptAliveConnectionCarriesSeveralExchangesUnderOneId) {
  COriginServer origin([](int fd, const COriginServer::Request& r) {
    // The path runs from offset 4, just after "GET ", up to the next space.
    std::string path = r.header.substr(4, r.header.find(' ', 4) - 4);
    return Reply(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(path.size()) + "\r\n\r\n" + path);
  });
  // Three URLs in one curl run reuse one connection, and their outputs are concatenated.
  EXPECT_EQ(Curl(Origin(origin, "/a") + " " + Origin(origin, "/bb") + " " + Origin(origin, "/ccc")), "/a/bb/ccc");
  auto requests = OfKind(CE_REQUEST_HEADER);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].id, requests[2].id);
  EXPECT_EQ(origin.Connections(), 1);
  // Each exchange's events come in order: header, response header, data.
  auto events = Events();
  // Three exchanges of three events each.
  ASSERT_EQ(events.size(), 9u);
  for (std::size_t i = 0; i < 9; i += 3) {
    EXPECT_EQ(events[i].kind, CE_REQUEST_HEADER);
    EXPECT_EQ(events[i + 1].kind, CE_RESPONSE_HEADER);
    EXPECT_EQ(events[i + 2].kind, CE_RESPONSE_DATA);
  }
  // Each exchange is marked complete right after its last event, while the
  // connection stays open for the next one.
  std::vector<std::pair<uint32_t, std::size_t>> ends = {{requests[0].id, 3}, {requests[0].id, 6}, {requests[0].id, 9}};
  EXPECT_EQ(EndMarkers(ends.size()), ends);
}

// Headers up to the proxy's 64 KiB and URLs past the record's 1023
// characters reach the host whole through the record's extension.
TEST_F(ProxyEndToEnd, LongHeaderAndUrlReachTheHostWhole) {
  COriginServer origin([](int fd, const COriginServer::Request&) {
    return Reply(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  });
  // A path and query of over 5000 characters, well past the record's 1023, plus a 20000-byte
  // header field. X-Last comes after the pad to show the header reached its end.
  const std::string path = "/" + std::string(3000, 'u') + "?q=" + std::string(2000, 'v');
  std::string args = "-H 'X-Pad: " + std::string(20000, 'p') + "' -H 'X-Last: seen' " + Origin(origin, path);
  EXPECT_EQ(Curl(args), "ok");
  auto requests = OfKind(CE_REQUEST_HEADER);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].text, "127.0.0.1:" + std::to_string(origin.Port()) + path);
  EXPECT_EQ(requests[0].data, origin.Requests().at(0).header);
  EXPECT_NE(requests[0].data.find("X-Last: seen\r\n\r\n"), std::string::npos);
  EXPECT_EQ(requests[0].headerSize, static_cast<int32_t>(requests[0].data.size()));
}

TEST_F(ProxyEndToEnd, HeadAndNotModifiedCarryNoBody) {
  COriginServer origin([](int fd, const COriginServer::Request& r) {
    if (r.header.rfind("HEAD", 0) == 0) return Reply(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n");
    if (r.header.find("/etag") != std::string::npos)
      return Reply(fd, "HTTP/1.1 304 Not Modified\r\nContent-Length: 1234\r\n\r\n");
    return Reply(fd, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone");
  });
  // -I sends HEAD. The response promises 100 bytes, but none follow.
  EXPECT_EQ(Curl("-o /dev/null -w '%{http_code}' -I " + Origin(origin, "/head")), "200");
  // The 304's length field must not make the proxy wait for a body: the next
  // request on the same connection goes through.
  EXPECT_EQ(Curl("-w ' %{http_code}' -H 'If-None-Match: x' -o /dev/null " + Origin(origin, "/etag") + " " +
                 Origin(origin, "/after")),
            " 304done 200");
  // Three response headers (HEAD, 304, final 200), and only the last one carries data.
  auto statuses = OfKind(CE_RESPONSE_HEADER);
  ASSERT_EQ(statuses.size(), 3u);
  EXPECT_EQ(statuses[1].text, "304 Not Modified");
  EXPECT_EQ(Joined(CE_RESPONSE_DATA), "done");
  EXPECT_TRUE(OfKind(CE_FAILED).empty());
}

TEST_F(ProxyEndToEnd, UnreachableUpstreamFailsWith502) {
  int port;
  {
    // The server is destroyed at the end of this scope, so nothing listens on its port when curl
    // connects.
    COriginServer gone([](int, const COriginServer::Request&) { return false; });
    port = gone.Port();
  }
  // The proxy itself answers 502 and reports the request header followed by a failure under the
  // same id.
  EXPECT_EQ(Curl("-o /dev/null -w '%{http_code}' http://127.0.0.1:" + std::to_string(port) + "/"), "502");
  auto events = Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, CE_REQUEST_HEADER);
  EXPECT_EQ(events[1].kind, CE_FAILED);
  EXPECT_EQ(events[1].id, events[0].id);
}

TEST_F(ProxyEndToEnd, UnresolvableHostFailsWith502) {
  // Names under .invalid never resolve.
  EXPECT_EQ(Curl("-o /dev/null -w '%{http_code}' http://no-such-host.invalid/"), "502");
  ASSERT_EQ(OfKind(CE_FAILED).size(), 1u);
}

TEST_F(ProxyEndToEnd, ServerClosingInsideTheBodyFailsTheExchange) {
  COriginServer origin([](int fd, const COriginServer::Request&) {
    // The response promises 100 bytes, sends 9 and then closes. The partial data is still reported
    // before the failure.
    COriginServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly part");
    return false;
  });
  Curl(Origin(origin, "/cut"));
  auto events = Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, CE_FAILED);
  EXPECT_EQ(Joined(CE_RESPONSE_DATA), "only part");
}

TEST_F(ProxyEndToEnd, CloseDelimitedResponseEndsWithTheConnection) {
  COriginServer origin([](int fd, const COriginServer::Request&) {
    // With no length the body ends at close, which is a normal end here, so no failure is
    // reported.
    COriginServer::Send(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nto the end");
    return false;
  });
  EXPECT_EQ(Curl(Origin(origin, "/eof")), "to the end");
  EXPECT_EQ(Joined(CE_RESPONSE_DATA), "to the end");
  EXPECT_TRUE(OfKind(CE_FAILED).empty());
}

TEST_F(ProxyEndToEnd, ConnectTunnelIsOneItemWithGrowingSizes) {
  COriginServer origin([](int fd, const COriginServer::Request&) {
    return Reply(fd, "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\ntunneled");
  });
  // -p makes curl tunnel through the proxy with CONNECT even for plain http.
  EXPECT_EQ(Curl("-p " + Origin(origin, "/t")), "tunneled");
  auto requests = OfKind(CE_REQUEST_HEADER);
  ASSERT_EQ(requests.size(), 1u);
  // A tunnel's text is host and port only, with no path.
  EXPECT_EQ(requests[0].text, "127.0.0.1:" + std::to_string(origin.Port()));
  EXPECT_EQ(requests[0].data.rfind("CONNECT ", 0), 0u);
  ASSERT_EQ(OfKind(CE_RESPONSE_HEADER).at(0).text, "200 Connection Established");
  auto down = OfKind(CE_RESPONSE_DATA);
  auto up = OfKind(CE_REQUEST_DATA);
  ASSERT_FALSE(down.empty());
  ASSERT_FALSE(up.empty());
  EXPECT_EQ(Joined(CE_RESPONSE_DATA), "");  // relayed, not stored
  EXPECT_EQ(down.back().contentSize, 46);   // the origin's whole response
  // Upstream, curl sends only the request header through the tunnel, so the count equals what the
  // origin received.
  EXPECT_EQ(up.back().contentSize, static_cast<int32_t>(origin.Requests().at(0).header.size()));
}

TEST(ProxyStart, TakenOrMalformedAddressFailsClearly) {
  COriginServer holder([](int, const COriginServer::Request&) { return false; });
  // The address is well formed and accepted here; starting then fails because the holder already
  // owns the port.
  ASSERT_EQ(SetCaptureOption("listen", ("127.0.0.1:" + std::to_string(holder.Port())).c_str()), 0);
  auto noop = [](void*, const CAPTURE_EVENT*, void*) -> int32_t { return 1; };
  EXPECT_NE(InitHTTP(noop, nullptr), 0);
  char message[256];
  EXPECT_EQ(GetCaptureStatus(message, sizeof message), CAPTURE_STATUS_FAILED);
  EXPECT_NE(std::string(message).find("cannot listen on 127.0.0.1:"), std::string::npos) << message;
  CloseHTTP();

  // Without a port the option is refused with -1, and the following InitHTTP fails with a
  // malformed-address status.
  EXPECT_EQ(SetCaptureOption("listen", "127.0.0.1"), -1);
  EXPECT_NE(InitHTTP(noop, nullptr), 0);
  EXPECT_EQ(GetCaptureStatus(message, sizeof message), CAPTURE_STATUS_FAILED);
  EXPECT_NE(std::string(message).find("malformed listen address"), std::string::npos) << message;
  CloseHTTP();
  // After CloseHTTP the status is idle again, queried here with a null buffer.
  EXPECT_EQ(GetCaptureStatus(nullptr, 0), CAPTURE_STATUS_IDLE);
  // A bad value for a known option and an unknown option are both refused.
  EXPECT_EQ(SetCaptureOption("pace", "slow"), -1);
  EXPECT_EQ(SetCaptureOption("no-such-option", "1"), -1);
}

}  // namespace

TEST_F(ProxyEndToEnd, NoCallbackArrivesOnceCloseHasReturnedEvenMidBody) {
  std::atomic<bool> done{false};
  COriginServer origin([&done](int fd, const COriginServer::Request&) {
    // A 100 MB length fed 4 KB a millisecond, so the body is still flowing when CloseHTTP is
    // called.
    COriginServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n");
    const std::string piece(4096, 'x');
    for (int i = 0; i < 5000 && !done.load(); ++i) {
      COriginServer::Send(fd, piece);
      usleep(1000);
    }
    return false;
  });
  // curl runs on its own thread, and --max-time bounds it if the relay stops.
  std::thread client([&] { Curl("-o /dev/null --max-time 15 " + Origin(origin, "/endless")); });
  // Waits up to about 10 seconds for five data events, so the exchange is surely mid-body.
  for (int i = 0; i < 1000 && OfKind(CE_RESPONSE_DATA).size() < 5; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GE(OfKind(CE_RESPONSE_DATA).size(), 5u);

  EXPECT_EQ(CloseHTTP(), 0);
  m_closed = true;
  // The 200 ms pause gives any callback still in flight time to arrive and be counted.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(m_lateCalls.load(), 0);
  // The origin is stopped only now, so the upstream was still sending throughout the check.
  done = true;
  client.join();
  // The fixture closes again at the end: that must be harmless.
}
