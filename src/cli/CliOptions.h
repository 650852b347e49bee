// Command line of the headless monitor.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace wirelens {

struct CliOptions {
  std::string listen;          // HOST:PORT; empty: the library's default
  std::string replay;          // a HAR file to replay instead of the proxy
  std::string pace = "fast";   // fast | recorded
  std::string settings;        // an INI file in place of the user's settings
  std::string saveSummary;
  std::string saveAll;
  double duration = 0;         // seconds; 0: until stopped
  long count = 0;              // exchanges; 0: no limit
  bool quiet = false;
  bool help = false;
};

// None with error set for a bad command line.
std::optional<CliOptions> ParseCliOptions(const std::vector<std::string>& args, std::string& error);
const char* CliUsage();

}  // namespace wirelens
