// The proxy's decisions, fed bytes, completions and clock ticks through a
// made-up wire: no sockets and no sleeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "ClientHelloBytes.h"
#include "tapline/EventExtension.h"
#include "tapline/ProxyEngine.h"

using namespace tapline;
using namespace std::chrono_literals;
using Kind = CProxyAction::Kind;
using ReadEnd = CProxyEngine::ReadEnd;

namespace {

const CProxyEngine::TimePoint t0{std::chrono::hours(1000)};

// An event as a line: "> url", "< status", "> body (counted)", "< body (counted)", "end", "failed: reason".
std::string EventLine(const CAPTURE_EVENT& e) {
  const CAPTURE_EVENT_EX* ex = CurrentEventEx(&e);
  switch (e.nKind) {
    case CE_REQUEST_HEADER: return "> " + std::string(ex->pUrl, ex->nUrlLength);
    case CE_RESPONSE_HEADER: return "< " + std::string(ex->pUrl, ex->nUrlLength);
    case CE_FAILED: return "failed: " + std::string(ex->pText, ex->nTextLength);
  }
  if (ex->nFlags & CAPTURE_EX_EXCHANGE_END) return "end";
  std::string line = e.nKind == CE_REQUEST_DATA ? ">" : "<";
  if (std::string_view block = wirelens::EventBlock(e); !block.empty()) line += " " + std::string(block);
  return line + " (" + std::to_string(ex->nContentSize) + ")";
}

// The connection's side, made up: reads are answered from what each peer has
// sent (or wait for it), writes and connects complete in turn, as an I/O
// loop would deliver them; every action is logged.
class CWire {
 public:
  explicit CWire(bool identityKnown = true, bool intercept = false)
      : m_engine({30s, intercept, &m_noIntercept, [this] { return m_now; }},
                 [this](const CAPTURE_EVENT& e) {
                   events.push_back(EventLine(e));
                   return 1;
                 },
                 7) {
    m_engine.Start(identityKnown);
    Run();
  }

  void ClientSends(std::string bytes) { Send(m_fromClient, m_clientReadWaits, std::move(bytes), false); }
  void ServerSends(std::string bytes) { Send(m_fromServer, m_serverReadWaits, std::move(bytes), true); }
  void ClientCloses() { Close(m_clientReadWaits, [this] { m_engine.ClientReadEnded(ReadEnd::Eof); }); }
  void ServerCloses() { Close(m_serverReadWaits, [this] { m_engine.UpstreamReadEnded(ReadEnd::Eof, ""); }); }
  void Identified() {
    m_engine.Identified({});
    Run();
  }
  // The TLS steps the engine asked for completed (the origin's and the client's, with their ALPN choice).
  void OriginTlsReady(bool h2) {
    m_engine.OriginTlsReady(h2);
    Run();
  }
  void OriginFailed() {
    m_engine.UpstreamFailed("cannot connect");
    Run();
  }
  void ClientTlsReady(bool h2) {
    m_engine.ClientTlsReady("", h2);
    Run();
  }
  // Ticks the clock at every wake up to now + d.
  void Advance(CProxyEngine::Duration d) {
    CProxyEngine::TimePoint until = m_now + d;
    for (auto at = m_engine.NextWake(); at <= until && !m_bClosed; at = m_engine.NextWake()) {
      m_now = at;
      m_engine.Tick();
      Run();
    }
    m_now = until;
  }
  // When the connection closed, from the start; max() when it did not.
  CProxyEngine::Duration ClosedAt() const { return m_bClosed ? m_closedAt - t0 : CProxyEngine::Duration::max(); }
  bool Logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }

  std::vector<std::string> events, log;
  std::string toClient, toServer;

 private:
  using Input = std::function<void()>;

  void Send(std::deque<std::string>& queue, bool& waits, std::string bytes, bool server) {
    queue.push_back(std::move(bytes));
    if (waits) {
      waits = false;
      Deliver(server);
    }
    Run();
  }
  void Close(bool& waits, Input input) {
    if (waits) {
      waits = false;
      m_ready.push_back(std::move(input));
    } else {
      m_closing.push_back(std::move(input));
    }
    Run();
  }
  // The next bytes a peer sent, into the buffer the engine reads from (after
  // what it asked to keep).
  void Deliver(bool server) {
    m_ready.push_back([this, server] {
      std::deque<std::string>& queue = server ? m_fromServer : m_fromClient;
      std::string& buf = server ? m_serverBuf : m_clientBuf;
      buf = (server ? "" : m_keep) + queue.front();
      queue.pop_front();
      if (server) m_engine.UpstreamRead(buf);
      else m_engine.ClientRead(buf);
    });
  }
  void Read(bool server) {
    bool& waits = server ? m_serverReadWaits : m_clientReadWaits;
    if (!(server ? m_fromServer : m_fromClient).empty()) return Deliver(server);
    if (!server && !m_closing.empty()) {
      m_ready.push_back(m_closing.front());
      m_closing.pop_front();
      return;
    }
    waits = true;
  }

