// The forward proxy: an acceptor and the I/O threads its connections run on.
#pragma once

#include <asio.hpp>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tapline/AttributionWorker.h"
#include "tapline/ConnectionManager.h"
#include "tapline/ProxyConnection.h"

namespace tapline {

class CProxyServer {
 public:
  // tls: set to read CONNECT tunnels (settings.interceptTls).
  // lookUp finds the clients' users and programs (tests watch or slow it).
  explicit CProxyServer(EmitEvent emit, const CProxySettings& settings = {},
                        std::shared_ptr<CTlsContexts> tls = nullptr,
                        CAttributionWorker::LookUp lookUp = LookUpClients);
  ~CProxyServer();
  CProxyServer(const CProxyServer&) = delete;
  CProxyServer& operator=(const CProxyServer&) = delete;

  // Binds and starts the threads. False with a message when the address is taken or unusable.
  bool Start(const asio::ip::tcp::endpoint& listen, std::string& error);
  const asio::ip::tcp::endpoint& Bound() const { return m_bound; }
  // No callback runs after it returns.
  void Stop();
  CAttributionWorker::Counts AttributionCounts() { return m_attribution.GetCounts(); }

 private:
  void Accept();
  bool AcceptPending();
  void OnAccepted(asio::ip::tcp::socket socket);
  // On the attribution worker: hands the answer to its connection, if still open.
  void DeliverIdentity(uint32_t id, CClientIdentity identity);

  static constexpr int kThreads = 2;
  std::vector<std::unique_ptr<asio::io_context>> m_contexts;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> m_work;
  std::vector<std::thread> m_threads;
  std::unique_ptr<asio::ip::tcp::acceptor> m_acceptor;
  std::unique_ptr<asio::steady_timer> m_acceptRetry;
  asio::ip::tcp::endpoint m_bound;
  std::size_t m_nNextContext = 0;
  CConnectionManager m_manager;
  CAttributionWorker m_attribution;
  CProxyShared m_shared;
  bool m_bStopped = false;
};

}  // namespace tapline
