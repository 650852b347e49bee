// A tiny HTTP origin for the proxy tests: loopback, one thread per connection,
// a handler that writes whatever raw bytes the test wants. A raw handler gets
// the connection as accepted and reads what it likes (a header alone, part of
// a body) with ReadHeader and ReadBody.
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
  // Serves one whole connection; the server closes it on return.
  using RawHandler = std::function<void(int fd)>;

  explicit COriginServer(Handler handler);
  explicit COriginServer(RawHandler raw);
  ~COriginServer();
  uint16_t Port() const { return m_port; }
  int Connections() const { return m_connections; }
  std::vector<Request> Requests();

  static void Send(int fd, std::string_view bytes);
  // Reads until a blank line: the header, with what came after it left in in.
  static bool ReadHeader(int fd, std::string& in, std::string& header);
  // Reads until in holds length bytes, which go to body.
  static bool ReadBody(int fd, std::string& in, std::size_t length, std::string& body);
  // The Content-Length value of a header, 0 without one.
  static std::size_t ContentLength(const std::string& header);

 private:
  void Listen();
  void AcceptLoop();
  void Serve(int fd);

  Handler m_handler;
  RawHandler m_raw;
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
