/*
 * Hands out one leaf per host. Under the mutex, Get finds the host's entry or reserves a new one
 * that holds a shared future. Outside the lock, only the caller that reserved the entry runs the
 * maker and fulfils the promise, while other callers for that host block on the same future. Find
 * keeps m_ages most recent first and evicts the oldest host at capacity; Forget drops a failed
 * entry only while its id still matches.
 */
#include "tapline/LeafCache.h"

namespace tapline {

LeafPtr CLeafCache::Get(const std::string& host, const Maker& make, std::string& error) {
  std::promise<CResult> promise;
  std::shared_future<CResult> result;
  std::uint64_t id = 0;
  bool found = false;
  {
    std::lock_guard lock(m_mutex);
    CEntry& entry = Find(host, found);
    // Only a new entry gets this call's future, so exactly one caller per entry runs the maker.
    if (!found) entry.result = promise.get_future().share();
    result = entry.result;
    id = entry.id;
  }
  if (!found) {
    CResult made = Make(make);
    // Removed before set_value, so a waiter that wakes to the failure and retries finds no stale
    // entry and makes a fresh one.
    if (!made.leaf) Forget(host, id);
    promise.set_value(std::move(made));
  }
  const CResult& got = result.get();
  if (!got.leaf) error = got.error;
  return got.leaf;
}

CLeafCache::CEntry& CLeafCache::Find(const std::string& host, bool& found) {
  auto it = m_entries.find(host);
  found = it != m_entries.end();
  if (found) {
    m_ages.splice(m_ages.begin(), m_ages, it->second.age);
    return it->second;
  }
  // An evicted host's waiters keep their own copy of the future, so they still get the result.
  if (m_entries.size() >= m_capacity && !m_ages.empty()) {
    m_entries.erase(m_ages.back());
    m_ages.pop_back();
  }
  m_ages.push_front(host);
  return m_entries[host] = CEntry{{}, m_ages.begin(), m_nextId++};
}

// Only the entry this call made: another may have replaced it meanwhile.
void CLeafCache::Forget(const std::string& host, std::uint64_t id) {
  std::lock_guard lock(m_mutex);
  auto it = m_entries.find(host);
  if (it == m_entries.end() || it->second.id != id) return;
  m_ages.erase(it->second.age);
  m_entries.erase(it);
}

CLeafCache::CResult CLeafCache::Make(const Maker& make) {
  CResult made;
  try {
    made.leaf = make(made.error);
  } catch (const std::exception& e) {
    // Waiters must get an answer, and the entry must not stay half made.
    made = {nullptr, e.what()};
  }
  return made;
}

}  // namespace tapline
