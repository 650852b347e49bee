// Interception of CONNECT tunnels in process: curl trusts the authority the
// proxy makes in a temporary folder, origins are CTlsOrigin on loopback.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/x509.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "ProxyFixture.h"
#include "TlsOrigin.h"

namespace {

std::string PathResponse(const std::string& header) {
  return TextResponse("path " + header.substr(4, header.find(' ', 4) - 4));
}

std::string MakeTempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "wl-tls-XXXXXX").string();
  return mkdtemp(pattern.data()) ? pattern : std::string();
}

class ProxyTls : public ProxyEndToEnd {
 protected:
  void SetUp() override {
    m_folder = MakeTempFolder();
    ASSERT_FALSE(m_folder.empty());
    m_origin = std::make_unique<CTlsOrigin>(m_folder, OriginHandler(), OriginSigner(), OriginNames());
    // The authority goes to the temporary folder; the origin is trusted unless a test says otherwise.
    setenv("XDG_DATA_HOME", m_folder.c_str(), 1);
    if (std::string trusted = SystemStore(); !trusted.empty()) setenv("SSL_CERT_FILE", trusted.c_str(), 1);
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
  // What the system store holds for the proxy: the origin's certificate unless a test says otherwise.
  virtual std::string SystemStore() const { return m_origin->CertificatePath(); }
  virtual CTlsOrigin::Signer OriginSigner() const { return CTlsOrigin::Signer::Self; }
  virtual std::string OriginNames() const { return "DNS:localhost,IP:127.0.0.1"; }
  virtual CTlsOrigin::Handler OriginHandler() const { return &PathResponse; }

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
  // HTTP/1.1 only: a client offering h2 has the origin asked first.
  const uint16_t port = m_origin->Port();
  const std::string curl = "--http1.1 -o /dev/null -w '%{http_code}' ";
  EXPECT_EQ(Curl(curl + Https("127.0.0.1", port, "/a")), "000");
  EXPECT_EQ(Curl(curl + Https("localhost", port, "/b")), "000");
  EXPECT_EQ(Curl(curl + Https("127.0.0.1", port, "/c")), "000");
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

// What a TLS client of an intercepted tunnel got: curl sends no SNI of our
// choosing and does not tell whether TLS ended with a close_notify.
struct CTunnelReply {
  std::string leafName;  // the common name of the proxy's leaf
  std::string bytes;     // the response, as far as it came
  bool closeNotify = false;
};

// Reads until the end of the CONNECT's answer, byte by byte so no TLS byte is taken.
bool ReadConnectAnswer(int fd) {
  std::string in;
  char c;
  while (!in.ends_with("\r\n\r\n") && recv(fd, &c, 1, 0) == 1) in += c;
  return in.rfind("HTTP/1.1 200", 0) == 0;
}

CTunnelReply FetchInTunnel(const std::string& proxyPort, const std::string& target, const std::string& sni,
                           const std::string& request) {
  CTunnelReply reply;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(std::stoi(proxyPort)));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval wait{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  const std::string connect = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n";
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());  // the leaf is looked at, not verified
  SSL* ssl = SSL_new(ctx);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      send(fd, connect.data(), connect.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(connect.size()) &&
      ReadConnectAnswer(fd)) {
    SSL_set_fd(ssl, fd);
    if (!sni.empty()) SSL_set_tlsext_host_name(ssl, sni.c_str());
    if (SSL_connect(ssl) == 1 && SSL_write(ssl, request.data(), static_cast<int>(request.size())) > 0) {
      if (X509* leaf = SSL_get0_peer_certificate(ssl)) {
        char name[256] = {};
        X509_NAME_get_text_by_NID(X509_get_subject_name(leaf), NID_commonName, name, sizeof name);
        reply.leafName = name;
      }
      char buf[4096];
      int n;
      while ((n = SSL_read(ssl, buf, sizeof buf)) > 0) reply.bytes.append(buf, static_cast<std::size_t>(n));
      reply.closeNotify = SSL_get_error(ssl, n) == SSL_ERROR_ZERO_RETURN;
    }
  }
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  close(fd);
  return reply;
}

// A body that ends with the origin's connection is whole only when the origin
// ended TLS with a close_notify. Without one the exchange fails, and the
// client gets no close_notify either, so it cannot take the cut body for all.
constexpr const char* kCloseDelimited = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nbody until close";

class ProxyTlsCloseDelimited : public ProxyTls {
 protected:
  CTlsOrigin::Handler OriginHandler() const override {
    return [](const std::string&) { return std::string(kCloseDelimited); };
  }
};

TEST_F(ProxyTlsCloseDelimited, AnOriginThatDropsTcpWithoutCloseNotifyFailsTheExchange) {
  const std::string target = "localhost:" + std::to_string(m_origin->Port());
  const std::string request = "GET /x HTTP/1.1\r\nHost: " + target + "\r\n\r\n";
  struct Case {
    CTlsOrigin::Ending ending;
    bool whole;
  } cases[] = {{CTlsOrigin::Ending::CloseNotify, true}, {CTlsOrigin::Ending::DropTcp, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.whole ? "close_notify" : "dropped TCP");
    m_origin->EndAfterReply(c.ending);
    CTunnelReply reply = FetchInTunnel(m_port, target, "localhost", request);
    EXPECT_EQ(reply.bytes, kCloseDelimited);  // what came is passed on as it came
    EXPECT_EQ(reply.closeNotify, c.whole);
    auto failed = OfKind(CE_FAILED);
    if (c.whole) {
      EXPECT_TRUE(failed.empty());
      EXPECT_EQ(EndMarkers(1).size(), 1u);
    } else {
      ASSERT_EQ(failed.size(), 1u);
      EXPECT_EQ(failed[0].data, "the response may be truncated: the server closed TLS without close_notify");
    }
  }
  EXPECT_EQ(OfKind(CE_RESPONSE_HEADER).size(), 2u);
}

// With SNI ".test", OpenSSL's name check would take any subdomain: the leaf is
// for the CONNECT host, and the origin must prove that name.
class ProxyTlsWrongNameOrigin : public ProxyTls {
 protected:
  std::string OriginNames() const override { return "DNS:wrong.test"; }
};

TEST_F(ProxyTlsWrongNameOrigin, AnSniThatIsNoHostNameDoesNotWidenTheOriginCheck) {
  const std::string target = "localhost:" + std::to_string(m_origin->Port());
  CTunnelReply reply = FetchInTunnel(m_port, target, ".test", "GET /x HTTP/1.1\r\nHost: " + target + "\r\n\r\n");
  EXPECT_EQ(reply.leafName, "localhost");
  EXPECT_EQ(reply.bytes.rfind("HTTP/1.1 502 ", 0), 0u) << reply.bytes;
  auto failed = OfKind(CE_FAILED);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].data, "upstream TLS: certificate verify failed: hostname mismatch (host localhost)");
}

