// The capture options both front ends take (--listen, --replay, --pace,
// --settings and the proxy's limits), a small reader of "--name value" /
// "--name=value" command lines, and handing the options to the capture library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "capture/CaptureLibrary.h"

namespace wirelens {

struct CaptureOptions {
  std::string listen;         // HOST:PORT; empty: the library's default
  std::string replay;         // a HAR file to replay instead of the proxy
  std::string sniff;          // an interface to capture passively instead of the proxy
  std::string sniffFilter;    // BPF expression of the passive capture; empty: the library's (all TCP)
  std::string readPcap;       // a pcap/pcapng file read as a passive capture
  bool ebpf = false;          // every program's HTTPS through eBPF probes instead of the proxy
  std::string pace = "fast";  // fast | recorded
  std::string settings;       // an INI file in place of the user's settings
  std::string headerTimeout;  // seconds; empty: the library's default
  std::string maxConnections; // empty: the library's default
  bool allowPrivateTargets = false;
  bool interceptTls = false;      // read HTTPS with leaves from the user's authority
  bool upstreamInsecure = false;  // do not verify origins' certificates (test origins)
  std::string upstreamCa;         // a PEM file of authorities trusted for origins besides the system store
  std::string noIntercept;        // comma-separated host patterns tunnelled without interception
  std::string caDir;              // the authority's folder; empty: the library's default
  std::string memoryBudget;       // MB of content kept in memory; empty: the store's default
};

// Walks the arguments one option at a time.
class CCommandLine {
 public:
  explicit CCommandLine(const std::vector<std::string>& args) : m_args(args) {}
  // Moves to the next argument; false at the end.
  bool Next();
  const std::string& Arg() const { return m_args[m_index]; }
  // "--x" for "--x=y", else the argument itself.
  const std::string& Name() const { return m_name; }
  // The inline value, or the following argument (consumed); false with error
  // set when there is none.
  bool TakeValue(std::string& value, std::string& error);
  // Every argument after the current one, all consumed (after "--").
  std::vector<std::string> TakeRest();
  // The error for an argument no option takes.
  std::string Unknown() const { return "unknown option '" + Arg() + "' (see --help)"; }

 private:
  const std::vector<std::string>& m_args;
  std::size_t m_index = 0;
  bool m_started = false;
  std::string m_name;
  std::string m_inlineValue;
  bool m_hasInline = false;
};

// The field of a capture option by its name ("--listen" ...), or null.
std::string* CaptureOptionField(CaptureOptions& options, const std::string& name);
// The flag of a capture option that takes no value ("--allow-private-targets",
// "--intercept-tls", "--upstream-insecure", "--ebpf"), or null.
bool* CaptureOptionFlag(CaptureOptions& options, const std::string& name);
// Pace, the proxy's numbers, and the exclusion of --replay and the proxy's
// options; false with error set.
bool CheckCaptureOptions(const CaptureOptions& options, std::string& error);
// Usage lines of the proxy's limits (--header-timeout, --max-connections,
// --allow-private-targets).
const char* ProxyOptionsUsage();
// Usage lines of the HTTPS options (--intercept-tls, --upstream-insecure,
// --upstream-ca, --no-intercept, --ca-dir).
const char* HttpsOptionsUsage();
// Usage lines of --memory-budget.
const char* MemoryBudgetUsage();
// The content store's memory budget in bytes (checked options).
int64_t MemoryBudgetBytes(const CaptureOptions& options);
// Usage lines of the passive capture (--sniff, --sniff-filter, --read-pcap, --ebpf).
const char* PassiveOptionsUsage();
// Usage lines of the capture options but --settings; replayEnd closes the
// --replay line (what the front end does when the replay ends).
std::string CaptureOptionsUsage(const char* replayEnd = "");
// Gives the loaded library the source options, and says the host reads the
// extension's blocks; a replay file must be a readable regular file. False
// with error set.
bool ConfigureCapture(CCaptureLibrary& library, const CaptureOptions& options, std::string& error);

}  // namespace wirelens
