// Interception of CONNECT tunnels in process: curl trusts the authority the
// proxy makes in a temporary folder, origins are CTlsOrigin on loopback.
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "ProxyFixture.h"
#include "TlsOrigin.h"

namespace {

std::string MakeTempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "wl-tls-XXXXXX").string();
  return mkdtemp(pattern.data()) ? pattern : std::string();
}

class ProxyTls : public ProxyEndToEnd {
 protected:
  void SetUp() override {
    m_folder = MakeTempFolder();
    ASSERT_FALSE(m_folder.empty());
    m_origin = std::make_unique<CTlsOrigin>(m_folder, [](const std::string& header) {
      return TextResponse("path " + header.substr(4, header.find(' ', 4) - 4));
    });
    // The authority goes to the temporary folder; the origin is trusted unless a test says otherwise.
    setenv("XDG_DATA_HOME", m_folder.c_str(), 1);
    if (TrustOrigin()) setenv("SSL_CERT_FILE", m_origin->CertificatePath().c_str(), 1);
    ProxyEndToEnd::SetUp();
  }
  void TearDown() override {
    ProxyEndToEnd::TearDown();
    unsetenv("SSL_CERT_FILE");
    unsetenv("XDG_DATA_HOME");
    m_origin.reset();
    std::filesystem::remove_all(m_folder);
  }
  Options ExtraOptions() const override { return {{"intercept-tls", "1"}}; }
  virtual bool TrustOrigin() const { return true; }

  std::string Authority() const { return m_folder + "/wirelens/ca/ca.pem"; }
  std::string Https(const std::string& host, uint16_t port, const std::string& path) const {
    return "https://" + host + ":" + std::to_string(port) + path;
  }
  // curl through the proxy, trusting the authority.
  std::string CurlTrusting(const std::string& args) { return Curl("--cacert " + Authority() + " " + args); }

  std::string m_folder;
  std::unique_ptr<CTlsOrigin> m_origin;
};

TEST_F(ProxyTls, RequestsInsideATunnelAreExchangesWithHttpsUrls) {
  uint16_t port = m_origin->Port();
  std::string out = CurlTrusting(Https("127.0.0.1", port, "/a") + " " + Https("127.0.0.1", port, "/b?q=1") + " " +
                                 Https("localhost", port, "/c"));
  EXPECT_EQ(out, "path /apath /b?q=1path /c");

  auto requests = OfKind(CE_REQUEST_HEADER);
  ASSERT_EQ(requests.size(), 3u);  // the CONNECTs are not rows of their own
  EXPECT_EQ(requests[0].text, Https("127.0.0.1", port, "/a"));
  EXPECT_EQ(requests[1].text, Https("127.0.0.1", port, "/b?q=1"));
  EXPECT_EQ(requests[2].text, Https("localhost", port, "/c"));
  EXPECT_EQ(requests[0].data.rfind("GET /a HTTP/1.1\r\n", 0), 0u);
  EXPECT_EQ(requests[0].id, requests[1].id);  // one client connection
  EXPECT_NE(requests[1].id, requests[2].id);
  EXPECT_TRUE(requests[0].program.ends_with("curl")) << requests[0].program;
  auto responses = OfKind(CE_RESPONSE_HEADER);
  ASSERT_EQ(responses.size(), 3u);
  EXPECT_EQ(responses[0].text, "200 OK");
  EXPECT_EQ(Joined(CE_RESPONSE_DATA), out);
  EXPECT_TRUE(OfKind(CE_FAILED).empty());
  EXPECT_EQ(EndMarkers(3).size(), 3u);
  // The first tunnel's two requests share one origin connection; an address has no SNI, a name has.
  EXPECT_EQ(m_origin->Connections(), 2);
  EXPECT_EQ(m_origin->ServerNames(), (std::vector<std::string>{"", "localhost"}));
}

