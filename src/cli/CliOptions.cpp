/*
 * Turns the monitor's argument list into CliOptions. A CCommandLine walks the arguments: bare
 * flags are set directly, options that take a value are routed to a string field or parsed as a
 * number, and anything unrecognised ends parsing with the line's own error. After the loop,
 * CheckCommands and then CheckCaptureOptions check combinations. CliUsage builds the help text
 * once, splicing in the capture options' shared usage text.
 */
#include "cli/CliOptions.h"

#include <cerrno>
#include <cstdlib>

namespace wirelens {
namespace {

// Accepts only a text that strtod consumes entirely without a range error and whose value is not
// negative, so "", "5s" and "-1" are refused while "2.5" gives 2.5.
bool ParseNumber(const std::string& text, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  out = std::strtod(text.c_str(), &end);
  return errno == 0 && end && *end == 0 && out >= 0;
}

// The one-shot commands exclude each other; --launch needs the proxy and ends
// with its program.
bool CheckCommands(CliOptions& o, bool sawProgram, std::string& error) {
  // The bools add as 0 or 1, so giving both --trust-ca and --list-rules counts 2 and is refused.
  const int commands = o.caPath + o.trustCa + o.untrustCa + o.launchGiven + o.listRules;
  if (commands > 1) error = "use one of --ca-path, --trust-ca, --untrust-ca, --launch, --list-rules";
  else if (sawProgram && !o.launchGiven) error = "a program after -- needs --launch";
  else if (o.launchGiven && o.launch.empty()) error = "--launch needs a program after --";
  else if (o.launchGiven && !o.replay.empty()) error = "--launch needs the proxy: it excludes --replay";
  else if (o.launchGiven && (o.duration > 0 || o.count > 0)) error = "--launch ends with its program: it excludes --duration and --count";
  else {
    // The program trusts the authority through its bundle, so its HTTPS is read.
    o.interceptTls = o.interceptTls || o.launchGiven;
    return true;
  }
  return false;
}

}  // namespace

const char* CliUsage() {
  // Built on the first call and kept in a static, so the returned pointer stays valid for the rest
  // of the process.
  static const std::string text =
      std::string("Usage: wirelens-cli [options]\n"
         "Headless HTTP traffic monitor: a forward proxy (or a HAR replay) whose exchanges\n"
         "are filtered, highlighted and logged like in the window.\n"
         "\n") +
         CaptureOptionsUsage("; exits at its end") +
         "  --settings FILE         read filter and highlighting rules from this INI file\n"
         "                          instead of the user's settings\n"
         "  --save-summary FILE     write one summary line per exchange as it completes\n"
         "  --save-all FILE         write every exchange in full (decoded content) as it completes\n"
         "  --export-xlsx FILE      write the traffic list to an .xlsx workbook at exit\n"
         "  --save-har FILE         write every exchange to a HAR 1.2 file at exit\n"
         "  --duration SECONDS      stop after this long\n"
         "  --count N               stop once N exchanges have been kept and answered\n"
         "  --quiet                 print no line per exchange\n"
         "  --list-rules            print the filter and highlighting rules as they were read\n"
         "                          (from --settings or the user's settings) and exit\n"
         "  --ca-path               print the path of the authority's certificate (made on\n"
         "                          first use, in --ca-dir) and exit\n"
         "  --trust-ca              make this system's store and your NSS database (Chromium)\n"
         "                          trust the authority (through sudo when not root), print\n"
         "                          each step and how to add it to Firefox; exit 1 if a step failed\n"
         "  --untrust-ca            undo --trust-ca\n"
         "  --launch -- PROGRAM [ARGS...]\n"
         "                          start PROGRAM with the proxy and a CA bundle holding the\n"
         "                          authority in its environment (implies --intercept-tls),\n"
         "                          stop when it exits, with its exit code; a first Ctrl+C,\n"
         "                          SIGTERM or SIGHUP goes to the program\n"
         "  --help                  show this text\n"
         "\n"
         "Stops on Ctrl+C, SIGTERM or SIGHUP, finishes the requested files and exits 0 (1 when\n"
         "something could not be written or decoded).\n";
  return text.c_str();
}

std::optional<CliOptions> ParseCliOptions(const std::vector<std::string>& args, std::string& error) {
  CliOptions o;
  CCommandLine line(args);
  bool sawProgram = false;
  while (line.Next()) {
    const std::string& name = line.Name();
    // Bare flags are matched against the whole argument, value-taking options against Name().
    if (line.Arg() == "--help" || line.Arg() == "-h") { o.help = true; continue; }
    if (line.Arg() == "--quiet" || line.Arg() == "-q") { o.quiet = true; continue; }
    if (line.Arg() == "--list-rules") { o.listRules = true; continue; }
    if (line.Arg() == "--ca-path") { o.caPath = true; continue; }
    if (line.Arg() == "--trust-ca") { o.trustCa = true; continue; }
    if (line.Arg() == "--untrust-ca") { o.untrustCa = true; continue; }
    if (line.Arg() == "--launch") { o.launchGiven = true; continue; }
    // Everything after "--" becomes the program and its arguments; sawProgram lets CheckCommands
    // refuse a program given without --launch.
    if (line.Arg() == "--") { o.launch = line.TakeRest(); sawProgram = true; continue; }
    if (bool* flag = CaptureOptionFlag(o, line.Arg())) { *flag = true; continue; }
    // The capture options' field is looked up first; the monitor's own file options then replace
    // it, and text stays null when neither matches.
    std::string* text = CaptureOptionField(o, name);
    if (name == "--save-summary") text = &o.saveSummary;
    if (name == "--save-all") text = &o.saveAll;
    if (name == "--export-xlsx") text = &o.exportXlsx;
    if (name == "--save-har") text = &o.saveHar;
    if (text) {
      // TakeValue sets error itself when the value is missing.
      if (!line.TakeValue(*text, error)) return std::nullopt;
      continue;
    }
    if (name == "--duration" || name == "--count") {
      std::string value;
      if (!line.TakeValue(value, error)) return std::nullopt;
      double number = 0;
      if (!ParseNumber(value, number)) { error = "option " + name + " needs a number, not '" + value + "'"; return std::nullopt; }
      // The count is truncated, so "--count 2.7" keeps 2, while the duration keeps its fraction.
      if (name == "--duration") o.duration = number; else o.count = static_cast<long>(number);
      continue;
    }
    // Any argument that reached this point matched no known option.
    error = line.Unknown();
    return std::nullopt;
  }
  // The commands first: --launch turns interception on, which the checks of
  // the other sources (replay, passive capture) then refuse.
  if (!CheckCommands(o, sawProgram, error) || !CheckCaptureOptions(o, error)) return std::nullopt;
  return o;
}

}  // namespace wirelens
