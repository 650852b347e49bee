// HTTP/2 load client: N TLS connections (ALPN h2), straight to the origin or
// through a proxy's CONNECT, each keeping S GET streams in flight for a fixed
// time. Prints completed requests per second and the p50/p99 latency of a
// request (from its HEADERS leaving the client to its stream closing), and
// the client's own CPU seconds, to tell when the client was the limit.
//   h2_load --target HOST:PORT --ca FILE [--proxy HOST:PORT] [--path /1k.bin]
//           [--connections 50] [--streams 10] [--duration 10]
// The origin's certificate (the proxy's leaf when it intercepts) is verified
// against FILE and HOST, so a proxy that does not really intercept fails.
#include <asio.hpp>
#include <asio/ssl.hpp>
#include <nghttp2/nghttp2.h>
#include <openssl/x509v3.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "../lib/LoadRun.h"

namespace {

using loadrun::SplitHostPort;
using asio::awaitable;
using asio::use_awaitable;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

struct Options {
  // path defaults to "/"; host, port and caFile must come from the command line.
  std::string host, port, proxyHost, proxyPort, caFile, path = "/";
  int connections = 50;
  int streams = 10;
  int duration = 10;
};

struct Stats {
  uint64_t requests = 0, errors = 0, bodyBytes = 0;
  // One entry per completed request, in milliseconds, for the percentiles.
  std::vector<double> latencyMs;
};

bool ParseOptions(int argc, char** argv, Options& o) {
  // Arguments are read in flag-value pairs; the argc % 2 check below rejects a flag left without a
  // value.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string_view a = argv[i];
    const char* next = argv[i + 1];
    // If SplitHostPort fails, the flag falls through to the else chain and parsing returns false.
    if (a == "--target" && SplitHostPort(next, o.host, o.port)) continue;
    if (a == "--proxy" && SplitHostPort(next, o.proxyHost, o.proxyPort)) continue;
    if (a == "--ca") o.caFile = next;
    else if (a == "--path") o.path = next;
    else if (a == "--connections") o.connections = std::atoi(next);
    else if (a == "--streams") o.streams = std::atoi(next);
    else if (a == "--duration") o.duration = std::atoi(next);
    else return false;
  }
  return argc % 2 == 1 && !o.host.empty() && !o.caFile.empty() && o.connections > 0 && o.streams > 0 &&
         o.duration > 0;
}

