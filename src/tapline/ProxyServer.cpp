/*
 * Accepts client connections on one listening socket and hands them round-robin to kThreads
 * io_contexts, each run by a thread of its own. The acceptor sits on the first context in
 * non-blocking mode: an async_wait for readiness is followed by AcceptPending draining the queue,
 * with a 100 ms pause after an unexpected failure. Each connection is registered with the
 * connection manager, which caps their number and lets attribution answers find their connection
 * by id and reach it on its own context. Stop halts the contexts and joins the threads before
 * closing the acceptor and the remaining connections.
 */
#include "tapline/ProxyServer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <string_view>

#include "tapline/CloseOnExec.h"

namespace tapline {
namespace {

// Over the connection cap: a short answer sent without waiting, then the close.
void RefuseBusy(asio::ip::tcp::socket& socket) {
  // Content-Length 21 counts "too many connections\n"; MSG_DONTWAIT means a full send buffer loses
  // the reply instead of blocking the accepting thread, and MSG_NOSIGNAL keeps a closed peer from
  // raising SIGPIPE.
  static constexpr std::string_view kReply =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: 21\r\n"
      "Connection: close\r\n\r\ntoo many connections\n";
  (void)::send(socket.native_handle(), kReply.data(), kReply.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  // Shutting the sending side before the close ends the stream behind the reply; errors are
  // ignored since the socket is dropped anyway.
  asio::error_code ec;
  socket.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
  socket.close(ec);
}

}  // namespace

// The attribution callback runs on the worker's thread, which is why DeliverIdentity posts onward.
CProxyServer::CProxyServer(EmitEvent emit, const CProxySettings& settings, std::shared_ptr<CTlsContexts> tls,
                           CAttributionWorker::LookUp lookUp)
    : m_attribution([this](uint32_t id, CClientIdentity identity) { DeliverIdentity(id, std::move(identity)); },
                    std::move(lookUp)) {
  m_shared.emit = std::move(emit);
  m_shared.settings = settings;
  m_shared.tls = std::move(tls);
  m_shared.manager = &m_manager;
  m_shared.attribution = &m_attribution;
  // Concurrency hint 1: each context is run by exactly one thread.
  for (int i = 0; i < kThreads; ++i) m_contexts.push_back(std::make_unique<asio::io_context>(1));
}

CProxyServer::~CProxyServer() { Stop(); }

bool CProxyServer::Start(const asio::ip::tcp::endpoint& listen, std::string& error) {
  asio::io_context& first = *m_contexts.front();
  // The acceptor and its retry timer share the first context, so their handlers run on one thread.
  m_acceptor = std::make_unique<asio::ip::tcp::acceptor>(first);
  m_acceptRetry = std::make_unique<asio::steady_timer>(first);
  asio::error_code ec;
  OpenCloseOnExec(*m_acceptor, listen.protocol(), ec);
  if (!ec) m_acceptor->native_non_blocking(true, ec);
  if (!ec) m_acceptor->set_option(asio::ip::tcp::acceptor::reuse_address(true), ec);
  // Turning v6_only off lets an IPv6 address such as the wildcard take IPv4 clients too.
  if (!ec && listen.address().is_v6()) m_acceptor->set_option(asio::ip::v6_only(false), ec);
  if (!ec) m_acceptor->bind(listen, ec);
  if (!ec) m_acceptor->listen(asio::socket_base::max_listen_connections, ec);
  // Read back so port 0 reports the port actually bound; its protocol is reused when assigning
  // accepted descriptors.
  if (!ec) m_bound = m_acceptor->local_endpoint(ec);
  if (ec) {
    error = ec.message();
    m_acceptor.reset();
    return false;
  }
  // The first wait is queued before the threads start; the work guards keep run() from returning
  // while no handler is pending.
  Accept();
  for (auto& context : m_contexts) {
    m_work.push_back(asio::make_work_guard(*context));
    m_threads.emplace_back([c = context.get()] { c->run(); });
  }
  return true;
}

void CProxyServer::Accept() {
  m_acceptor->async_wait(asio::socket_base::wait_read, [this](const asio::error_code& ec) {
    // Once the acceptor is closed the wait ends with operation_aborted and is not armed again.
    if (ec == asio::error::operation_aborted || !m_acceptor->is_open()) return;
    if (!ec && AcceptPending()) return Accept();
    // Out of descriptors and the like: pause instead of spinning.
    m_acceptRetry->expires_after(std::chrono::milliseconds(100));
    m_acceptRetry->async_wait([this](const asio::error_code& e) {
      if (!e) Accept();
    });
  });
}

// Takes every queued connection; false when accepting failed for a reason
// other than an empty queue.
bool CProxyServer::AcceptPending() {
  for (;;) {
    asio::error_code ec;
    const int fd = AcceptCloseOnExec(*m_acceptor, ec);
    // would_block means the queue is empty: true, and Accept waits again; any other error gives
    // false and the pause.
    if (fd < 0) return ec == asio::error::would_block;
    asio::ip::tcp::socket socket(*m_contexts[m_nNextContext++ % m_contexts.size()]);
    socket.assign(m_bound.protocol(), fd, ec);
    // The socket did not take the descriptor, so it is closed by hand.
    if (ec) {
      ::close(fd);
      continue;
    }
    OnAccepted(std::move(socket));
  }
}

void CProxyServer::OnAccepted(asio::ip::tcp::socket socket) {
  // The count is taken before Add, so the cap applies to connections already registered.
  if (m_manager.Count() >= m_shared.settings.maxConnections) return RefuseBusy(socket);
  auto connection = std::make_shared<CProxyConnection>(std::move(socket), m_shared);
  m_manager.Add(connection);
  // The connection runs on the socket's own context.
  asio::post(connection->Executor(), [connection] { connection->Start(); });
}

void CProxyServer::DeliverIdentity(uint32_t id, CClientIdentity identity) {
  std::shared_ptr<CProxyConnection> connection = m_manager.Find(id);
  if (!connection) return;  // closed meanwhile
  asio::post(connection->Executor(), [connection, identity = std::move(identity)]() mutable {
    connection->OnIdentity(std::move(identity));
  });
}

// m_bStopped lets the destructor call this again after an explicit Stop.
void CProxyServer::Stop() {
  if (m_bStopped) return;
  m_bStopped = true;
  // Stopping the contexts first makes every run() return, so no handler races with the attribution
  // stop, the acceptor close or StopAll.
  for (auto& context : m_contexts) context->stop();
  for (auto& thread : m_threads) thread.join();
  m_threads.clear();
  m_attribution.Stop();
  if (m_acceptor) {
    asio::error_code ec;
    m_acceptor->close(ec);
  }
  m_manager.StopAll();
  m_work.clear();
}

}  // namespace tapline
