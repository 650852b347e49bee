// HTTPS load client: N connections send GET requests one after another for a
// fixed time, straight to the origin or through a proxy's CONNECT, and the
// completed requests per second are printed. With --new-connections each
// connection carries one request (a full handshake each), so the figure is
// handshakes per second.
//   tls_load --target HOST:PORT [--proxy HOST:PORT] [--path /1k.bin]
//            [--connections 50] [--duration 10] [--new-connections]
// Certificates are not checked: the client measures, the proxy verifies.
#include <asio.hpp>
#include <asio/ssl.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <strings.h>

#include "../lib/LoadRun.h"

namespace {

using loadrun::SplitHostPort;
using asio::awaitable;
using asio::use_awaitable;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// The run's settings, filled by ParseOptions; an empty proxyHost means connections go straight to
// the target.
struct Options {
  std::string host, port, proxyHost, proxyPort, path = "/";
  int connections = 50;
  int duration = 10;
  bool fresh = false;
};

// Shared by every connection's coroutines; they all run on the one thread that calls io.run(), so
// plain counters are enough.
struct Stats {
  uint64_t requests = 0, errors = 0;
};

// Every option except --new-connections consumes the next argument; a --target or --proxy value
// without a colon misses every branch and fails the parse.
bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    if (a == "--new-connections") {
      o.fresh = true;
      continue;
    }
    // An option that needs a value but comes last makes the whole parse fail.
    if (!next) return false;
    ++i;
    if (a == "--target" && SplitHostPort(next, o.host, o.port)) continue;
    if (a == "--proxy" && SplitHostPort(next, o.proxyHost, o.proxyPort)) continue;
    if (a == "--path") o.path = next;
    else if (a == "--connections") o.connections = std::atoi(next);
    else if (a == "--duration") o.duration = std::atoi(next);
    else return false;
  }
  // The proxy is optional; a non-numeric count or duration becomes 0 through atoi and is rejected
  // here.
  return !o.host.empty() && o.connections > 0 && o.duration > 0;
}

template <class Stream>
awaitable<void> ReadMore(Stream& s, std::string& buf) {
  char chunk[16384];
  std::size_t n = co_await s.async_read_some(asio::buffer(chunk), use_awaitable);
  buf.append(chunk, n);
}

template <class Stream>
awaitable<std::string> ReadHeader(Stream& s, std::string& buf) {
  // buf may already hold bytes left over from an earlier read, so the search starts on those
  // before reading more.
  std::size_t end;
  while ((end = buf.find("\r\n\r\n")) == std::string::npos) co_await ReadMore(s, buf);
  // The header keeps its blank line; whatever follows it stays in buf as the start of the body.
  std::string header = buf.substr(0, end + 4);
  buf.erase(0, end + 4);
  co_return header;
}

std::size_t ContentLength(const std::string& header) {
  // Only text just after a newline is tested, so the status line is skipped; e.g. "Content-Length:
  // 1024" gives 1024, because strtoull skips the space.
  for (std::size_t at = header.find('\n'); at != std::string::npos; at = header.find('\n', at + 1)) {
    if (strncasecmp(header.c_str() + at + 1, "content-length:", 15) == 0)
      return std::strtoull(header.c_str() + at + 16, nullptr, 10);
  }
  // Without the header the body counts as empty.
  return 0;
}

// One response with a Content-Length body (all the bench's origin sends).
template <class Stream>
awaitable<void> ReadResponse(Stream& s, std::string& buf) {
  std::string header = co_await ReadHeader(s, buf);
  // Any other status throws, and Client counts it as an error.
  if (header.compare(0, 12, "HTTP/1.1 200") != 0) throw std::runtime_error("status " + header.substr(0, 12));
  std::size_t length = ContentLength(header);
  while (buf.size() < length) co_await ReadMore(s, buf);
  // Drops just this body, leaving any later bytes for the next response.
  buf.erase(0, length);
}

awaitable<void> Session(const Options& o, asio::ssl::context& ctx, const tcp::endpoint& to, Clock::time_point deadline,
                        Stats& stats) {
  tcp::socket socket(co_await asio::this_coro::executor);
  co_await socket.async_connect(to, use_awaitable);
  // Sends each small request at once instead of holding it back to batch it.
  socket.set_option(tcp::no_delay(true));
  std::string buf;
  // Used both as the CONNECT target and as the Host header inside the tunnel.
  std::string authority = o.host + ":" + o.port;
  if (!o.proxyHost.empty()) {
    std::string connect = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n";
    co_await asio::async_write(socket, asio::buffer(connect), use_awaitable);
    std::string reply = co_await ReadHeader(socket, buf);
    // Any reply header containing " 200 " opens the tunnel.
    if (reply.find(" 200 ") == std::string::npos) throw std::runtime_error("CONNECT refused");
  }
  asio::ssl::stream<tcp::socket&> tls(socket, ctx);
  // SNI names the target, not the proxy, so the far end can choose the matching certificate.
  SSL_set_tlsext_host_name(tls.native_handle(), o.host.c_str());
  co_await tls.async_handshake(asio::ssl::stream_base::client, use_awaitable);
  std::string request = "GET " + o.path + " HTTP/1.1\r\nHost: " + authority + "\r\n" +
                        (o.fresh ? "Connection: close\r\n" : "") + "\r\n";
  // With fresh, one request goes out with Connection: close and the session ends; otherwise
  // requests repeat until the deadline.
  do {
    co_await asio::async_write(tls, asio::buffer(request), use_awaitable);
    co_await ReadResponse(tls, buf);
    // A response that finishes after the deadline is not counted, so the rate matches the measured
    // span.
    if (Clock::now() < deadline) ++stats.requests;
  } while (!o.fresh && Clock::now() < deadline);
}

awaitable<void> Client(const Options& o, asio::ssl::context& ctx, tcp::endpoint to, Clock::time_point deadline,
                       Stats& stats) {
  // A new session starts whenever the last one ends or throws, until the deadline.
  while (Clock::now() < deadline) {
    try {
      co_await Session(o, ctx, to, deadline, stats);
    } catch (const std::exception&) {
      // Failures after the deadline are ignored, as the run is already over.
      if (Clock::now() < deadline) ++stats.errors;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: tls_load --target HOST:PORT [--proxy HOST:PORT] [--path P] [--connections N] "
                 "[--duration S] [--new-connections]\n");
    return 2;
  }
  asio::io_context io(1);
  asio::ssl::context ctx(asio::ssl::context::tls_client);
  ctx.set_verify_mode(asio::ssl::verify_none);
  // ALPN list in wire form: a length byte (8) followed by "http/1.1", the only protocol offered.
  static const unsigned char kAlpn[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
  SSL_CTX_set_alpn_protos(ctx.native_handle(), kAlpn, sizeof kAlpn);
  // Resolved once and shared by every connection.
  const tcp::endpoint to = loadrun::FirstHop(io, o.host, o.port, o.proxyHost, o.proxyPort);
  Stats stats;
  // The span returned is the planned duration, not the time until the last client stopped.
  const double seconds = loadrun::RunClients(io, o.connections, o.duration, [&](Clock::time_point deadline) {
    return Client(o, ctx, to, deadline, stats);
  });
  std::printf("requests %llu errors %llu seconds %.1f requests/s %.1f\n", static_cast<unsigned long long>(stats.requests),
              static_cast<unsigned long long>(stats.errors), seconds, stats.requests / seconds);
  return stats.requests > 0 ? 0 : 1;
}
