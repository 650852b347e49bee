// Connections that each hold back one segment and stuff early bytes after it:
// what the capture holds for them all together stays under its limit, the
// oldest connections let go first, and the count reaches the capture's status.
#include <gtest/gtest.h>
#include <tins/packet_writer.h>
#include <tins/ethernetII.h>
#include <tins/tcp.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "SniffTestSupport.h"
#include "tapline/TaplineApi.h"

namespace {

using snifftest::CWire;
using snifftest::Frame;
using snifftest::Side;

constexpr std::size_t kSegment = 1000;

// flows uploads, each sending its header, then all of its body but the first
// segment, the flows taking turns segment by segment; nothing is acknowledged.
std::vector<Frame> Stuffed(int flows, std::size_t bodyEach) {
  const std::string body(bodyEach, 'x');
  std::vector<CWire> wires;
  std::vector<Frame> all;
  for (int i = 0; i < flows; ++i) {
    CWire& w = wires.emplace_back(static_cast<uint16_t>(40000 + i));
    w.Handshake();
    w.Send(Side::Client, "POST /up/" + std::to_string(i) + " HTTP/1.1\r\nHost: example.com\r\nContent-Length: " +
                             std::to_string(bodyEach) + "\r\n\r\n");
    all.insert(all.end(), w.frames.begin(), w.frames.end());
  }
  for (std::size_t at = kSegment; at < bodyEach; at += kSegment)
    for (CWire& w : wires)
      all.push_back(w.Make(Side::Client, Tins::TCP::ACK | Tins::TCP::PSH, w.Sequence(Side::Client) + static_cast<uint32_t>(at),
                           std::string_view(body).substr(at, kSegment)));
  return all;
}

TEST(SniffMemory, EarlyBytesOfAllConnectionsStayUnderTheLimitOldestLettingGoFirst) {
  constexpr std::size_t kLimit = 256 << 10;
  snifftest::Capture capture = snifftest::Run(Stuffed(30, 64 << 10), kLimit);
  EXPECT_LE(capture.mostHeld, kLimit + 2 * kSegment);
  EXPECT_GT(capture.shed, 30u * (64 << 10) - kLimit - 64 * kSegment);  // all but what fits, roughly
  auto list = capture.List();
  ASSERT_EQ(list.size(), 30u);
  EXPECT_EQ(list.front().failure, "capture gap");
  EXPECT_EQ(list.back().failure, "the capture ended");  // the newest still held its bytes
  for (const auto& x : list) EXPECT_TRUE(x.failure == "capture gap" || x.failure == "the capture ended") << x.failure;
}

// An answer whose acknowledgements the capture never sees: what its
// direction holds for them stays near 1 MiB, the oldest bytes going on in
// order, and the answer arrives whole.
TEST(SniffMemory, BytesNeverAcknowledgedAreHeldUpToTheDirectionsLimit) {
  std::string body(3 << 20, 0);
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  CWire w;
  w.Handshake();
  w.Send(Side::Client, "GET /big HTTP/1.1\r\nHost: example.com\r\n\r\n");
  w.Send(Side::Server, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  w.frames.pop_back();  // the client's acknowledgement
  snifftest::Capture capture = snifftest::Run(w.frames);
  constexpr std::size_t kSegments = (1 << 20) / 1400 + 2;
  EXPECT_LE(capture.mostHeld, (1u << 20) + 2 * 1400 + kSegments * 64) << capture.mostHeld;  // upkeep: 64 a chunk
  auto list = capture.List();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(list[0].ended);
  EXPECT_EQ(list[0].responseBody, body);
}

int32_t Ignore(void*, const CAPTURE_EVENT*, void*) { return 1; }

std::string Status(int32_t& code) {
  char text[2048] = {};
  code = GetCaptureStatus(text, sizeof text);
  return text;
}

TEST(SniffMemory, BytesLetGoAreToldInTheCaptureStatus) {
  char path[] = "/tmp/sniff-memory-XXXXXX.pcap";
  int fd = mkstemps(path, 5);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    Tins::PacketWriter writer(path, Tins::DataLinkType<Tins::EthernetII>());
    for (const Frame& f : Stuffed(8, 32 << 10)) {
      Tins::EthernetII eth(reinterpret_cast<const uint8_t*>(f.bytes.data()), static_cast<uint32_t>(f.bytes.size()));
      writer.write(eth);
    }
  }
  ASSERT_EQ(SetCaptureOption("read-pcap", path), 0);
  ASSERT_EQ(SetCaptureOption("sniff-filter", "tcp"), 0);  // another test may have left its own
  ASSERT_EQ(SetCaptureOption("sniff-held-limit", "65536"), 0);
  ASSERT_EQ(InitHTTP(&Ignore, nullptr), 0);
  int32_t code = 0;
  std::string status;
  for (int i = 0; i < 200 && ((status = Status(code)), code != CAPTURE_STATUS_ENDED); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  CloseHTTP();
  SetCaptureOption("read-pcap", "");
  SetCaptureOption("sniff-held-limit", "0");
  std::remove(path);
  EXPECT_EQ(code, CAPTURE_STATUS_ENDED) << status;
  EXPECT_NE(status.find(" bytes waiting for lost segments were let go at the memory limit"), std::string::npos) << status;
}

}  // namespace
