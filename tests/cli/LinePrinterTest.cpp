#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "cli/LinePrinter.h"

using namespace wirelens;
using namespace std::chrono_literals;

namespace {

class LinePrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::signal(SIGPIPE, SIG_IGN);  // as in the monitor: a gone reader is an error, not a signal
    ASSERT_EQ(::pipe(fds), 0);
  }
  void TearDown() override {
    for (int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  }
  void CloseEnd(int which) {
    ::close(fds[which]);
    fds[which] = -1;
  }
  std::string ReadAll() {
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }
  int fds[2] = {-1, -1};
};

std::string Line(int n) { return std::to_string(n) + std::string(90, '.') + "\n"; }

}  // namespace

TEST_F(LinePrinterTest, StoppedReaderLosesLinesNeverTheCallerAndMarkersAccountForEveryGap) {
  constexpr int kLines = 5000;
  CLinePrinter printer(fds[1], 8);
  // Nobody reads: the pipe fills after some hundred lines, and printing must still return at once.
  for (int i = 0; i < kLines / 2; ++i) printer.Print(Line(i));
  std::string printed;
  std::thread reader([&] { printed = ReadAll(); });
  for (int i = kLines / 2; i < kLines; ++i) {
    printer.Print(Line(i));
    if (i % 8 == 0) std::this_thread::sleep_for(1ms);  // room for the writer to catch up
  }
  const uint64_t dropped = printer.Finish(5s);
  CloseEnd(1);
  reader.join();

  // Lines come in order; a marker stands where lines are missing and says how many.
  std::istringstream lines(printed);
  const std::regex marker("wirelens-cli: (\\d+) lines dropped");
  int expected = 0;
  uint64_t marked = 0;
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, m, marker)) {
      marked += std::stoull(m[1]);
      expected += std::stoi(m[1]);
    } else {
      ASSERT_EQ(std::stoi(line), expected) << line;
      ++expected;
    }
  }
  EXPECT_GT(marked, 0u);
  EXPECT_EQ(dropped, marked + static_cast<uint64_t>(kLines - expected));
}

TEST_F(LinePrinterTest, FinishGivesUpOnAReaderThatNeverReads) {
  CLinePrinter printer(fds[1], 64);
  for (int i = 0; i < 2000; ++i) printer.Print(Line(i));
  const uint64_t dropped = printer.Finish(200ms);
  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  const std::string printed = ReadAll();
  const auto reached = static_cast<uint64_t>(std::count(printed.begin(), printed.end(), '\n'));
  EXPECT_GT(dropped, 0u);
  EXPECT_GE(dropped + reached, 2000u);
  printer.Print(Line(1));  // after Finish: counted, not written
  EXPECT_EQ(printer.Finish(0ms), dropped + 1);
}
