// The passive traffic source: packets from an interface (libpcap, its own
// thread) or from a pcap/pcapng file, through the reassembler into capture
// events.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "tapline/EventEmitter.h"
#include "tapline/SynWatch.h"

struct pcap;

namespace tapline {

// What a passive capture looks at unless told otherwise: TCP. libpcap's "tcp"
// takes IPv6 packets only when TCP follows the fixed header, so IPv6 packets
// whose next header is one the frame parser walks (hop-by-hop, routing,
// destination options) come too, and the parser keeps those that hold TCP.
// Everything stays in the kernel's filter ("ip6 protochain" would not: the
// kernel cannot run it, so every packet would be copied out to be filtered).
inline constexpr const char* kDefaultSniffFilter = "tcp or (ip6 and (ip6[6] == 0 or ip6[6] == 43 or ip6[6] == 60))";

struct CPcapSettings {
  std::string interface;     // live capture ("any" for all); empty when reading a file
  std::string file;          // a pcap or pcapng file
  std::string filter = kDefaultSniffFilter;
  std::size_t heldLimit = 0;  // bytes held for reordering over all connections; 0: the reassembler's default
};

class CPcapSource {
 public:
  // The source's state for GetCaptureStatus (CAPTURE_STATUS_* and a message).
  using Report = std::function<void(int32_t status, const std::string& message)>;

  CPcapSource(EmitEvent emit, Report report);
  ~CPcapSource();
  CPcapSource(const CPcapSource&) = delete;
  CPcapSource& operator=(const CPcapSource&) = delete;

  // Opens the interface or file and sets the filter; false with error set.
  bool Open(const CPcapSettings& settings, std::string& error);
  // Reads on a thread of its own until the file ends or Stop.
  void Start();
  // Returns once the thread is gone; no event is emitted after it.
  void Stop();
  // Packets the kernel dropped in a live capture (its ring was full), counted
  // every second or so while the capture runs.
  std::shared_ptr<const std::atomic<uint64_t>> Drops() const { return m_drops; }
  // Bytes held for reordering that were let go at the memory limit.
  std::shared_ptr<const std::atomic<uint64_t>> Shed() const { return m_shed; }

 private:
  void Run();
  void CountDrops();
  void ReportDrops();
  void ReportShed();

  EmitEvent m_emit;
  Report m_report;
  CPcapSettings m_settings;
  pcap* m_handle = nullptr;
  int m_nLinkType = 0;
  std::atomic<bool> m_bStop{false};
  std::thread m_thread;
  std::shared_ptr<std::atomic<uint64_t>> m_drops = std::make_shared<std::atomic<uint64_t>>(0);
  std::shared_ptr<std::atomic<uint64_t>> m_shed = std::make_shared<std::atomic<uint64_t>>(0);
  CSynWatch m_synWatch;  // live captures only
};

// "sniff", "sniff-filter", "read-pcap" or "sniff-held-limit" (bytes, for tests and tuning) into settings: 0, or -1 for a malformed value.
int32_t SetSniffOption(CPcapSettings& settings, std::string_view name, std::string_view value);
// The one-line error for a live capture refused for want of privileges.
std::string PrivilegeMessage(const std::string& interface);

}  // namespace tapline
