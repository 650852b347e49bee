#include "tapline/PcapSource.h"

#include <pcap/pcap.h>
#include <poll.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>

#include "tapline/CloseOnExec.h"
#include "tapline/SniffAttribution.h"
#include "tapline/SniffFrame.h"
#include "tapline/SniffReassembler.h"
#include "tapline/TaplineApi.h"

namespace tapline {
namespace {

constexpr int kSnapLength = 262144;
// The kernel's ring: under wrk on loopback, with other work on the same two
// cores, the capture fell up to 1.3 s behind; 64 MB overflowed in some runs.
constexpr int kBufferBytes = 128 << 20;
// Packets come in blocks, handed over when full or after this long: a wake-up
// per packet (immediate mode) cost nginx two thirds of its throughput on
// loopback. At 1 ms a steady trickle woke the thread a thousand times a second
// for near-empty blocks. The SYN watcher, in immediate mode, sees only SYNs.
constexpr int kBlockTimeoutMs = 20;
constexpr auto kCountDropsEvery = std::chrono::seconds(1);
constexpr int kWaitMs = 100;
// How long a stream's first request waits for the SYN watcher's look-up.
constexpr auto kSynLookUpWait = std::chrono::milliseconds(50);

std::string ExecutablePath() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string("<this program>");
}

bool IsPermissionError(int rc, pcap_t* handle) {
  if (rc == PCAP_ERROR_PERM_DENIED) return true;
  std::string text = pcap_geterr(handle);
  return rc == PCAP_ERROR && text.find("not permitted") != std::string::npos;
}

pcap_t* OpenLive(const std::string& interface, std::string& error) {
  char message[PCAP_ERRBUF_SIZE] = {};
  pcap_t* handle = pcap_create(interface.c_str(), message);
  if (!handle) {
    error = "cannot capture on " + interface + ": " + message;
    return nullptr;
  }
  pcap_set_snaplen(handle, kSnapLength);
  pcap_set_buffer_size(handle, kBufferBytes);
  pcap_set_timeout(handle, kBlockTimeoutMs);
  int rc = pcap_activate(handle);
  if (rc >= 0) MarkCloseOnExec(pcap_fileno(handle));
  if (rc >= 0 && pcap_setnonblock(handle, 1, message) == 0) return handle;
  if (rc >= 0) error = "cannot capture on " + interface + ": " + message;
  else if (IsPermissionError(rc, handle)) error = PrivilegeMessage(interface);
  else if (rc == PCAP_ERROR_NO_SUCH_DEVICE) error = "cannot capture on " + interface + ": no such interface";
  else error = "cannot capture on " + interface + ": " + pcap_geterr(handle);
  pcap_close(handle);
  return nullptr;
}

pcap_t* OpenFile(const std::string& file, std::string& error) {
  char message[PCAP_ERRBUF_SIZE] = {};
  pcap_t* handle = pcap_open_offline(file.c_str(), message);
  if (!handle) error = "cannot read the capture file " + file + ": " + message;
  else MarkCloseOnExec(pcap_fileno(handle));
  return handle;
}

bool SetFilter(pcap_t* handle, const std::string& filter, std::string& error) {
  bpf_program program{};
  if (pcap_compile(handle, &program, filter.c_str(), 1, PCAP_NETMASK_UNKNOWN) != 0) {
    error = "bad capture filter '" + filter + "': " + pcap_geterr(handle);
    return false;
  }
  int rc = pcap_setfilter(handle, &program);
  pcap_freecode(&program);
  if (rc != 0) error = "cannot set the capture filter: " + std::string(pcap_geterr(handle));
  return rc == 0;
}

// A live handle does not block: its thread waits here, at most kWaitMs, so
// it counts drops and sees Stop even when no packets come.
void WaitForPackets(int fd) {
  pollfd p{fd, POLLIN, 0};
  poll(&p, 1, kWaitMs);
}

struct CRunContext {
  CSniffReassembler* reassembler;
  int linkType;
};

void OnPacket(u_char* user, const pcap_pkthdr* header, const u_char* bytes) {
  auto* run = reinterpret_cast<CRunContext*>(user);
  try {
    run->reassembler->OnFrame(run->linkType, bytes, header->caplen, header->ts);
  } catch (const std::exception& e) {  // never through libpcap's C frames
    std::fprintf(stderr, "tapline: a packet was skipped: %s\n", e.what());
  }
}

int32_t ParseHeldLimit(std::string_view value, std::size_t& out) {
  std::size_t n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (value.empty() || ec != std::errc() || end != value.data() + value.size()) return -1;
  out = n;
  return 0;
}

}  // namespace

int32_t SetSniffOption(CPcapSettings& settings, std::string_view name, std::string_view value) {
  if (name == "sniff") settings.interface = value;
  else if (name == "read-pcap") settings.file = value;
  else if (name == "sniff-filter" && !value.empty()) settings.filter = value;
  else if (name == "sniff-held-limit") return ParseHeldLimit(value, settings.heldLimit);
  else return -1;
  return 0;
}

