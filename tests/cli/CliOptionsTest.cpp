#include <gtest/gtest.h>

#include "cli/CliOptions.h"

using namespace wirelens;

TEST(CliOptions, ParsesEveryOptionInBothForms) {
  std::string error;
  auto o = ParseCliOptions({"--listen", "127.0.0.1:9000", "--settings=r.ini", "--save-summary", "s.log",
                            "--save-all=a.log", "--duration", "2.5", "--count=7", "--quiet"},
                           error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->listen, "127.0.0.1:9000");
  EXPECT_EQ(o->settings, "r.ini");
  EXPECT_EQ(o->saveSummary, "s.log");
  EXPECT_EQ(o->saveAll, "a.log");
  EXPECT_DOUBLE_EQ(o->duration, 2.5);
  EXPECT_EQ(o->count, 7);
  EXPECT_TRUE(o->quiet);
  EXPECT_EQ(o->pace, "fast");

  o = ParseCliOptions({"--header-timeout", "5", "--max-connections=9", "--allow-private-targets"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->headerTimeout, "5");
  EXPECT_EQ(o->maxConnections, "9");
  EXPECT_TRUE(o->allowPrivateTargets);
  for (const char* name : {"--header-timeout", "--max-connections", "--allow-private-targets"})
    EXPECT_NE(std::string(CliUsage()).find(name), std::string::npos) << name;

  o = ParseCliOptions({"--replay", "x.har", "--pace", "recorded"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->replay, "x.har");
  EXPECT_EQ(o->pace, "recorded");
}

TEST(CliOptions, RefusesBadCommandLinesWithAReason) {
  struct Case { std::vector<std::string> args; const char* reason; };
  const Case cases[] = {
      {{"--listen"}, "needs a value"},
      {{"--count", "many"}, "needs a number"},
      {{"--duration", "-1"}, "needs a number"},
      {{"--pace", "slow"}, "fast or recorded"},
      {{"--replay", "a.har", "--listen", "127.0.0.1:1"}, "exclude"},
      {{"--replay", "a.har", "--max-connections", "5"}, "exclude"},
      {{"--header-timeout", "0"}, "--header-timeout needs whole seconds"},
      {{"--max-connections", "many"}, "--max-connections needs a number"},
      {{"--frobnicate"}, "unknown option"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseCliOptions(c.args, error)) << c.args[0];
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}
