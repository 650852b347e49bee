/*
 * Holds every live proxy connection by id under one mutex, so that any thread can add, find, count
 * or stop them.
 */
#include "tapline/ConnectionManager.h"

#include "tapline/ProxyConnection.h"

namespace tapline {

void CConnectionManager::Add(std::shared_ptr<CProxyConnection> c) {
  std::lock_guard lock(m_mutex);
  uint32_t id = c->Id();
  // A connection whose id is already present replaces the old entry.
  m_connections[id] = std::move(c);
}

void CConnectionManager::Remove(const std::shared_ptr<CProxyConnection>& c) {
  std::lock_guard lock(m_mutex);
  auto it = m_connections.find(c->Id());
  // Only the very object stored is erased, so removing an old connection cannot drop a newer one
  // that took its id.
  if (it != m_connections.end() && it->second == c) m_connections.erase(it);
}

std::shared_ptr<CProxyConnection> CConnectionManager::Find(uint32_t id) {
  std::lock_guard lock(m_mutex);
  auto it = m_connections.find(id);
  return it == m_connections.end() ? nullptr : it->second;
}

std::size_t CConnectionManager::Count() {
  std::lock_guard lock(m_mutex);
  return m_connections.size();
}

// The map is taken out under the lock and Stop runs after the lock is released, so a Stop that
// calls back into the manager does not try to take m_mutex again.
void CConnectionManager::StopAll() {
  std::unordered_map<uint32_t, std::shared_ptr<CProxyConnection>> all;
  {
    std::lock_guard lock(m_mutex);
    all.swap(m_connections);
  }
  for (const auto& [id, c] : all) c->Stop();
}

}  // namespace tapline
