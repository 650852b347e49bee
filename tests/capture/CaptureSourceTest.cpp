#include <gtest/gtest.h>

#include <algorithm>

#include "capture/CaptureSource.h"

using namespace wirelens;

TEST(CaptureSource, AChoiceReplacesOnlyTheSourceAndReadsBackAsItself) {
  CaptureOptions base;
  base.listen = "127.0.0.1:9000";
  base.interceptTls = true;
  base.replay = "old.har";  // whatever ran before is replaced
  struct Case {
    CaptureSourceChoice choice;
    const char* replay;
    const char* readPcap;
    const char* sniff;
    const char* filter;
    const char* listen;
  };
  const Case cases[] = {
      {{CaptureSourceKind::Proxy, "0.0.0.0:8080", "", "", ""}, "", "", "", "", "0.0.0.0:8080"},
      {{CaptureSourceKind::Passive, "", "lo", "tcp port 80", ""}, "", "", "lo", "tcp port 80", "127.0.0.1:9000"},
      {{CaptureSourceKind::PcapFile, "", "", "tcp", "x.pcap"}, "", "x.pcap", "", "tcp", "127.0.0.1:9000"},
      {{CaptureSourceKind::HarFile, "", "", "tcp", "y.har"}, "y.har", "", "", "", "127.0.0.1:9000"},
  };
  for (const Case& c : cases) {
    CaptureOptions out;
    std::string error;
    ASSERT_TRUE(WithSource(base, c.choice, out, error)) << error;
    EXPECT_EQ(out.replay, c.replay);
    EXPECT_EQ(out.readPcap, c.readPcap);
    EXPECT_EQ(out.sniff, c.sniff);
    EXPECT_EQ(out.sniffFilter, c.filter);
    EXPECT_EQ(out.listen, c.listen);
    EXPECT_TRUE(out.interceptTls);  // the proxy's settings stay for a later switch back
    EXPECT_EQ(SourceOf(out).kind, c.choice.kind);
  }
}

TEST(CaptureSource, AChoiceWithoutItsInterfaceOrFileIsRefused) {
  const CaptureSourceChoice incomplete[] = {
      {CaptureSourceKind::Passive, "", "", "tcp", ""},
      {CaptureSourceKind::PcapFile, "", "", "", ""},
      {CaptureSourceKind::HarFile, "", "", "", ""},
  };
  for (const CaptureSourceChoice& c : incomplete) {
    CaptureOptions out;
    out.listen = "untouched";
    std::string error;
    EXPECT_FALSE(WithSource({}, c, out, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(out.listen, "untouched");
  }
}

TEST(CaptureSource, InterfacesStartWithAnyAndIncludeLoopback) {
  const auto names = NetworkInterfaces();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "any");
  EXPECT_NE(std::find(names.begin(), names.end(), "lo"), names.end());
}
