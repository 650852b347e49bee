// A tiny HTTP origin for the proxy tests: loopback, one thread per connection,
// a handler that writes whatever raw bytes the test wants.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class COriginServer {
 public:
  struct Request {
    std::string header, body;
  };
  // Writes the response on fd; returns false to close the connection.
  using Handler = std::function<bool(int fd, const Request& request)>;

  explicit COriginServer(Handler handler);
  ~COriginServer();
  uint16_t Port() const { return m_port; }
  int Connections() const { return m_connections; }
  std::vector<Request> Requests();

  static void Send(int fd, std::string_view bytes);

 private:
  void AcceptLoop();
  void Serve(int fd);

  Handler m_handler;
  int m_listen = -1;
  uint16_t m_port = 0;
  std::atomic<int> m_connections{0};
  std::atomic<bool> m_stopping{false};
  std::mutex m_mutex;
  std::vector<int> m_fds;
  std::vector<Request> m_requests;
  std::vector<std::thread> m_threads;
  std::thread m_acceptor;
};