// One HTTP/2 session over bytes: requests go out through Take(), the peer's
// bytes come in through Feed(). A stream that closes starts the next one
// until the deadline.
class H2Client {
 public:
  H2Client(const Options& o, Clock::time_point deadline, Stats& stats)
      : options_(o), authority_(o.host + ":" + o.port), deadline_(deadline), stats_(stats) {
    nghttp2_session_callbacks* cb;
    nghttp2_session_callbacks_new(&cb);
    nghttp2_session_callbacks_set_on_header_callback(cb, OnHeader);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(cb, OnData);
    nghttp2_session_callbacks_set_on_stream_close_callback(cb, OnClose);
    // The session gets this object as user data, which the static callbacks cast back; it keeps
    // its own copy of the callbacks, so cb is freed right away.
    nghttp2_session_client_new(&session_, cb, this);
    nghttp2_session_callbacks_del(cb);
    // SETTINGS and the first S requests are only queued here; Take() produces their bytes.
    nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, nullptr, 0);
    for (int i = 0; i < o.streams; ++i) Submit();
  }
  ~H2Client() { nghttp2_session_del(session_); }
  H2Client(const H2Client&) = delete;
  H2Client& operator=(const H2Client&) = delete;

  void Feed(const char* data, std::size_t n) {
    // A negative result is an nghttp2 error code and ends this connection's session through the
    // exception.
    auto used = nghttp2_session_mem_recv(session_, reinterpret_cast<const uint8_t*>(data), n);
    if (used < 0) throw std::runtime_error(nghttp2_strerror(static_cast<int>(used)));
  }

  // The bytes the session wants sent now.
  std::string Take() {
    std::string out;
    const uint8_t* chunk;
    ssize_t n;
    while ((n = nghttp2_session_mem_send(session_, &chunk)) > 0) out.append(reinterpret_cast<const char*>(chunk), n);
    if (n < 0) throw std::runtime_error(nghttp2_strerror(static_cast<int>(n)));
    return out;
  }

  // True only after the deadline, once every open stream has closed, since streams that close late
  // start no replacement.
  bool Done() const { return started_.empty() && Clock::now() >= deadline_; }

 private:
  void Submit() {
    // Header values point at these literals and at members that outlive the call; with
    // NV_FLAG_NONE, nghttp2 copies names and values when the request is submitted.
    std::string_view method = "GET", scheme = "https";
    nghttp2_nv headers[] = {Header(":method", method), Header(":scheme", scheme), Header(":authority", authority_),
                            Header(":path", options_.path)};
    int32_t id = nghttp2_submit_request(session_, nullptr, headers, 4, nullptr, nullptr);
    if (id < 0) throw std::runtime_error(nghttp2_strerror(id));
    // Records the start time and ok = false under the new stream id; OnHeader and OnClose look the
    // stream up here.
    started_[id] = {Clock::now(), false};
  }

  static nghttp2_nv Header(std::string_view name, std::string_view value) {
    return {reinterpret_cast<uint8_t*>(const_cast<char*>(name.data())),
            reinterpret_cast<uint8_t*>(const_cast<char*>(value.data())), name.size(), value.size(),
            NGHTTP2_NV_FLAG_NONE};
  }

  static int OnHeader(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name, size_t namelen,
                      const uint8_t* value, size_t valuelen, uint8_t, void* self) {
    auto* c = static_cast<H2Client*>(self);
    // Only :status is looked at, and ok becomes true only for exactly "200".
    if (std::string_view(reinterpret_cast<const char*>(name), namelen) == ":status") {
      auto it = c->started_.find(frame->hd.stream_id);
      if (it != c->started_.end())
        it->second.ok = std::string_view(reinterpret_cast<const char*>(value), valuelen) == "200";
    }
    return 0;
  }

  static int OnData(nghttp2_session*, uint8_t, int32_t, const uint8_t*, size_t len, void* self) {
    auto* c = static_cast<H2Client*>(self);
    // Body bytes are counted only before the deadline, matching the requests that are counted.
    if (Clock::now() < c->deadline_) c->stats_.bodyBytes += len;
    return 0;
  }

  static int OnClose(nghttp2_session*, int32_t id, uint32_t error, void* self) {
    auto* c = static_cast<H2Client*>(self);
    auto it = c->started_.find(id);
    if (it == c->started_.end()) return 0;
    Clock::time_point now = Clock::now();
    // A request succeeds only when its stream closed with NO_ERROR and its status was 200.
    bool ok = error == NGHTTP2_NO_ERROR && it->second.ok;
    // Streams closing after the deadline are neither counted as successes nor as errors.
    if (now < c->deadline_) {
      if (ok) {
        ++c->stats_.requests;
        c->stats_.latencyMs.push_back(std::chrono::duration<double, std::milli>(now - it->second.at).count());
      } else {
        ++c->stats_.errors;
      }
    }
    c->started_.erase(it);
    // Each stream that closes before the deadline is replaced, so S requests stay in flight.
    if (now < c->deadline_) c->Submit();
    return 0;
  }

  struct Stream {
    Clock::time_point at;
    bool ok;
  };
  const Options& options_;
  std::string authority_;
  Clock::time_point deadline_;
  Stats& stats_;
  nghttp2_session* session_ = nullptr;
  std::unordered_map<int32_t, Stream> started_;
};

awaitable<void> Tunnel(tcp::socket& socket, const std::string& authority) {
  std::string connect = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n";
  co_await asio::async_write(socket, asio::buffer(connect), use_awaitable);
  // Read byte by byte up to the blank line: nothing of the TLS stream after it is taken.
  std::string reply;
  char c;
  // The loop stops at the first CRLFCRLF; reading one byte at a time leaves the TLS bytes after it
  // in the socket.
  while (reply.size() < 4 || reply.compare(reply.size() - 4, 4, "\r\n\r\n") != 0) {
    co_await asio::async_read(socket, asio::buffer(&c, 1), use_awaitable);
    reply += c;
  }
  // Only an HTTP/1.1 status line with code 200 opens the tunnel.
  if (reply.compare(0, 9, "HTTP/1.1 ") != 0 || reply.compare(9, 3, "200") != 0)
    throw std::runtime_error("CONNECT refused");
}

void ExpectPeer(SSL* ssl, const std::string& host) {
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  // A host that parses as an IP address is checked against the certificate's IP entries, any other
  // host against its names; SNI carries the host either way.
  if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0);
  SSL_set_tlsext_host_name(ssl, host.c_str());
}

