// Who a passive capture names for a connection when its two ends were used
// before: a local port taken again by another program must not get the
// identity of the connection that had it first.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <pcap/dlt.h>
#include <tins/ethernetII.h>
#include <tins/ip.h>
#include <tins/tcp.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "SniffTestSupport.h"
#include "tapline/SynWatch.h"

extern char** environ;

namespace {

using snifftest::CWire;
using snifftest::Side;
using tapline::CClientIdentity;
using tapline::CTcpEndpoint;

constexpr auto kNoWait = std::chrono::milliseconds(0);

CTcpEndpoint Loopback(uint16_t port) {
  CTcpEndpoint e;
  e.address[0] = 127;
  e.address[3] = 1;
  e.port = port;
  return e;
}

// A client's SYN from 127.0.0.1:from to 127.0.0.1:to, as an Ethernet frame.
std::vector<uint8_t> Syn(uint16_t from, uint16_t to, uint32_t seq) {
  Tins::TCP tcp(to, from);
  tcp.flags(Tins::TCP::SYN);
  tcp.seq(seq);
  Tins::EthernetII frame = Tins::EthernetII() / Tins::IP("127.0.0.1", "127.0.0.1") / tcp;
  return frame.serialize();
}

uint16_t PortOf(int fd) {
  sockaddr_in a{};
  socklen_t size = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  return ntohs(a.sin_port);
}

int LoopbackSocket(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? fd : -1;
}

bool ConnectTo(int fd, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

// A child process that connects from fd to port and waits to be killed. fd
// closes with a reset then, so its port is free at once, with no TIME_WAIT.
pid_t ConnectInChild(int fd, uint16_t port) {
  linger off{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
  pid_t child = fork();
  if (child == 0) {
    if (ConnectTo(fd, port)) pause();
    _exit(1);
  }
  close(fd);  // the child's socket alone
  return child;
}

void Kill(pid_t child) {
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

int AcceptWithin(int listener, int ms) {
  pollfd p{listener, POLLIN, 0};
  return poll(&p, 1, ms) == 1 ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
}

std::string ThisProgram() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : "";
}

// The local port of a connection that ended, taken again by another program
// (curl --local-port): the watcher names that program at its SYN, and each
// connection gets the identity seen at its own SYN. (Connections of this
// process are not looked up: the first client is a child.)
TEST(SniffAttribution, APortUsedAgainByAnotherProgramIsNotGivenTheFirstIdentity) {
  int listener = LoopbackSocket(0);
  ASSERT_GE(listener, 0);
  ASSERT_EQ(listen(listener, 4), 0);
  const uint16_t serverPort = PortOf(listener);
  int first = LoopbackSocket(0);
  ASSERT_GE(first, 0);
  const uint16_t clientPort = PortOf(first);
  pid_t child = ConnectInChild(first, serverPort);
  int accepted = AcceptWithin(listener, 5000);
  tapline::CSynWatch watch;
  const CTcpEndpoint client = Loopback(clientPort), server = Loopback(serverPort);
  auto firstSyn = Syn(clientPort, serverPort, 1000);
  watch.OnFrame(DLT_EN10MB, firstSyn.data(), firstSyn.size());
  std::optional<CClientIdentity> firstId = watch.Find(client, server, 1000, kNoWait);
  Kill(child);
  if (accepted >= 0) close(accepted);
  ASSERT_TRUE(firstId);
  ASSERT_EQ(firstId->program, ThisProgram());

  const std::string url = "http://127.0.0.1:" + std::to_string(serverPort) + "/";
  const std::string localPort = std::to_string(clientPort);
  std::vector<const char*> argv = {"curl", "-s", "--max-time", "20", "--noproxy", "*", "--local-port",
                                   localPort.c_str(), url.c_str(), nullptr};
  pid_t curl = 0;
  ASSERT_EQ(posix_spawnp(&curl, "curl", nullptr, nullptr, const_cast<char**>(argv.data()), environ), 0);
  int second = AcceptWithin(listener, 10000);  // curl then waits for an answer that never comes
  std::optional<CClientIdentity> secondId;
  if (second >= 0) {
    auto secondSyn = Syn(clientPort, serverPort, 777777);
    watch.OnFrame(DLT_EN10MB, secondSyn.data(), secondSyn.size());
    secondId = watch.Find(client, server, 777777, kNoWait);
    close(second);
  }
  Kill(curl);
  close(listener);
  ASSERT_GE(second, 0) << "curl did not connect from port " << clientPort;
  ASSERT_TRUE(secondId);
  EXPECT_NE(secondId->program.find("curl"), std::string::npos) << secondId->program;
  // Each answer is handed out once, to the connection whose SYN it was.
  EXPECT_FALSE(watch.Find(client, server, 1000, kNoWait));
}

// Two connections on the same ends, one after the other: each is attributed
// by its own SYN's number, and a connection joined mid-stream by none.
TEST(SniffAttribution, EachConnectionIsAskedForWithItsOwnSyn) {
  std::vector<snifftest::Frame> frames;
  for (uint32_t isn : {1000u, 5000000u}) {
    CWire w(45678, 80);
    w.SetSequence(Side::Client, isn);
    w.Handshake();
    w.Send(Side::Client, "GET /" + std::to_string(isn) + " HTTP/1.1\r\nHost: example.com\r\n\r\n");
    w.Send(Side::Server, "HTTP/1.1 204 No Content\r\n\r\n");
    w.Fin(Side::Client);
    w.Fin(Side::Server);
    frames.insert(frames.end(), w.frames.begin(), w.frames.end());
  }
  CWire joined(45679, 80);
  joined.Send(Side::Client, "GET /joined HTTP/1.1\r\nHost: example.com\r\n\r\n");
  frames.insert(frames.end(), joined.frames.begin(), joined.frames.end());

  auto bySyn = [](const CTcpEndpoint&, const CTcpEndpoint&, std::optional<uint32_t> synSeq) {
    return CClientIdentity{"u", synSeq ? std::to_string(*synSeq) : "none"};
  };
  std::vector<std::string> programs;
  for (const auto& x : snifftest::Run(frames, 0, bySyn).List()) programs.push_back(x.program);
  EXPECT_EQ(programs, (std::vector<std::string>{"1000", "5000000", "none"}));
}

}  // namespace
