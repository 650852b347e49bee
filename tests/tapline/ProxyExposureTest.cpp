// Limits of a proxy that others can reach: slow headers, too many
// connections, and targets on this machine when listening beyond loopback.
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ProxyFixture.h"

namespace {

using namespace std::chrono_literals;

// Runs the end-to-end fixture with a header timeout of "1". The tests below rely on it being
// shorter than both the 8 s trickle and the 1.5 s pause between requests.
class ProxyHeaderTimeout : public ProxyEndToEnd {
 protected:
  Options ExtraOptions() const override { return {{"header-timeout", "1"}}; }
};

// One client sends nothing and one sends header lines slowly. Both must be closed with no reply
// and no event, so arriving bytes do not restart the header clock.
TEST_F(ProxyHeaderTimeout, ClientsThatDoNotFinishAHeaderInTimeAreClosed) {
  CRawClient silent(m_port);
  CRawClient trickling(m_port);
  ASSERT_TRUE(trickling.Send("GET http://127.0.0.1:9/ HTTP/1.1\r\n"));
  // A field every 200 ms keeps bytes flowing, but the header never ends.
  bool cut = false;
  // Up to 40 rounds of 200 ms bound the wait at 8 s. The loop stops as soon as a send fails or the
  // proxy's close is seen.
  for (int i = 0; i < 40 && !cut; ++i) {
    std::this_thread::sleep_for(200ms);
    cut = !trickling.Send("X-Slow-" + std::to_string(i) + ": a\r\n");
    std::string ignored;
    // The 1 ms wait only checks whether the proxy has already closed; any bytes read are
    // discarded.
    cut = cut || trickling.ReadToClose(ignored, 1ms);
  }
  EXPECT_TRUE(cut) << "a header trickling in for 8 s was not cut";
  std::string reply;
  // The silent client connected first, so its timeout has long passed by now. Its close must come
  // with an empty reply, not a 400 or any other answer.
  EXPECT_TRUE(silent.ReadToClose(reply, 5s));
  EXPECT_EQ(reply, "");
  // Neither client finished a header, so no exchange opened and no capture event exists.
  EXPECT_TRUE(Events().empty());
}

// Between kept-alive requests the idle limit applies, not the header timeout.
TEST_F(ProxyHeaderTimeout, KeptAliveClientMayPauseBetweenRequests) {
  COriginServer origin([](int fd, const COriginServer::Request&) {
    return Reply(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  });
  CRawClient client(m_port);
  const std::string request = "GET " + Origin(origin, "/k") + " HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_TRUE(client.Send(request));
  EXPECT_EQ(client.ReadUntil("\r\n\r\nok"), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  // The 1.5 s pause is longer than the header timeout. The second request is still served, because
  // the pause falls after a complete exchange.
  std::this_thread::sleep_for(1500ms);
  ASSERT_TRUE(client.Send(request));
  EXPECT_EQ(client.ReadUntil("\r\n\r\nok"), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
}

class ProxyConnectionCap : public ProxyEndToEnd {
 protected:
  // Caps concurrent client connections at 2, so a third is over the limit.
  Options ExtraOptions() const override { return {{"max-connections", "2"}}; }
};

TEST_F(ProxyConnectionCap, ConnectionsBeyondTheCapGet503AndAreClosed) {
  COriginServer origin([](int fd, const COriginServer::Request&) {
    return Reply(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  });
  // The first client is held in a unique_ptr so that reset can close it mid-test and free a slot.
  auto first = std::make_unique<CRawClient>(m_port);
  CRawClient second(m_port);
  CRawClient third(m_port);
  std::string reply;
  // The third client sends nothing and must still get a 503 followed by a close.
  EXPECT_TRUE(third.ReadToClose(reply, 5s));
  EXPECT_EQ(reply.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << reply;

  // Once one closes, there is room again.
  first.reset();
  bool served = false;
  // The freed slot is not assumed to be visible at once, so a new client retries up to 50 times,
  // 100 ms apart, until one gets a 200.
  for (int i = 0; i < 50 && !served; ++i) {
    CRawClient next(m_port);
    next.Send("GET " + Origin(origin, "/c") + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    next.ReadToClose(reply, 5s);
    served = reply.rfind("HTTP/1.1 200 OK\r\n", 0) == 0;
    if (!served) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(served) << reply;
}

// Listening on every address; the test still connects through 127.0.0.1.
class ProxyOpenToTheNetwork : public ProxyEndToEnd {
 protected:
  Options ExtraOptions() const override { return {{"listen", "0.0.0.0:0"}}; }
};

TEST_F(ProxyOpenToTheNetwork, TargetsOnThisMachineAreRefusedWith403) {
  COriginServer origin([](int fd, const COriginServer::Request&) {
    return Reply(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  });
  const std::string port = std::to_string(origin.Port());
  for (const std::string& url : {"http://127.0.0.1:" + port + "/", "http://localhost:" + port + "/",
                                 "http://[::1]:" + port + "/", "http://127.1.2.3:" + port + "/"}) {
    std::string out = Curl("-w ' %{http_code}' '" + url + "'");
    // The body begins with "refused: ". The -w format appends a space and the status, so the last
    // four characters are " 403".
    EXPECT_EQ(out.find("refused: "), 0u) << out;
    EXPECT_EQ(out.substr(out.size() - 4), " 403") << out;
  }
  // With -p, curl tunnels through CONNECT, and %{http_connect} prints the proxy's answer to it, so
  // tunnels are refused as well.
  EXPECT_EQ(Curl("-p -o /dev/null -w '%{http_connect}' http://127.0.0.1:" + port + "/"), "403");
  EXPECT_EQ(origin.Connections(), 0);
  // Each refusal is an exchange that failed.
  EXPECT_EQ(OfKind(CE_REQUEST_HEADER).size(), 5u);
  // Four URLs plus one CONNECT make five exchanges. Each has a request header and a failure but no
  // response header.
  EXPECT_EQ(OfKind(CE_FAILED).size(), 5u);
  EXPECT_TRUE(OfKind(CE_RESPONSE_HEADER).empty());
}

class ProxyOpenAndAllowed : public ProxyEndToEnd {
 protected:
  // Still listens on every address, but allow-private-targets lifts the refusal of local targets.
  Options ExtraOptions() const override { return {{"listen", "0.0.0.0:0"}, {"allow-private-targets", "1"}}; }
};

TEST_F(ProxyOpenAndAllowed, TargetsOnThisMachineAreServedWhenAllowed) {
  COriginServer origin([](int fd, const COriginServer::Request&) {
    return Reply(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  });
  // Both the forwarded request and the CONNECT tunnel (-p) reach the local origin.
  EXPECT_EQ(Curl(Origin(origin, "/")), "ok");
  EXPECT_EQ(Curl("-p " + Origin(origin, "/")), "ok");
}

// SetCaptureOption returns 0 for an accepted value and -1 for a refused one. Here zero, fractions,
// units, empty and negative numbers are refused, and allow-private-targets takes only "0" or "1".
TEST(ProxyOptions, MalformedLimitsAreRefused) {
  struct Case {
    const char* name;
    const char* value;
    int32_t result;
  };
  const Case cases[] = {
      {"header-timeout", "1", 0},          {"header-timeout", "0", -1},     {"header-timeout", "1.5", -1},
      {"header-timeout", "", -1},          {"header-timeout", "30s", -1},   {"max-connections", "1", 0},
      {"max-connections", "0", -1},        {"max-connections", "-5", -1},   {"allow-private-targets", "1", 0},
      {"allow-private-targets", "0", 0},   {"allow-private-targets", "yes", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(SetCaptureOption(c.name, c.value), c.result) << c.name << "=" << c.value;
  // Accepted values would carry over to later tests, so the limits set to 1 above are replaced
  // with 30 and 1024.
  SetCaptureOption("header-timeout", "30");
  SetCaptureOption("max-connections", "1024");
}

}  // namespace
