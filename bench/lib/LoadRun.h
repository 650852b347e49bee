// What the TLS load clients share: HOST:PORT options, the first hop (the
// proxy when one is given) and N clients run on one thread until a deadline.
#pragma once

#include <asio.hpp>

#include <chrono>
#include <string>

namespace loadrun {

using Clock = std::chrono::steady_clock;

inline bool SplitHostPort(const std::string& text, std::string& host, std::string& port) {
  std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  host = text.substr(0, colon);
  port = text.substr(colon + 1);
  return true;
}

// The address connections go to: the proxy's when there is one, else the target's.
inline asio::ip::tcp::endpoint FirstHop(asio::io_context& io, const std::string& host, const std::string& port,
                                        const std::string& proxyHost, const std::string& proxyPort) {
  asio::ip::tcp::resolver resolver(io);
  const bool viaProxy = !proxyHost.empty();
  return *resolver.resolve(viaProxy ? proxyHost : host, viaProxy ? proxyPort : port).begin();
}

// Runs clients(deadline) n times over for seconds; clients stuck past the end
// are not waited for. Returns the measured span in seconds.
template <class MakeClient>
double RunClients(asio::io_context& io, int n, int seconds, MakeClient make) {
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::seconds(seconds);
  asio::steady_timer stop(io, deadline + std::chrono::seconds(3));
  stop.async_wait([&](const asio::error_code& ec) {
    if (!ec) io.stop();
  });
  int running = n;
  for (int i = 0; i < n; ++i)
    asio::co_spawn(io, make(deadline), [&](std::exception_ptr) {
      if (--running == 0) stop.cancel();
    });
  io.run();
  return std::chrono::duration<double>(deadline - start).count();
}

}  // namespace loadrun
