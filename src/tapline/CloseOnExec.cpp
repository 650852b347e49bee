/*
 * Creates and accepts sockets with close-on-exec set atomically in the socket and accept4 calls
 * themselves, rather than by a later fcntl. The resulting descriptors are then handed to the Asio
 * objects through assign. MarkCloseOnExec sets the flag after the fact on descriptors opened
 * elsewhere.
 */
#include "tapline/CloseOnExec.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace tapline {
namespace {

asio::error_code LastError() { return asio::error_code(errno, asio::error::get_system_category()); }

template <class Socket>
void Open(Socket& socket, const asio::ip::tcp& protocol, asio::error_code& ec) {
  const int fd = ::socket(protocol.family(), SOCK_STREAM | SOCK_CLOEXEC, protocol.protocol());
  if (fd < 0) {
    ec = LastError();
    return;
  }
  // If Asio cannot take the descriptor, it is still ours, so it is closed rather than leaked.
  socket.assign(protocol, fd, ec);
  if (ec) ::close(fd);
}

}  // namespace

void OpenCloseOnExec(asio::ip::tcp::socket& socket, const asio::ip::tcp& protocol, asio::error_code& ec) {
  Open(socket, protocol, ec);
}

void OpenCloseOnExec(asio::ip::tcp::acceptor& acceptor, const asio::ip::tcp& protocol, asio::error_code& ec) {
  Open(acceptor, protocol, ec);
}

int AcceptCloseOnExec(asio::ip::tcp::acceptor& acceptor, asio::error_code& ec) {
  for (;;) {
    // The peer address is not requested; only the descriptor is returned.
    const int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return fd;
    // A connection reset while queued is gone; the next one may be there.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    // EAGAIN is reported as Asio's would_block, so callers can tell an empty queue from a failure.
    ec = errno == EAGAIN ? asio::error_code(asio::error::would_block) : LastError();
    return -1;
  }
}

void MarkCloseOnExec(int fd) {
  // A negative fd or a failed F_GETFD leaves things alone; other descriptor flags are kept.
  const int flags = fd >= 0 ? ::fcntl(fd, F_GETFD) : -1;
  if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

}  // namespace tapline