// The status once it holds what (the proxy reads a client's alert after the client has gone).
std::string StatusHolding(const std::string& what) {
  char message[4096] = {};
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(GetCaptureStatus(message, sizeof message), CAPTURE_STATUS_RUNNING);
    if (std::string(message).find(what) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return message;
}

TEST_F(ProxyTls, ClientsThatDoNotTrustTheAuthorityAreToldInTheStatusNotShown) {
  // curl's own trust store does not hold the authority; by name it sends SNI.
  const uint16_t port = m_origin->Port();
  EXPECT_EQ(Curl("-o /dev/null -w '%{http_code}' " + Https("127.0.0.1", port, "/a")), "000");
  EXPECT_EQ(Curl("-o /dev/null -w '%{http_code}' " + Https("localhost", port, "/b")), "000");
  EXPECT_EQ(Curl("-o /dev/null -w '%{http_code}' " + Https("127.0.0.1", port, "/c")), "000");
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(m_origin->Connections(), 0);
  // Each host once, newest first, with the alert its client sent and how often.
  const std::string status = StatusHolding("3 TLS handshakes with clients failed");
  EXPECT_NE(status.find("3 TLS handshakes with clients failed (do they trust the authority?)"
                        "; warning: client refused the interception certificate for 127.0.0.1: unknown ca (2 times)"
                        "; warning: client refused the interception certificate for localhost: unknown ca (once)"),
            std::string::npos)
      << status;
}

class ProxyTlsUntrustedOrigin : public ProxyTls {
 protected:
  bool TrustOrigin() const override { return false; }
};

// An origin that fails its handshake: the client gets a 502 with the reason,
// and the exchange is reported failed with the same reason.
TEST_F(ProxyTlsUntrustedOrigin, FailedOriginHandshakesAre502WithTheReason) {
  COriginServer plain(COriginServer::RawHandler([](int fd) { COriginServer::Send(fd, "HTTP/1.0 400 No\r\n\r\n"); }));
  struct Case {
    uint16_t port;
    std::string reason;  // the whole line, or its start
  } cases[] = {
      {m_origin->Port(), "upstream TLS: certificate verify failed: self-signed certificate (host 127.0.0.1)"},
      {plain.Port(), "upstream TLS: "},  // not TLS at all
  };
  for (const auto& c : cases) {
    std::string out = CurlTrusting("-w '%{http_code}' " + Https("127.0.0.1", c.port, "/x"));
    EXPECT_EQ(out.rfind(c.reason, 0), 0u) << out;
    EXPECT_TRUE(out.ends_with("(host 127.0.0.1)\n502")) << out;
    auto failed = OfKind(CE_FAILED);
    ASSERT_FALSE(failed.empty());
    EXPECT_EQ(failed.back().data + "\n502", out);
  }
  EXPECT_EQ(OfKind(CE_REQUEST_HEADER).size(), 2u);
  EXPECT_EQ(OfKind(CE_FAILED).size(), 2u);
}

class ProxyTlsInsecureUpstream : public ProxyTlsUntrustedOrigin {
 protected:
  Options ExtraOptions() const override { return {{"intercept-tls", "1"}, {"upstream-insecure", "1"}}; }
};

TEST_F(ProxyTlsInsecureUpstream, OriginsAreNotVerified) {
  EXPECT_EQ(CurlTrusting(Https("127.0.0.1", m_origin->Port(), "/a")), "path /a");
  EXPECT_TRUE(OfKind(CE_FAILED).empty());
}

TEST(ProxyTlsStart, AnAuthorityThatCannotBeOpenedFailsTheStart) {
  std::string file = MakeTempFolder() + "/not-a-folder";
  ASSERT_EQ(Shell("touch " + file + " && echo ok"), "ok\n");
  setenv("XDG_DATA_HOME", file.c_str(), 1);
  SetCaptureOption("listen", "127.0.0.1:0");
  SetCaptureOption("intercept-tls", "1");
  EXPECT_EQ(InitHTTP([](void*, const CAPTURE_EVENT*, void*) { return 1; }, nullptr), -1);
  char message[512];
  EXPECT_EQ(GetCaptureStatus(message, sizeof message), CAPTURE_STATUS_FAILED);
  EXPECT_NE(std::string(message).find(file), std::string::npos) << message;
  CloseHTTP();
  SetCaptureOption("intercept-tls", "0");
  unsetenv("XDG_DATA_HOME");
  std::filesystem::remove_all(std::filesystem::path(file).parent_path());
}

}  // namespace
