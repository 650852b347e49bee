/*
 * Runs a loopback HTTP/1 origin for the proxy tests. The constructor binds a kernel-chosen port
 * and starts an accept thread; each accepted connection gets its own thread. That thread either
 * hands the socket to the raw handler, or loops reading a header and a Content-Length body,
 * recording the request under the mutex and passing it to the handler until the handler returns
 * false or the peer goes. The destructor stops accepting, shuts down every connection socket to
 * wake its thread, joins the threads and only then closes the descriptors.
 */
#include "OriginServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <strings.h>

COriginServer::COriginServer(Handler handler) : m_handler(std::move(handler)) { Listen(); }

COriginServer::COriginServer(RawHandler raw) : m_raw(std::move(raw)) { Listen(); }

void COriginServer::Listen() {
  m_listen = socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed address has port 0, so the kernel picks a free port, which getsockname then reads
  // back.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(m_listen, 16);
  socklen_t len = sizeof a;
  getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
  m_port = ntohs(a.sin_port);
  // The accept thread starts only after m_port is set.
  m_acceptor = std::thread([this] { AcceptLoop(); });
}

COriginServer::~COriginServer() {
  // Shutting down the listening socket makes the blocked accept fail, so the loop returns before
  // the join. m_stopping covers an accept that returns a connection in between.
  m_stopping = true;
  shutdown(m_listen, SHUT_RDWR);
  m_acceptor.join();
  close(m_listen);
  {
    std::lock_guard lock(m_mutex);
    // Shutdown rather than close: threads blocked in recv wake with 0 and return, and no
    // descriptor is closed or reused while a thread may still use it.
    for (int fd : m_fds) shutdown(fd, SHUT_RDWR);
  }
  for (auto& t : m_threads) t.join();
  for (int fd : m_fds) close(fd);
}

std::vector<COriginServer::Request> COriginServer::Requests() {
  std::lock_guard lock(m_mutex);
  return m_requests;
}

void COriginServer::Send(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL stops a peer that has gone from raising SIGPIPE. On an error or zero return the
    // rest of the bytes is dropped.
    ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void COriginServer::AcceptLoop() {
  while (!m_stopping) {
    int fd = accept(m_listen, nullptr, nullptr);
    if (fd < 0) return;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The mutex guards only the vectors, not the socket setup above.
    ++m_connections;
    std::lock_guard lock(m_mutex);
    m_fds.push_back(fd);
    m_threads.emplace_back([this, fd] { Serve(fd); });
  }
}

bool COriginServer::ReadHeader(int fd, std::string& in, std::string& header) {
  char buf[4096];
  std::size_t end;
  // Only a CRLF CRLF ends a header here. Bytes left over from the previous request are searched
  // before reading more, so pipelined requests are served in turn.
  while ((end = in.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    in.append(buf, static_cast<std::size_t>(n));
  }
  header = in.substr(0, end + 4);
  in.erase(0, end + 4);
  return true;
}

bool COriginServer::ReadBody(int fd, std::string& in, std::size_t length, std::string& body) {
  char buf[65536];
  while (in.size() < length) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    in.append(buf, static_cast<std::size_t>(n));
  }
  body = in.substr(0, length);
  in.erase(0, length);
  return true;
}

std::size_t COriginServer::ContentLength(const std::string& header) {
  std::size_t length = 0;
  for (std::size_t at = 0; (at = header.find('\n', at)) != std::string::npos;) {
    ++at;
    // The match is tried at the start of every line after the first. A later Content-Length line
    // overrides an earlier one, and a value that is not a number parses as 0.
    if (strncasecmp(header.c_str() + at, "content-length:", 15) == 0) length = std::strtoul(header.c_str() + at + 15, nullptr, 10);
  }
  return length;
}

void COriginServer::Serve(int fd) {
  if (m_raw) {
    m_raw(fd);
    shutdown(fd, SHUT_WR);
    return;
  }
  std::string in;
  for (;;) {
    Request r;
    // A request without Content-Length is read as having no body.
    if (!ReadHeader(fd, in, r.header) || !ReadBody(fd, in, ContentLength(r.header), r.body)) return;
    {
      std::lock_guard lock(m_mutex);
      m_requests.push_back(r);
    }
    // The request is recorded before the handler runs, so Requests() shows it even when the
    // handler closes the connection.
    if (!m_handler(fd, r)) {
      shutdown(fd, SHUT_WR);
      return;
    }
  }
}