class ProxyTlsUntrustedOrigin : public ProxyTls {
 protected:
  std::string SystemStore() const override { return ""; }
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

// Plain HTTP inside a tunnel (curl -p) is read as plain exchanges: the rows
// a proxy request to the same origin would give, the CONNECT none of its own.
TEST_F(ProxyTls, PlainHttpInsideATunnelIsReadAsPlainExchanges) {
  COriginServer origin([](int fd, const COriginServer::Request& r) { return Reply(fd, PathResponse(r.header)); });
  std::string out = Curl("-p " + Origin(origin, "/a") + " " + Origin(origin, "/b?q=1"));
  EXPECT_EQ(out, "path /apath /b?q=1");

  const std::string authority = "127.0.0.1:" + std::to_string(origin.Port());
  auto requests = OfKind(CE_REQUEST_HEADER);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].text, authority + "/a");
  EXPECT_EQ(requests[1].text, authority + "/b?q=1");
  EXPECT_EQ(requests[0].data, origin.Requests().at(0).header);
  EXPECT_EQ(requests[0].data.rfind("GET /a HTTP/1.1\r\nHost: " + authority + "\r\n", 0), 0u) << requests[0].data;
  EXPECT_EQ(requests[0].id, requests[1].id);  // one tunnel
  auto responses = OfKind(CE_RESPONSE_HEADER);
  ASSERT_EQ(responses.size(), 2u);
  EXPECT_EQ(responses[0].text, "200 OK");
  EXPECT_EQ(Joined(CE_RESPONSE_DATA), out);
  EXPECT_TRUE(OfKind(CE_FAILED).empty());
  EXPECT_EQ(EndMarkers(2).size(), 2u);
  EXPECT_EQ(origin.Connections(), 1);
}

