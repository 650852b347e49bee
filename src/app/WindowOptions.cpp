/*
 * Parses the window's command line in one pass over CCommandLine. Plain flags are matched first,
 * then options taking a string value, then the size and index options whose values are checked
 * here; anything else is an error. Checks that span several options run after the loop: the
 * capture options' own checks, the dialog name, and that a scripted run has a replay.
 */
#include "app/WindowOptions.h"

#include "app/ScriptedDialogs.h"

#include <cerrno>
#include <cstdlib>

namespace wirelens {
namespace {

// Accepts only a whole base-10 number in [low, high]. Empty text, trailing characters such as
// "12px", or a value strtol cannot hold all fail, and out is left unchanged on failure.
bool ParseIndex(const std::string& text, int low, int high, int& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || !end || *end != 0 || value < low || value > high) return false;
  out = static_cast<int>(value);
  return true;
}

// "1400x900": both from 200 to 10000 pixels.
bool ParseSize(const std::string& text, int& width, int& height) {
  // Splits at the first 'x': "1400x900" gives 1400 and 900, while "1400x" fails on the empty
  // height. A bad height can leave width already written.
  std::size_t x = text.find('x');
  if (x == std::string::npos) return false;
  return ParseIndex(text.substr(0, x), 200, 10000, width) && ParseIndex(text.substr(x + 1), 200, 10000, height);
}

}  // namespace

std::string WindowUsage() {
  return std::string("Usage: wirelens [options]\n"
                     "The HTTP traffic monitor window: a forward proxy (or a HAR replay) whose\n"
                     "exchanges are filtered, highlighted and shown.\n"
                     "\n") +
         CaptureOptionsUsage() +
         "  --settings FILE         keep rules, layout and theme in this INI file instead of\n"
         "                          the user's settings\n"
         "  --screenshot FILE.png   with --replay: once the replay has been handled and the\n"
         "                          window painted, save a picture of the window and exit\n"
         "  --focus-row N           then focus row N (from 0)\n"
         "  --page INDEX            then show detail page INDEX (0 Main ... 4 Response Preview)\n"
         "  --window-size WxH       start the window with this size in pixels (1400x900)\n"
         "  --dialog NAME           then open a dialog over the window: filters, wizard,\n"
         "                          rules, find, https, launch or source\n"
         "  --exit-after-replay     with --replay: exit once the replay has been handled\n"
         "  --live-report FILE      measure how long input waits for the window while it\n"
         "                          runs; at exit write the delays (median, p99, max in ms)\n"
         "                          and the log's row count to FILE as JSON\n"
         "  --help                  show this text\n";
}

std::optional<WindowOptions> ParseWindowOptions(const std::vector<std::string>& args, std::string& error) {
  WindowOptions o;
  CCommandLine line(args);
  while (line.Next()) {
    const std::string& name = line.Name();
    if (line.Arg() == "--help" || line.Arg() == "-h") { o.help = true; continue; }
    if (line.Arg() == "--exit-after-replay") { o.exitAfterReplay = true; continue; }
    if (bool* flag = CaptureOptionFlag(o, line.Arg())) { *flag = true; continue; }
    // The capture options' field is looked up first, and the window's own string options override
    // it by name. A non-null text means the option takes one string value.
    std::string* text = CaptureOptionField(o, name);
    if (name == "--screenshot") text = &o.screenshot;
    if (name == "--dialog") text = &o.dialog;
    if (name == "--live-report") text = &o.liveReport;
    if (text) {
      if (!line.TakeValue(*text, error)) return std::nullopt;
      continue;
    }
    if (name == "--window-size") {
      std::string value;
      if (!line.TakeValue(value, error)) return std::nullopt;
      if (!ParseSize(value, o.width, o.height)) {
        error = "option --window-size needs WIDTHxHEIGHT in pixels (200 to 10000), not '" + value + "'";
        return std::nullopt;
      }
      continue;
    }
    if (name == "--focus-row" || name == "--page") {
      std::string value;
      if (!line.TakeValue(value, error)) return std::nullopt;
      bool row = name == "--focus-row";
      // Rows may go up to the largest int, pages only from 0 to 4. The parsed value goes straight
      // into focusRow or page.
      if (!ParseIndex(value, 0, row ? 0x7fffffff : 4, row ? o.focusRow : o.page)) {
        error = "option " + name + (row ? " needs a row number from 0" : " needs a page from 0 to 4") + ", not '" +
                value + "'";
        return std::nullopt;
      }
      continue;
    }
    error = line.Unknown();
    return std::nullopt;
  }
  // These checks run after every option is read, so they hold whatever order the options came in.
  if (!CheckCaptureOptions(o, error)) return std::nullopt;
  if (!o.dialog.empty() && !IsScriptedDialogName(o.dialog)) {
    error = "option --dialog needs one of filters, wizard, rules, find, https, launch, source, not '" + o.dialog + "'";
    return std::nullopt;
  }
  // Example: --screenshot out.png alone fails with "--screenshot needs --replay", and
  // --exit-after-replay alone names itself. With both options, the message names --screenshot.
  if (o.Scripted() && o.replay.empty()) {
    error = (o.screenshot.empty() ? "--exit-after-replay" : "--screenshot") + std::string(" needs --replay");
    return std::nullopt;
  }
  return o;
}

}  // namespace wirelens
