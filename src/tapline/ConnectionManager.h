// Keeps every live client connection so that shutdown can stop them all.
#pragma once

#include <memory>
#include <mutex>
#include <unordered_set>

namespace tapline {

class CProxyConnection;

class CConnectionManager {
 public:
  void Add(std::shared_ptr<CProxyConnection> c);
  void Remove(const std::shared_ptr<CProxyConnection>& c);
  std::size_t Count();
  // Only once the I/O threads have stopped: closes and forgets every connection.
  void StopAll();

 private:
  std::mutex m_mutex;
  std::unordered_set<std::shared_ptr<CProxyConnection>> m_connections;
};

}  // namespace tapline