// Neither TLS nor HTTP: the tunnel carries the bytes as they are, whether the
// server speaks first (a banner, to a client that waits for it) or the client.
TEST_F(ProxyTls, OtherProtocolsAreTunnelledWhoeverSpeaksFirst) {
  COriginServer origin(COriginServer::RawHandler([](int fd) {
    COriginServer::Send(fd, "SSH-2.0-Origin\r\n");
    std::string in;
    char buf[256];
    while (!in.ends_with("\r\n")) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      in.append(buf, static_cast<std::size_t>(n));
    }
    COriginServer::Send(fd, "echo " + in);
  }));
  const std::string target = "127.0.0.1:" + std::to_string(origin.Port());
  for (bool serverFirst : {true, false}) {
    {
      CRawClient client(m_port);
      ASSERT_TRUE(client.Connected());
      client.Send("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n");
      EXPECT_EQ(client.ReadUntil("\r\n\r\n"), "HTTP/1.1 200 Connection Established\r\n\r\n");
      // The server's banner comes before the client says anything, or after.
      if (!serverFirst) client.Send("SSH-2.0-Client\r\n");
      EXPECT_EQ(client.ReadUntil("\r\n"), "SSH-2.0-Origin\r\n");
      if (serverFirst) client.Send("SSH-2.0-Client\r\n");
      EXPECT_EQ(client.ReadUntil("\r\n"), "echo SSH-2.0-Client\r\n");
      std::string rest;
      EXPECT_TRUE(client.ReadToClose(rest));
      EXPECT_EQ(rest, "");
    }
    // The tunnel is one row, as without interception.
    auto requests = OfKind(CE_REQUEST_HEADER);
    ASSERT_EQ(requests.size(), serverFirst ? 1u : 2u);
    EXPECT_EQ(requests.back().text, target);
    EXPECT_EQ(OfKind(CE_RESPONSE_HEADER).back().text, "200 Connection Established");
    EXPECT_EQ(EndMarkers(requests.size()).size(), requests.size());
    auto data = OfKind(CE_RESPONSE_DATA);
    ASSERT_FALSE(data.empty());
    EXPECT_EQ(data.back().contentSize, static_cast<int32_t>(std::string("SSH-2.0-Origin\r\necho SSH-2.0-Client\r\n").size()));
  }
  EXPECT_TRUE(OfKind(CE_FAILED).empty());
}

// A relayed tunnel whose origin cannot be reached: our 200 is out, so the
// client sees the connection close, as a direct connection would be refused.
TEST_F(ProxyTls, ARelayedTunnelThatCannotReachItsOriginCloses) {
  uint16_t closedPort;
  {
    COriginServer gone(COriginServer::RawHandler([](int) {}));
    closedPort = gone.Port();
  }
  const std::string target = "127.0.0.1:" + std::to_string(closedPort);
  CRawClient client(m_port);
  client.Send("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n");
  EXPECT_EQ(client.ReadUntil("\r\n\r\n"), "HTTP/1.1 200 Connection Established\r\n\r\n");
  std::string rest;
  EXPECT_TRUE(client.ReadToClose(rest));
  EXPECT_EQ(rest, "");
  auto failed = OfKind(CE_FAILED);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].data.rfind("cannot connect to " + target, 0), 0u) << failed[0].data;
  EXPECT_EQ(OfKind(CE_REQUEST_HEADER).at(0).text, target);
}

// Hosts on the no-intercept list are tunnelled as they are: the client sees
// the origin's own certificate. Other hosts are still read.
class ProxyTlsNoIntercept : public ProxyTls {
 protected:
  Options ExtraOptions() const override { return {{"intercept-tls", "1"}, {"no-intercept", "*.example.test, LocalHost"}}; }
};

