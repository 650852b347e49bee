// Keeps every live client connection by its id, so that shutdown can stop
// them all and a late answer (the client's identity) finds its connection
// only while it lives.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace tapline {

class CProxyConnection;

class CConnectionManager {
 public:
  void Add(std::shared_ptr<CProxyConnection> c);
  void Remove(const std::shared_ptr<CProxyConnection>& c);
  // Null once the connection has closed.
  std::shared_ptr<CProxyConnection> Find(uint32_t id);
  std::size_t Count();
  // Only once the I/O threads have stopped: closes and forgets every connection.
  void StopAll();

 private:
  std::mutex m_mutex;
  std::unordered_map<uint32_t, std::shared_ptr<CProxyConnection>> m_connections;
};

}  // namespace tapline