  void Execute(const CProxyAction& a) {
    std::string host = std::string(a.host) + ":" + std::to_string(a.port);
    switch (a.kind) {
      case Kind::ReadClient:
        m_keep = std::string(a.bytes);
        log.push_back("read client");
        return Read(false);
      case Kind::ReadUpstream: log.push_back("read server"); return Read(true);
      case Kind::WriteClient:
        toClient += std::string(a.bytes) + std::string(a.more);
        log.push_back("write client " + std::to_string(a.bytes.size() + a.more.size()));
        m_ready.push_back([this] { m_engine.ClientWritten(""); });
        return;
      case Kind::WriteUpstream:
        toServer += a.bytes;
        log.push_back("write server " + std::to_string(a.bytes.size()));
        m_ready.push_back([this] { m_engine.UpstreamWritten(""); });
        return;
      case Kind::OpenUpstream:
        log.push_back((a.reuse ? "reuse " : "open ") + host);
        if (a.reuse) return m_engine.UpstreamReused();
        m_fromServer.clear();
        m_ready.push_back([this] { m_engine.UpstreamConnected(); });
        return;
      case Kind::StartClientTls: log.push_back(a.h2 ? "client tls, h2 allowed" : "client tls"); return;
      case Kind::StartOriginTls: log.push_back("origin tls " + std::string(a.host) + (a.h2 ? ", h2 offered" : "")); return;
      case Kind::RelayHttp2: log.push_back("relay h2 " + host); return;
      case Kind::CancelClientRead:
        log.push_back("cancel client read");
        if (m_clientReadWaits) {
          m_clientReadWaits = false;
          m_ready.push_back([this] { m_engine.ClientReadEnded(ReadEnd::Aborted); });
        }
        return;
      case Kind::ShutdownClient: log.push_back("fin client"); return;
      case Kind::ShutdownUpstream: log.push_back("fin server"); return;
      case Kind::EndClientTls: log.push_back("close_notify client"); return;
      case Kind::CloseUpstream: log.push_back("close server"); return;
      case Kind::Close:
        log.push_back("close");
        m_bClosed = true;
        m_closedAt = m_now;
        return;
    }
  }
  // Carries out the actions, then delivers completions one at a time.
  void Run() {
    for (;;) {
      CProxyAction a;
      while (m_engine.NextAction(a)) Execute(a);
      if (m_ready.empty() || m_bClosed) return;
      Input next = std::move(m_ready.front());
      m_ready.pop_front();
      next();
    }
  }

  CProxyEngine::TimePoint m_now = t0;
  CHostPatterns m_noIntercept;
  CProxyEngine m_engine;
  std::deque<Input> m_ready, m_closing;
  std::deque<std::string> m_fromClient, m_fromServer;
  std::string m_clientBuf, m_serverBuf, m_keep;
  bool m_clientReadWaits = false, m_serverReadWaits = false;
  bool m_bClosed = false;
  CProxyEngine::TimePoint m_closedAt{};
};

const std::string kGetA = "GET http://example.com/a HTTP/1.1\r\nHost: example.com\r\n\r\n";
const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi";

}  // namespace

// Two exchanges on one client connection share the upstream; a response read
// with its body goes to the client in one write.
TEST(ProxyEngineTest, KeepAliveReusesTheUpstream) {
  CWire w;
  w.ClientSends(kGetA);
  w.ServerSends(kOk);
  w.ClientSends("GET http://example.com/b HTTP/1.1\r\nHost: example.com\r\n\r\n");
  w.ServerSends("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nbye");

  EXPECT_EQ(w.toServer,
            "GET /a HTTP/1.1\r\nHost: example.com\r\n\r\nGET /b HTTP/1.1\r\nHost: example.com\r\n\r\n");
  EXPECT_EQ(w.toClient, kOk + "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nbye");
  EXPECT_TRUE(w.Logged("open example.com:80"));
  EXPECT_TRUE(w.Logged("reuse example.com:80"));
  EXPECT_TRUE(w.Logged("write client " + std::to_string(kOk.size())));
  EXPECT_EQ(w.log.back(), "read client");
  EXPECT_EQ(std::count(w.log.begin(), w.log.end(), "close server"), 1);  // before the first connect
  std::vector<std::string> expected = {"> example.com/a", "< 200 OK", "< hi (2)",  "end",
                                       "> example.com/b", "< 200 OK", "< bye (3)", "end"};
  EXPECT_EQ(w.events, expected);
}