std::string PrivilegeMessage(const std::string& interface) {
  return "capturing on " + interface + " needs the CAP_NET_RAW capability; grant it with: " +
         "sudo setcap cap_net_raw,cap_net_admin=eip " + ExecutablePath();
}

CPcapSource::CPcapSource(EmitEvent emit, Report report) : m_emit(std::move(emit)), m_report(std::move(report)) {}

CPcapSource::~CPcapSource() {
  Stop();
  if (m_handle) pcap_close(m_handle);
}

bool CPcapSource::Open(const CPcapSettings& settings, std::string& error) {
  m_settings = settings;
  const bool live = settings.file.empty();
  m_handle = live ? OpenLive(settings.interface, error) : OpenFile(settings.file, error);
  if (!m_handle) return false;
  m_nLinkType = pcap_datalink(m_handle);
  if (!IsKnownLinkType(m_nLinkType)) {
    error = std::string("cannot read packets of link type ") + (pcap_datalink_val_to_name(m_nLinkType) ?: "unknown");
    return false;
  }
  if (settings.filter.empty()) m_settings.filter = kDefaultSniffFilter;
  if (!SetFilter(m_handle, m_settings.filter, error)) return false;
  if (live && !m_synWatch.Open(settings.interface, m_settings.filter))
    std::fprintf(stderr, "tapline: warning: no SYN watcher; short-lived clients may show no program\n");
  return true;
}

void CPcapSource::Start() {
  m_bStop = false;
  m_synWatch.Start();
  m_thread = std::thread([this] { Run(); });
}

void CPcapSource::Stop() {
  m_bStop = true;
  if (m_handle) pcap_breakloop(m_handle);
  if (m_thread.joinable()) m_thread.join();
  m_synWatch.Stop();
}

// Packets the kernel could not hand over: the ring was full, or the interface dropped them.
void CPcapSource::CountDrops() {
  pcap_stat stats{};
  if (m_settings.file.empty() && pcap_stats(m_handle, &stats) == 0)
    *m_drops = static_cast<uint64_t>(stats.ps_drop) + stats.ps_ifdrop;
}

// Their exchanges failed as capture gaps, or are missing when a request was lost whole.
void CPcapSource::ReportDrops() {
  CountDrops();
  if (uint64_t dropped = *m_drops)
    std::fprintf(stderr, "tapline: %llu packets were dropped by the kernel during the capture\n",
                 static_cast<unsigned long long>(dropped));
  ReportShed();
}

// Early bytes let go at the memory limit: their exchanges failed as capture gaps.
void CPcapSource::ReportShed() {
  if (uint64_t shed = *m_shed)
    std::fprintf(stderr, "tapline: %llu bytes waiting for lost segments were let go at the memory limit\n",
                 static_cast<unsigned long long>(shed));
}

void CPcapSource::Run() {
  const bool live = m_settings.file.empty();
  std::set<std::string> warned;
  CSniffShared shared;
  shared.emit = m_emit;
  shared.shed = m_shed.get();
  shared.warn = [this, &warned](const std::string& text) {
    if (!warned.insert(text.substr(0, text.find(" (to "))).second) return;  // once per kind
    std::fprintf(stderr, "tapline: warning: %s\n", text.c_str());
    m_report(CAPTURE_STATUS_RUNNING, "warning: " + text);
  };
  CSniffAttribution attribution(live);
  CSniffReassembler reassembler(shared, [this, &attribution](const CTcpEndpoint& client, const CTcpEndpoint& server,
                                                              std::optional<uint32_t> synSeq) {
    if (synSeq)
      if (auto id = m_synWatch.Find(client, server, *synSeq, kSynLookUpWait)) return *id;
    return attribution(client, server);
  }, std::chrono::seconds(120), m_settings.heldLimit ? m_settings.heldLimit : CSniffReassembler::kDefaultHeldLimit);
  CRunContext run{&reassembler, m_nLinkType};
  auto counted = std::chrono::steady_clock::now();
  const int fd = live ? pcap_get_selectable_fd(m_handle) : -1;
  while (!m_bStop) {
    if (fd >= 0) WaitForPackets(fd);
    int n = pcap_dispatch(m_handle, -1, &OnPacket, reinterpret_cast<u_char*>(&run));
    if (live && std::chrono::steady_clock::now() - counted >= kCountDropsEvery) {
      counted = std::chrono::steady_clock::now();
      CountDrops();
    }
    if (n == PCAP_ERROR_BREAK || m_bStop) return ReportDrops();  // stopped: nothing more is emitted
    if (n == PCAP_ERROR) {
      m_report(CAPTURE_STATUS_FAILED, "capture stopped: " + std::string(pcap_geterr(m_handle)));
      return;
    }
    if (!live && n == 0) break;
  }
  if (m_bStop) return ReportDrops();
  reassembler.Finish();
  ReportShed();
  m_report(CAPTURE_STATUS_ENDED, "capture file " + m_settings.file + " ended");
}

}  // namespace tapline
