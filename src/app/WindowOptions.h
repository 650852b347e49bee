// Command line of the window: the capture options of both front ends, plus
// what a scripted run (documentation, checks, benchmarks) needs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "capture/CaptureOptions.h"

namespace wirelens {

struct WindowOptions : CaptureOptions {
  std::string screenshot;        // with --replay: save a picture of the window there, then exit
  int focusRow = -1;             // row to focus once the replay has been handled
  int page = -1;                 // detail page to show then (0 to 4)
  std::string dialog;            // then open this dialog over the window (ScriptedDialogNames)
  int width = 0, height = 0;     // the window's size at start; 0: the saved or default one
  bool exitAfterReplay = false;  // exit once the replay has been handled
  std::string liveReport;        // measure the UI thread's input delay; write it here at exit
  bool help = false;

  // The window waits for the replay's end before doing anything scripted.
  bool Scripted() const { return !screenshot.empty() || exitAfterReplay; }
};

// None with error set for a bad command line. Arguments Qt understands
// (-platform ...) must already be removed.
std::optional<WindowOptions> ParseWindowOptions(const std::vector<std::string>& args, std::string& error);
std::string WindowUsage();

}  // namespace wirelens
