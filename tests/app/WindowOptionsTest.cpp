#include <gtest/gtest.h>

#include "app/WindowOptions.h"

using namespace wirelens;

TEST(WindowOptions, TakesTheCaptureOptionsAndTheScriptedRunOptions) {
  std::string error;
  auto o = ParseWindowOptions({"--replay", "a.har", "--pace=recorded", "--settings", "s.ini", "--screenshot=x.png",
                               "--focus-row", "12", "--page", "3", "--dialog", "rules", "--window-size", "1400x900"},
                              error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->replay, "a.har");
  EXPECT_EQ(o->pace, "recorded");
  EXPECT_EQ(o->settings, "s.ini");
  EXPECT_EQ(o->screenshot, "x.png");
  EXPECT_EQ(o->focusRow, 12);
  EXPECT_EQ(o->page, 3);
  EXPECT_EQ(o->dialog, "rules");
  EXPECT_EQ(o->width, 1400);
  EXPECT_EQ(o->height, 900);
  EXPECT_TRUE(o->Scripted());
}

TEST(WindowOptions, RefusesBadCommandLinesWithAReason) {
  struct Case { std::vector<std::string> args; const char* reason; };
  const Case cases[] = {
      {{"--page", "5"}, "from 0 to 4"},
      {{"--focus-row", "-1"}, "row number"},
      {{"--screenshot", "x.png"}, "needs --replay"},
      {{"--exit-after-replay"}, "needs --replay"},
      {{"--replay", "a.har", "--listen", "127.0.0.1:1"}, "exclude"},
      {{"--settings"}, "needs a value"},
      {{"--count", "3"}, "unknown option"},
      {{"--dialog", "about"}, "filters, wizard, rules, find"},
      {{"--window-size", "1400"}, "WIDTHxHEIGHT"},
      {{"--window-size", "50x50"}, "WIDTHxHEIGHT"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseWindowOptions(c.args, error)) << c.args[0];
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

// The window takes the HTTPS options of both front ends, and its HTTPS and
// Launch Program dialogs can be opened by a scripted run.
TEST(WindowOptions, TakesTheHttpsOptionsAndTheirDialogs) {
  std::string error;
  auto o = ParseWindowOptions({"--intercept-tls", "--upstream-insecure", "--ca-dir", "/tmp/ca", "--listen",
                               "127.0.0.1:0", "--upstream-ca", "/tmp/origins.pem", "--no-intercept=*.a.test,b.test"},
                              error);
  ASSERT_TRUE(o) << error;
  EXPECT_TRUE(o->interceptTls);
  EXPECT_TRUE(o->upstreamInsecure);
  EXPECT_EQ(o->caDir, "/tmp/ca");
  EXPECT_EQ(o->upstreamCa, "/tmp/origins.pem");
  EXPECT_EQ(o->noIntercept, "*.a.test,b.test");
  for (const char* dialog : {"https", "launch"}) {
    auto scripted = ParseWindowOptions({"--replay", "a.har", "--screenshot", "x.png", "--dialog", dialog}, error);
    ASSERT_TRUE(scripted) << error;
    EXPECT_EQ(scripted->dialog, dialog);
  }
  EXPECT_FALSE(ParseWindowOptions({"--replay", "a.har", "--intercept-tls"}, error));
  EXPECT_FALSE(ParseWindowOptions({"--replay", "a.har", "--no-intercept", "a.test"}, error));
  for (const char* name : {"--intercept-tls", "--upstream-ca FILE", "--no-intercept HOSTS"})
    EXPECT_NE(WindowUsage().find(name), std::string::npos) << name;
}

TEST(WindowOptions, LiveReportIsOffUnlessAFileIsGiven) {
  std::string error;
  auto plain = ParseWindowOptions({"--listen", "127.0.0.1:8080"}, error);
  ASSERT_TRUE(plain) << error;
  EXPECT_TRUE(plain->liveReport.empty());
  auto live = ParseWindowOptions({"--listen", "127.0.0.1:8080", "--live-report", "/tmp/live.json"}, error);
  ASSERT_TRUE(live) << error;
  EXPECT_EQ(live->liveReport, "/tmp/live.json");
  EXPECT_FALSE(live->Scripted());
  EXPECT_FALSE(ParseWindowOptions({"--live-report"}, error));
}