awaitable<void> Session(const Options& o, asio::ssl::context& ctx, const tcp::endpoint& to, Clock::time_point deadline,
                        Stats& stats) {
  tcp::socket socket(co_await asio::this_coro::executor);
  co_await socket.async_connect(to, use_awaitable);
  socket.set_option(tcp::no_delay(true));
  // Through a proxy, the CONNECT tunnel to the target is set up before TLS starts on the same
  // socket.
  if (!o.proxyHost.empty()) co_await Tunnel(socket, o.host + ":" + o.port);
  asio::ssl::stream<tcp::socket&> tls(socket, ctx);
  ExpectPeer(tls.native_handle(), o.host);
  co_await tls.async_handshake(asio::ssl::stream_base::client, use_awaitable);
  const unsigned char* proto;
  unsigned int protoLen;
  // With no ALPN result, protoLen is 0, the comparison with "h2" fails and the session throws.
  SSL_get0_alpn_selected(tls.native_handle(), &proto, &protoLen);
  if (std::string_view(reinterpret_cast<const char*>(proto), protoLen) != "h2")
    throw std::runtime_error("the server did not choose h2");

  H2Client client(o, deadline, stats);
  char chunk[16384];
  // Requests only start in answer to the peer's bytes, so sending all that is
  // due and then reading keeps the session moving.
  for (;;) {
    std::string out = client.Take();
    if (!out.empty()) co_await asio::async_write(tls, asio::buffer(out), use_awaitable);
    // Done is checked after writing, so the last frames queued still go out before the session
    // ends.
    if (client.Done()) co_return;
    // Blocks until the peer sends; with streams in flight, their replies keep the loop turning.
    std::size_t n = co_await tls.async_read_some(asio::buffer(chunk), use_awaitable);
    client.Feed(chunk, n);
  }
}

awaitable<void> Client(const Options& o, asio::ssl::context& ctx, tcp::endpoint to, Clock::time_point deadline,
                       Stats& stats) {
  // A failed session is replaced by a new connection until the deadline; failures before it count
  // as errors, and only the first three are printed.
  while (Clock::now() < deadline) {
    try {
      co_await Session(o, ctx, to, deadline, stats);
    } catch (const std::exception& e) {
      if (Clock::now() < deadline) {
        ++stats.errors;
        if (stats.errors <= 3) std::fprintf(stderr, "h2_load: %s\n", e.what());
      }
    }
  }
}

double CpuSeconds() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  // User plus system CPU time of the whole process.
  return seconds(r.ru_utime) + seconds(r.ru_stime);
}

double Percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  // Index p * size, capped at the last element. For example, with 200 samples, p = 0.99 gives
  // index 198 and p = 0.5 gives index 100.
  std::size_t at = std::min(v.size() - 1, static_cast<std::size_t>(p * v.size()));
  // nth_element puts the element of that rank at the index without sorting the whole vector.
  std::nth_element(v.begin(), v.begin() + at, v.end());
  return v[at];
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: h2_load --target HOST:PORT --ca FILE [--proxy HOST:PORT] [--path P] [--connections N] "
                 "[--streams S] [--duration SECONDS]\n");
    return 2;
  }
  asio::io_context io(1);
  asio::ssl::context ctx(asio::ssl::context::tls_client);
  ctx.set_verify_mode(asio::ssl::verify_peer);
  ctx.load_verify_file(o.caFile);
  // ALPN wire format: a length byte of 2 followed by the protocol id.
  static const unsigned char kAlpn[] = {2, 'h', '2'};
  SSL_CTX_set_alpn_protos(ctx.native_handle(), kAlpn, sizeof kAlpn);
  // The first hop is the proxy when one is given, otherwise the target itself.
  const tcp::endpoint to = loadrun::FirstHop(io, o.host, o.port, o.proxyHost, o.proxyPort);
  Stats stats;
  const double seconds = loadrun::RunClients(io, o.connections, o.duration, [&](Clock::time_point deadline) {
    return Client(o, ctx, to, deadline, stats);
  });
  double p50 = Percentile(stats.latencyMs, 0.50), p99 = Percentile(stats.latencyMs, 0.99);
  std::printf(
      "requests %llu errors %llu seconds %.1f requests/s %.1f p50_ms %.2f p99_ms %.2f body_bytes %llu cpu_s %.2f\n",
      static_cast<unsigned long long>(stats.requests), static_cast<unsigned long long>(stats.errors), seconds,
      stats.requests / seconds, p50, p99, static_cast<unsigned long long>(stats.bodyBytes), CpuSeconds());
  // Exit status 1 when no request succeeded.
  return stats.requests > 0 ? 0 : 1;
}
