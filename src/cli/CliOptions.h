// Command line of the headless monitor.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "capture/CaptureOptions.h"

namespace wirelens {

struct CliOptions : CaptureOptions {
  std::string saveSummary;
  std::string saveAll;
  std::string exportXlsx;      // the grid as an .xlsx workbook, written at exit
  std::string saveHar;         // written at exit, HAR 1.2
  double duration = 0;         // seconds; 0: until stopped
  long count = 0;              // exchanges; 0: no limit
  bool quiet = false;
  bool listRules = false;      // print the rules as loaded and exit
  bool caPath = false;         // print the authority's certificate path and exit
  bool trustCa = false;        // make the system and NSS trust the authority, and exit
  bool untrustCa = false;      // undo trustCa, and exit
  bool launchGiven = false;    // --launch
  std::vector<std::string> launch;  // the program after "--" and its arguments
  bool help = false;
};

// None with error set for a bad command line.
std::optional<CliOptions> ParseCliOptions(const std::vector<std::string>& args, std::string& error);
const char* CliUsage();

}  // namespace wirelens