TEST_F(ProxyTlsNoIntercept, ListedHostsAreTunnelledUntouched) {
  uint16_t port = m_origin->Port();
  // Trusting the origin's certificate alone.
  EXPECT_EQ(Curl("--cacert " + m_origin->CertificatePath() + " " + Https("localhost", port, "/a")), "path /a");
  EXPECT_EQ(CurlTrusting(Https("127.0.0.1", port, "/b")), "path /b");

  auto requests = OfKind(CE_REQUEST_HEADER);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].text, "localhost:" + std::to_string(port));
  EXPECT_EQ(requests[0].data.rfind("CONNECT localhost:", 0), 0u);
  EXPECT_EQ(requests[1].text, Https("127.0.0.1", port, "/b"));
  auto responses = OfKind(CE_RESPONSE_HEADER);
  ASSERT_EQ(responses.size(), 2u);
  EXPECT_EQ(responses[0].text, "200 Connection Established");
  EXPECT_EQ(responses[1].text, "200 OK");
  EXPECT_EQ(m_origin->ServerNames(), (std::vector<std::string>{"localhost", ""}));
}

// An origin whose authority is neither in the system store nor given.
class ProxyTlsPrivateOrigin : public ProxyTlsUntrustedOrigin {
 protected:
  CTlsOrigin::Signer OriginSigner() const override { return CTlsOrigin::Signer::PrivateAuthority; }
};

TEST_F(ProxyTlsPrivateOrigin, IsA502WithoutItsAuthority) {
  EXPECT_EQ(CurlTrusting("-w '%{http_code}' " + Https("localhost", m_origin->Port(), "/a")),
            "upstream TLS: certificate verify failed: unable to get local issuer certificate (host localhost)\n502");
}

// --upstream-ca: the origin's authority is trusted besides the system store,
// which still vouches for another origin.
class ProxyTlsUpstreamCa : public ProxyTlsPrivateOrigin {
 protected:
  void SetUp() override {
    m_otherFolder = MakeTempFolder();
    m_other = std::make_unique<CTlsOrigin>(m_otherFolder, &PathResponse);
    ProxyTlsPrivateOrigin::SetUp();
  }
  void TearDown() override {
    ProxyTlsPrivateOrigin::TearDown();
    m_other.reset();
    std::filesystem::remove_all(m_otherFolder);
  }
  std::string SystemStore() const override { return m_other->CertificatePath(); }
  Options ExtraOptions() const override {
    return {{"intercept-tls", "1"}, {"upstream-ca", m_origin->CertificatePath()}};
  }

  std::string m_otherFolder;
  std::unique_ptr<CTlsOrigin> m_other;
};

TEST_F(ProxyTlsUpstreamCa, AnOriginOfTheGivenAuthorityVerifies) {
  EXPECT_EQ(CurlTrusting(Https("localhost", m_origin->Port(), "/a")), "path /a");
  EXPECT_EQ(CurlTrusting(Https("localhost", m_other->Port(), "/b")), "path /b");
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

// An authority file that holds no certificate is told at the start, not at
// the first origin.
TEST(ProxyTlsStart, AnUpstreamCaThatCannotBeReadFailsTheStart) {
  std::string folder = MakeTempFolder();
  setenv("XDG_DATA_HOME", folder.c_str(), 1);
  for (std::string file : {folder + "/missing.pem", folder + "/empty.pem"}) {
    Shell("touch " + folder + "/empty.pem");
    SetCaptureOption("listen", "127.0.0.1:0");
    SetCaptureOption("intercept-tls", "1");
    SetCaptureOption("upstream-ca", file.c_str());
    EXPECT_EQ(InitHTTP([](void*, const CAPTURE_EVENT*, void*) { return 1; }, nullptr), -1) << file;
    char message[512];
    EXPECT_EQ(GetCaptureStatus(message, sizeof message), CAPTURE_STATUS_FAILED);
    EXPECT_NE(std::string(message).find("upstream authority " + file), std::string::npos) << message;
    CloseHTTP();
  }
  SetCaptureOption("upstream-ca", "");
  SetCaptureOption("intercept-tls", "0");
  unsetenv("XDG_DATA_HOME");
  std::filesystem::remove_all(folder);
}

}  // namespace
