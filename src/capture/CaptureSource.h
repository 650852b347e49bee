// The one traffic source a capture runs: the proxy, a passive capture on an
// interface, a capture file, or a HAR replay. The window's source chooser
// edits a choice; the capture options carry it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "capture/CaptureOptions.h"

namespace wirelens {

enum class CaptureSourceKind { Proxy, Passive, PcapFile, HarFile, Ebpf };

struct CaptureSourceChoice {
  CaptureSourceKind kind = CaptureSourceKind::Proxy;
  std::string listen;     // Proxy: HOST:PORT, empty for the default
  std::string interface;  // Passive
  std::string filter;     // Passive and PcapFile: BPF, empty for all TCP
  std::string file;       // PcapFile and HarFile
};

// The source the options run.
CaptureSourceChoice SourceOf(const CaptureOptions& options);
// base with its source replaced by choice's (the proxy's other settings
// stay); false with error when the choice lacks its interface or file.
bool WithSource(const CaptureOptions& base, const CaptureSourceChoice& choice, CaptureOptions& out,
                std::string& error);
// The address in the library's status "listening on ADDRESS ..." once the
// proxy is up (the real one, also when the system chose the port); empty
// when the status says no such thing.
std::string ListeningAddress(std::string_view status);
// The live source in a few words for the status bar, with the library's
// warning while it has one (packets the kernel dropped, the newest client
// that refused the interception certificate): "Proxy on ADDR",
// "Passive on IFACE", "Reading FILE", "Replay FILE", "Every program (eBPF)". status is the library's
// status text ("listening on ADDR; ..." for the proxy, whose port may be chosen).
std::string SourceDescription(const CaptureOptions& options, std::string_view status);
// "any" and then this machine's interfaces, sorted.
std::vector<std::string> NetworkInterfaces();

}  // namespace wirelens
