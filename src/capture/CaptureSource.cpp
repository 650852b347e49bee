/*
 * Converts between the capture options and a single source choice in both directions, and turns
 * the library's status text into the short description the status bar shows. SourceOf reads the
 * options with a fixed precedence. WithSource writes a choice back and clears every other source's
 * field. SourceDescription uses ListeningAddress and the refusal parser to add the proxy's real
 * address and its newest warning, and NetworkInterfaces lists the names the chooser offers.
 */
#include "capture/CaptureSource.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "capture/ClientRefusalText.h"

namespace wirelens {

CaptureSourceChoice SourceOf(const CaptureOptions& o) {
  CaptureSourceChoice c;
  c.listen = o.listen;
  c.filter = o.sniffFilter;
  // Precedence is HAR replay, then pcap file, then passive, then eBPF: options with several of
  // these set yield the first one, and options with none keep the default Proxy.
  if (!o.replay.empty()) {
    c.kind = CaptureSourceKind::HarFile;
    c.file = o.replay;
  } else if (!o.readPcap.empty()) {
    c.kind = CaptureSourceKind::PcapFile;
    c.file = o.readPcap;
  } else if (!o.sniff.empty()) {
    c.kind = CaptureSourceKind::Passive;
    c.interface = o.sniff;
  } else if (o.ebpf) {
    c.kind = CaptureSourceKind::Ebpf;
  }
  return c;
}

bool WithSource(const CaptureOptions& base, const CaptureSourceChoice& c, CaptureOptions& out, std::string& error) {
  const bool needsFile = c.kind == CaptureSourceKind::PcapFile || c.kind == CaptureSourceKind::HarFile;
  if (needsFile && c.file.empty()) {
    error = "Choose the file to read.";
    return false;
  }
  if (c.kind == CaptureSourceKind::Passive && c.interface.empty()) {
    error = "Choose the interface to capture on.";
    return false;
  }
  // Starts from the whole of base, so settings outside the source fields carry over unchanged.
  out = base;
  // Each source field is set only for its own kind and cleared otherwise, so the result never
  // names two sources; for example a PcapFile choice empties replay and sniff and sets ebpf to
  // false.
  out.replay = c.kind == CaptureSourceKind::HarFile ? c.file : "";
  out.readPcap = c.kind == CaptureSourceKind::PcapFile ? c.file : "";
  out.sniff = c.kind == CaptureSourceKind::Passive ? c.interface : "";
  out.ebpf = c.kind == CaptureSourceKind::Ebpf;
  // The filter is kept only for Passive and PcapFile, and emptied for the other kinds.
  out.sniffFilter = c.kind == CaptureSourceKind::Passive || c.kind == CaptureSourceKind::PcapFile ? c.filter : "";
  // listen is replaced only for Proxy; every other kind keeps base's listen.
  if (c.kind == CaptureSourceKind::Proxy) out.listen = c.listen;
  return true;
}

std::string ListeningAddress(std::string_view status) {
  constexpr std::string_view kPrefix = "listening on ";
  const std::size_t at = status.find(kPrefix);
  if (at == std::string_view::npos) return {};
  const std::string_view rest = status.substr(at + kPrefix.size());
  return std::string(rest.substr(0, rest.find_first_of(" ;")));
}

std::string SourceDescription(const CaptureOptions& o, std::string_view status) {
  if (!o.replay.empty()) return "Replay " + o.replay;
  constexpr std::string_view kWarning = "; warning: ";
  const std::size_t warning = status.find(kWarning);
  // told is everything after the first "; warning: ", so when several warnings follow, all of them
  // show.
  const std::string told = warning == std::string_view::npos ? "" : " - " + std::string(status.substr(warning + kWarning.size()));
  if (!o.readPcap.empty()) return "Reading " + o.readPcap + told;
  if (!o.sniff.empty()) return "Passive on " + o.sniff + told;
  if (o.ebpf) return "Every program (eBPF)" + told;
  const std::string where = ListeningAddress(status);
  std::string proxy = where.empty() ? "Proxy" : "Proxy on " + where;
  // The newest client that refused the interception certificate, as it happens.
  const std::vector<ClientRefusal> refused = ClientRefusalsIn(status);
  if (!refused.empty()) proxy += " - " + ClientRefusalStatus(refused.front()).substr(kWarning.size());
  return proxy;
}

std::vector<std::string> NetworkInterfaces() {
  std::vector<std::string> names;
  std::error_code ec;
  // Passing ec makes a missing or unreadable /sys/class/net yield no entries instead of throwing,
  // and the result is then just "any".
  for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net", ec))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  // "any" is inserted after sorting, so it always stays first.
  names.insert(names.begin(), "any");
  return names;
}

}  // namespace wirelens
