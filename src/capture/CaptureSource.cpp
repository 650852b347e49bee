#include "capture/CaptureSource.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace wirelens {

CaptureSourceChoice SourceOf(const CaptureOptions& o) {
  CaptureSourceChoice c;
  c.listen = o.listen;
  c.filter = o.sniffFilter;
  if (!o.replay.empty()) {
    c.kind = CaptureSourceKind::HarFile;
    c.file = o.replay;
  } else if (!o.readPcap.empty()) {
    c.kind = CaptureSourceKind::PcapFile;
    c.file = o.readPcap;
  } else if (!o.sniff.empty()) {
    c.kind = CaptureSourceKind::Passive;
    c.interface = o.sniff;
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
  out = base;
  out.replay = c.kind == CaptureSourceKind::HarFile ? c.file : "";
  out.readPcap = c.kind == CaptureSourceKind::PcapFile ? c.file : "";
  out.sniff = c.kind == CaptureSourceKind::Passive ? c.interface : "";
  out.sniffFilter = c.kind == CaptureSourceKind::Passive || c.kind == CaptureSourceKind::PcapFile ? c.filter : "";
  if (c.kind == CaptureSourceKind::Proxy) out.listen = c.listen;
  return true;
}

std::string SourceDescription(const CaptureOptions& o, std::string_view status) {
  if (!o.replay.empty()) return "Replay " + o.replay;
  constexpr std::string_view kWarning = "; warning: ";
  const std::size_t warning = status.find(kWarning);
  const std::string told = warning == std::string_view::npos ? "" : " - " + std::string(status.substr(warning + kWarning.size()));
  if (!o.readPcap.empty()) return "Reading " + o.readPcap + told;
  if (!o.sniff.empty()) return "Passive on " + o.sniff + told;
  constexpr std::string_view kListening = "listening on ";
  std::string_view where = status;
  if (where.starts_with(kListening)) where = where.substr(kListening.size(), where.find(';') - kListening.size());
  return "Proxy on " + std::string(where);
}

std::vector<std::string> NetworkInterfaces() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net", ec))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  names.insert(names.begin(), "any");
  return names;
}

}  // namespace wirelens