// How one response travels, by request and answer.
TEST(ProxyEngineTest, ResponseShapes) {
  const std::string post10 = "POST http://h/u HTTP/1.0\r\nContent-Length: 2\r\nExpect: 100-continue\r\n\r\nab";
  const std::string post11 = "POST http://h/u HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\nExpect: 100-continue\r\n\r\nab";
  const std::string cont = "HTTP/1.1 100 Continue\r\n\r\n";
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n";
  struct Case {
    const char* name;
    std::string request, response, toClient;
    std::vector<std::string> events;
    std::string last;  // the last action
  };
  const Case cases[] = {
      {"HEAD: the header alone ends it", "HEAD http://h/ HTTP/1.1\r\nHost: h\r\n\r\n", head, head,
       {"> h/", "< 200 OK", "end"}, "read client"},
      {"100 Continue is passed on before the final answer", post11, cont + kOk, cont + kOk,
       {"> h/u", "> ab (2)", "< 200 OK", "< hi (2)", "end"}, "read client"},
      {"an HTTP/1.0 client gets no interim answer", post10, cont + kOk, kOk,
       {"> h/u", "> ab (2)", "< 200 OK", "< hi (2)", "end"}, "close"},
      {"Connection: close from the server closes the client",
       "GET http://h/ HTTP/1.1\r\nHost: h\r\n\r\n",
       "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nhi",
       "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nhi",
       {"> h/", "< 200 OK", "< hi (2)", "end"}, "close"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CWire w;
    w.ClientSends(c.request);
    w.ServerSends(c.response);
    EXPECT_EQ(w.toClient, c.toClient);
    EXPECT_EQ(w.events, c.events);
    EXPECT_EQ(w.log.back(), c.last);
  }
}

// A server that answers inside the upload gets no more of it; the client gets
// the answer, then a FIN, and what it still sends is read and dropped.
TEST(ProxyEngineTest, EarlyAnswerStopsTheUpload) {
  CWire w;
  w.ClientSends("POST http://h/up HTTP/1.1\r\nHost: h\r\nContent-Length: 10\r\n\r\nabc");
  const std::string tooLarge = "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\n\r\n";
  w.ServerSends(tooLarge);
  w.ClientSends("defg");
  std::string sent = w.toServer;
  EXPECT_EQ(sent.substr(sent.size() - 3), "abc");
  EXPECT_EQ(w.toClient, tooLarge);
  EXPECT_TRUE(w.Logged("close server"));
  EXPECT_TRUE(w.Logged("fin client"));
  EXPECT_EQ(w.log.back(), "read client");
  std::vector<std::string> expected = {"> h/up", "> abc (3)", "< 413 Payload Too Large", "end"};
  EXPECT_EQ(w.events, expected);
  w.ClientCloses();
  EXPECT_EQ(w.log.back(), "close");
}

// CONNECT: our 200, then bytes relayed both ways and counted, not stored; each
// side's close is passed on and the tunnel ends with the second.
TEST(ProxyEngineTest, ConnectBecomesATunnel) {
  CWire w;
  w.ClientSends("CONNECT example.com:443 HTTP/1.1\r\nHost: example.com:443\r\n\r\n");
  EXPECT_TRUE(w.Logged("open example.com:443"));
  EXPECT_EQ(w.toClient, "HTTP/1.1 200 Connection Established\r\n\r\n");
  w.ClientSends("hello");
  w.ServerSends("world!");
  EXPECT_EQ(w.toServer, "hello");
  EXPECT_EQ(w.toClient, "HTTP/1.1 200 Connection Established\r\n\r\nworld!");
  w.ClientCloses();
  EXPECT_EQ(w.log.back(), "fin server");
  w.ServerCloses();
  EXPECT_EQ(w.log.back(), "close");
  std::vector<std::string> expected = {"> example.com:443", "< 200 Connection Established", "> (5)", "< (6)", "end"};
  EXPECT_EQ(w.events, expected);
}

// A request the proxy cannot read or send on gets a 400 of its own, before any
// exchange opens; the connection lingers until the client closes.
TEST(ProxyEngineTest, UnusableRequestGets400) {
  const std::string requests[] = {"NOT A REQUEST\r\n\r\n", "GET /relative HTTP/1.1\r\nHost: h\r\n\r\n",
                                  "GET ftp://h/ HTTP/1.1\r\nHost: h\r\n\r\n"};
  for (const std::string& request : requests) {
    SCOPED_TRACE(request);
    CWire w;
    w.ClientSends(request);
    EXPECT_EQ(w.toClient.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << w.toClient;
    EXPECT_TRUE(w.Logged("fin client"));
    EXPECT_FALSE(w.Logged("open h:80"));
    EXPECT_TRUE(w.events.empty());
    w.ClientCloses();
    EXPECT_EQ(w.log.back(), "close");
  }
}

// The clock's answers: what closes a connection, and when.
TEST(ProxyEngineTest, TimeLimits) {
  struct Case {
    const char* name;
    std::function<void(CWire&)> setUp;
    CProxyEngine::Duration closedFrom, closedBy;
    std::string failure;  // the exchange's failure, if one was open
  };
  const Case cases[] = {
      {"a header that never completes", [](CWire& w) { w.ClientSends("GET http://h/ HTT"); }, 30s, 30s, ""},
      {"a server that never answers",
       [](CWire& w) { w.ClientSends("GET http://h/ HTTP/1.1\r\nHost: h\r\n\r\n"); }, 2min + 5s, 2min + 15s,
       "timed out: no data for 2 minutes"},
      {"an idle kept-alive client",
       [](CWire& w) {
         w.ClientSends(kGetA);
         w.ServerSends(kOk);
       },
       2min, 2min + 10s, ""},
      {"lingering after our reply", [](CWire& w) { w.ClientSends("NOT A REQUEST\r\n\r\n"); }, 5s, 5s, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CWire w;
    c.setUp(w);
    w.Advance(1h);
    EXPECT_GE(w.ClosedAt(), c.closedFrom);
    EXPECT_LE(w.ClosedAt(), c.closedBy);
    bool failed = !w.events.empty() && w.events.back() == "failed: " + c.failure;
    EXPECT_EQ(failed, !c.failure.empty());
  }
}

// A server silent for 2 minutes fails the exchange with a 502 of our own; the
// client, told, is let go after the linger time.
TEST(ProxyEngineTest, WatchdogRepliesWith502) {
  CWire w;
  w.ClientSends("GET http://h/ HTTP/1.1\r\nHost: h\r\n\r\n");
  w.Advance(2min + 10s);
  EXPECT_EQ(w.toClient.rfind("HTTP/1.1 502 Bad Gateway\r\n", 0), 0u) << w.toClient;
  EXPECT_NE(w.toClient.find("timed out: no data for 2 minutes"), std::string::npos);
  EXPECT_TRUE(w.Logged("close server"));
  EXPECT_EQ(w.ClosedAt(), CProxyEngine::Duration::max());
  w.Advance(5s);
  EXPECT_EQ(w.ClosedAt(), 2min + 15s);
}

// The first request waits for the client's user and program; its exchange
// opens once they are known.
TEST(ProxyEngineTest, RequestWaitsForTheIdentity) {
  CWire w(false);
  w.ClientSends(kGetA);
  EXPECT_TRUE(w.events.empty());
  EXPECT_FALSE(w.Logged("open example.com:80"));
  w.Identified();
  EXPECT_TRUE(w.Logged("open example.com:80"));
  EXPECT_EQ(w.events, std::vector<std::string>{"> example.com/a"});
}

// An intercepted CONNECT is answered at once; the client's first bytes (or its
// silence) decide whether its requests are read, its TLS taken, or its bytes
// relayed untouched.
TEST(ProxyEngineTest, InterceptedTunnelByFirstBytes) {
  const std::string connect = "CONNECT example.com:443 HTTP/1.1\r\nHost: example.com:443\r\n\r\n";
  const std::string answer = "HTTP/1.1 200 Connection Established\r\n\r\n";
  struct Case {
    const char* name;
    std::vector<std::string> first;  // the client's reads after the CONNECT
    std::string action;              // what the engine did with them
    std::string toServer;            // what went on
  };
  const Case cases[] = {
      {"a TLS client hello", {ClientHelloBytes("example.com", {"http/1.1"})}, "client tls", ""},
      {"a TLS client hello over two reads",
       {ClientHelloBytes("example.com", {}).substr(0, 20), ClientHelloBytes("example.com", {}).substr(20)},
       "client tls",
       ""},
      {"a request line over two reads",
       {"GE", "T /x HTTP/1.1\r\nHost: example.com\r\n\r\n"},
       "open example.com:443",
       "GET /x HTTP/1.1\r\nHost: example.com\r\n\r\n"},
      {"another protocol", {"SSH-2.0-x\r\n"}, "open example.com:443", "SSH-2.0-x\r\n"},
      {"the HTTP/2 preface over two reads", {"PRI * HTTP/2.0\r\n", "\r\nSM\r\n\r\n"}, "relay h2 example.com:443", ""},
      {"a preface cut short", {"PRI * HTTP/2.0\r\n", "\r\nXY"}, "open example.com:443",
       "PRI * HTTP/2.0\r\n\r\nXY"},
      {"a client that waits for the server", {}, "open example.com:443", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CWire w(true, true);
    w.ClientSends(connect);
    EXPECT_EQ(w.toClient, answer);
    EXPECT_FALSE(w.Logged("open example.com:443"));
    for (const std::string& bytes : c.first) w.ClientSends(bytes);
    if (c.first.empty()) {
      w.Advance(1s);
      EXPECT_TRUE(w.Logged("cancel client read"));
    }
    EXPECT_TRUE(w.Logged(c.action)) << testing::PrintToString(w.log);
    EXPECT_EQ(w.toServer, c.toServer);
    EXPECT_EQ(w.toClient, answer);  // no second answer to the CONNECT
  }
}

// A client offering h2 waits while the origin is asked first (h2 offered):
// both on h2 hand the connection to the relay; otherwise the upstream already
// open serves the first request, unless it chose h2 and the client did not.
TEST(ProxyEngineTest, ClientOfferingH2MeetsTheOriginFirst) {
  const std::string connect = "CONNECT example.com:443 HTTP/1.1\r\nHost: example.com:443\r\n\r\n";
  const std::string get = "GET /x HTTP/1.1\r\nHost: example.com\r\n\r\n";
  struct Case {
    const char* name;
    bool originFails, originH2, clientH2;
    const char* clientTls;  // how the client's TLS was started
    bool relayed;
    int opens;  // upstream connections opened, the first request's included
  };
  const Case cases[] = {
      {"both choose h2", false, true, true, "client tls, h2 allowed", true, 1},
      {"the origin chooses http/1.1", false, false, false, "client tls", false, 1},
      {"the origin chooses h2, the client http/1.1", false, true, false, "client tls, h2 allowed", false, 2},
      {"the origin cannot be reached", true, false, false, "client tls", false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CWire w(true, true);
    w.ClientSends(connect);
    w.ClientSends(ClientHelloBytes("example.com", {"h2", "http/1.1"}));
    EXPECT_TRUE(w.Logged("origin tls example.com, h2 offered"));
    EXPECT_FALSE(w.Logged("client tls")) << "the client waits for the origin";
    if (c.originFails) w.OriginFailed();
    else w.OriginTlsReady(c.originH2);
    EXPECT_TRUE(w.Logged(c.clientTls));
    w.ClientTlsReady(c.clientH2);
    EXPECT_EQ(w.Logged("relay h2 example.com:443"), c.relayed);
    if (c.relayed) continue;
    w.ClientSends(get);
    EXPECT_EQ(std::count(w.log.begin(), w.log.end(), "open example.com:443"), c.opens);
    if (c.opens == 1) EXPECT_EQ(w.toServer, get) << "sent on the upstream opened ahead, unchecked";
  }
}

// A client that offers only HTTP/1.1 is never offered h2 on either side; the
// relay waits for the client's identity as an exchange would.
TEST(ProxyEngineTest, H2OnlyWhereTheClientOffersIt) {
  {
    CWire w(true, true);
    w.ClientSends("CONNECT example.com:443 HTTP/1.1\r\n\r\n");
    w.ClientSends(ClientHelloBytes("example.com", {"http/1.1"}));
    EXPECT_TRUE(w.Logged("client tls"));
    EXPECT_FALSE(w.Logged("open example.com:443"));
  }
  CWire w(false, true);
  w.ClientSends("CONNECT example.com:443 HTTP/1.1\r\n\r\n");
  w.ClientSends(ClientHelloBytes("example.com", {"h2"}));
  w.OriginTlsReady(true);
  w.ClientTlsReady(true);
  EXPECT_FALSE(w.Logged("relay h2 example.com:443"));
  w.Identified();
  EXPECT_TRUE(w.Logged("relay h2 example.com:443"));
}
