#include "tapline/ConnectionManager.h"

#include "tapline/ProxyConnection.h"

namespace tapline {

void CConnectionManager::Add(std::shared_ptr<CProxyConnection> c) {
  std::lock_guard lock(m_mutex);
  m_connections.insert(std::move(c));
}

void CConnectionManager::Remove(const std::shared_ptr<CProxyConnection>& c) {
  std::lock_guard lock(m_mutex);
  m_connections.erase(c);
}

std::size_t CConnectionManager::Count() {
  std::lock_guard lock(m_mutex);
  return m_connections.size();
}

void CConnectionManager::StopAll() {
  std::unordered_set<std::shared_ptr<CProxyConnection>> all;
  {
    std::lock_guard lock(m_mutex);
    all.swap(m_connections);
  }
  for (const auto& c : all) c->Stop();
}

}  // namespace tapline
