// Descriptors that a started program must not inherit (a listening socket
// would keep the port after we quit). Asio opens and accepts without
// SOCK_CLOEXEC, so its sockets are made here, close-on-exec from the start.
#pragma once

#include <asio.hpp>

namespace tapline {

// Opens socket (closed before) for protocol.
void OpenCloseOnExec(asio::ip::tcp::socket& socket, const asio::ip::tcp& protocol, asio::error_code& ec);
void OpenCloseOnExec(asio::ip::tcp::acceptor& acceptor, const asio::ip::tcp& protocol, asio::error_code& ec);
// One pending connection of a non-blocking acceptor, or -1 with ec set
// (would_block when there is none).
int AcceptCloseOnExec(asio::ip::tcp::acceptor& acceptor, asio::error_code& ec);
// For descriptors a library opened (libpcap's socket or file).
void MarkCloseOnExec(int fd);

}  // namespace tapline
