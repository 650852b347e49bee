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
      {{CaptureSourceKind::Ebpf, "", "lo", "tcp", "z.pcap"}, "", "", "", "", "127.0.0.1:9000"},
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
    EXPECT_EQ(out.ebpf, c.choice.kind == CaptureSourceKind::Ebpf);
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

TEST(CaptureSource, TheDescriptionNamesTheSourceAndTellsTheLibrarysWarning) {
  CaptureOptions proxy, passive, file, replay, ebpf;
  passive.sniff = "lo";
  ebpf.ebpf = true;
  file.readPcap = "/tmp/w.pcap";
  replay.replay = "/tmp/r.har";
  const std::string dropped = "; warning: the kernel dropped 12 packets (the capture fell behind)";
  // The newest refusal first, as the library lists them.
  const std::string refused = "; warning: 4 TLS handshakes with clients failed (do they trust the authority?)"
                              "; warning: client refused the interception certificate for b.test: unknown ca (3 times)"
                              "; warning: client refused the interception certificate for a.test: unknown ca (once)";
  const struct {
    const CaptureOptions& options;
    std::string status, expected;
  } cases[] = {
      {proxy, "listening on 127.0.0.1:41234; 3 connections", "Proxy on 127.0.0.1:41234"},
      {proxy, "listening on [::1]:8888", "Proxy on [::1]:8888"},
      {proxy, "listening on 127.0.0.1:8888" + refused, "Proxy on 127.0.0.1:8888 - client refused the interception "
                                                       "certificate for b.test: unknown ca (3 times)"},
      {passive, "capturing on lo (tcp)", "Passive on lo"},
      {passive, "capturing on lo (tcp)" + dropped,
       "Passive on lo - the kernel dropped 12 packets (the capture fell behind)"},
      {file, "reading /tmp/w.pcap", "Reading /tmp/w.pcap"},
      {replay, "replaying /tmp/r.har", "Replay /tmp/r.har"},
      {ebpf, "capturing TLS of every program through /lib/libssl.so.3; warning: the kernel dropped 3 TLS records",
       "Every program (eBPF) - the kernel dropped 3 TLS records"},
  };
  for (const auto& c : cases) EXPECT_EQ(SourceDescription(c.options, c.status), c.expected);
}
