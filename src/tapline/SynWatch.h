// Attribution at the SYN for a live capture. The main capture hands packets
// over in blocks, to keep the cost per packet low under load, so a short
// client (curl on loopback) may be gone before its SYN is read there. This
// watcher has a second handle of its own, in immediate mode, that sees only
// SYNs: it looks their clients up at once and keeps the answers until the
// stream asks. An answer is kept by the connection's two ends and the client's
// initial sequence number, so a port used again, by another program or user,
// never gets the identity of the connection before it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "tapline/ClientAttribution.h"
#include "tapline/SniffAttribution.h"

struct pcap;

namespace tapline {

class CSynWatch {
 public:
  CSynWatch() = default;
  ~CSynWatch();
  CSynWatch(const CSynWatch&) = delete;
  CSynWatch& operator=(const CSynWatch&) = delete;

  // Opens the interface for the SYNs that filter lets through; false when it cannot.
  bool Open(const std::string& interface, const std::string& filter);
  void Start();
  void Stop();
  // The client seen at the SYN numbered synSeq from client to server, waiting
  // up to wait for a look-up in progress; none when that SYN was not seen. The
  // answer is handed out once: the connection asks when its first request comes.
  std::optional<CClientIdentity> Find(const CTcpEndpoint& client, const CTcpEndpoint& server, uint32_t synSeq,
                                      std::chrono::milliseconds wait);
  // One frame of the given pcap link type that passed the SYN filter.
  void OnFrame(int linkType, const uint8_t* data, std::size_t size);
  int LinkType() const { return m_nLinkType; }

 private:
  struct Entry {
    bool pending = true;
    CClientIdentity identity;
  };
  void Run();
  void OnSyn(const CTcpEndpoint& client, const CTcpEndpoint& server, uint32_t synSeq);

  pcap* m_handle = nullptr;
  int m_nLinkType = 0;
  std::atomic<bool> m_bStop{false};
  std::thread m_thread;
  CSniffAttribution m_attribution{true};
  std::mutex m_mutex;
  std::condition_variable m_done;
  std::map<std::string, Entry> m_entries;  // by the two ends and the SYN's number
  std::deque<std::string> m_order;  // oldest first, to bound the cache
};

}  // namespace tapline
