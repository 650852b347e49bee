// Every program's HTTPS, read inside the programs: uprobes on the read and
// write calls of the system's OpenSSL (libssl.so.3) report the plaintext
// through a BPF ring buffer, polled on a thread of its own and joined into
// exchanges. Programs started later are covered: the probes sit on the file.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tapline/EventEmitter.h"

struct ssl_probes;
struct bpf_link;

namespace tapline {

class CEbpfSource {
 public:
  // The source's state for GetCaptureStatus (CAPTURE_STATUS_* and a message).
  using Report = std::function<void(int32_t status, const std::string& message)>;

  CEbpfSource(EmitEvent emit, Report report);
  ~CEbpfSource();
  CEbpfSource(const CEbpfSource&) = delete;
  CEbpfSource& operator=(const CEbpfSource&) = delete;

  // Loads the probes and attaches them; false with error set.
  bool Open(std::string& error);
  void Start();
  // Returns once the thread is gone; no event is emitted after it.
  void Stop();
  // The TLS library file the probes sit on.
  const std::string& Library() const { return m_strLibrary; }
  // Records the kernel could not queue (their exchanges failed as capture gaps),
  // counted every second or so while the capture runs.
  std::shared_ptr<const std::atomic<uint64_t>> Lost() const { return m_lost; }

 private:
  bool Attach(std::string& error);
  void Run();
  void CountLost();

  EmitEvent m_emit;
  Report m_report;
  std::string m_strLibrary;
  ssl_probes* m_skeleton = nullptr;
  std::vector<bpf_link*> m_links;
  std::atomic<bool> m_bStop{false};
  std::thread m_thread;
  std::shared_ptr<std::atomic<uint64_t>> m_lost = std::make_shared<std::atomic<uint64_t>>(0);
};

// The one-line error when the probes may not be loaded for want of rights.
std::string EbpfPrivilegeMessage();

}  // namespace tapline
