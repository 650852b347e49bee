// Leaves made for recent hosts, so a host's certificate is made once and its
// later connections reuse it. Safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "tapline/TlsObjects.h"

namespace tapline {

struct CLeaf {
  X509Ptr cert;
  EvpKeyPtr key;
};
using LeafPtr = std::shared_ptr<const CLeaf>;

class CLeafCache {
 public:
  // Makes a leaf; null, with error set, on failure.
  using Maker = std::function<LeafPtr(std::string& error)>;

  // Keeps the capacity most recently used hosts.
  explicit CLeafCache(std::size_t capacity) : m_capacity(capacity) {}

  // The leaf kept for host, else the one make returns. A caller asking for a
  // host whose leaf is being made waits for it instead of making another. A
  // failure is not kept: the next caller tries again.
  LeafPtr Get(const std::string& host, const Maker& make, std::string& error);

 private:
  struct CResult {
    LeafPtr leaf;
    std::string error;
  };
  struct CEntry {
    std::shared_future<CResult> result;
    std::list<std::string>::iterator age;
    std::uint64_t id;
  };

  // Under the lock: the entry for host, moved to the front, or a new one.
  CEntry& Find(const std::string& host, bool& found);
  void Forget(const std::string& host, std::uint64_t id);
  static CResult Make(const Maker& make);

  std::mutex m_mutex;
  std::size_t m_capacity;
  std::uint64_t m_nextId = 0;
  std::list<std::string> m_ages;  // most recently used first
  std::unordered_map<std::string, CEntry> m_entries;
};

}  // namespace tapline
