/*
 * Runs the capture proxy inside the test process, records every event it reports, and lets tests
 * act as the client through curl or a raw TCP socket. SetUp applies the default options and then
 * the fixture's extras. It starts the proxy with Collect as the callback and reads the port from
 * the status text; TearDown closes the proxy. Collect runs on the proxy's threads and appends
 * copies under m_mutex, while Events, EndMarkers, OfKind and Joined read snapshots under the same
 * lock. CRawClient keeps bytes read past a marker in m_pending, so the next ReadUntil sees them
 * first.
 */
#include "ProxyFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

// Returns everything the shell command wrote to the pipe; the loop ends when fread returns 0, at
// end of output.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return out;
}

bool Reply(int fd, const std::string& bytes) {
  COriginServer::Send(fd, bytes);
  return true;
}

void ProxyEndToEnd::SetUp() {
  // Options outlive a capture session: every test starts from the defaults.
  const Options defaults = {{"replay", ""},
                            {"listen", "127.0.0.1:0"},
                            {"header-timeout", "30"},
                            {"max-connections", "1024"},
                            {"allow-private-targets", "0"},
                            {"intercept-tls", "0"},
                            {"upstream-insecure", "0"},
                            {"upstream-ca", ""},
                            {"no-intercept", ""}};
  for (const auto& [name, value] : defaults) SetCaptureOption(name.c_str(), value.c_str());
  for (const auto& [name, value] : ExtraOptions()) ASSERT_EQ(SetCaptureOption(name.c_str(), value.c_str()), 0) << name;
  // The fixture itself is the callback context that Collect casts back, so it must stay alive
  // until CloseHTTP in TearDown.
  ASSERT_EQ(InitHTTP(&ProxyEndToEnd::Collect, this), 0);
  char message[256];
  ASSERT_EQ(GetCaptureStatus(message, sizeof message), CAPTURE_STATUS_RUNNING);
  std::string text = message;
  ASSERT_EQ(text.rfind("listening on ", 0), 0u) << text;
  m_port = text.substr(text.rfind(':') + 1);
}

void ProxyEndToEnd::TearDown() { EXPECT_EQ(CloseHTTP(), 0); }

int32_t ProxyEndToEnd::Collect(void*, const CAPTURE_EVENT* e, void* context) {
  auto* self = static_cast<ProxyEndToEnd*>(context);
  // Counts callbacks that arrive once m_closed is set, so a test can check that none come late.
  if (self->m_closed.load()) ++self->m_lateCalls;
  const CAPTURE_EVENT_EX* ex = GetCaptureEventEx(e);
  EXPECT_NE(ex, nullptr);
  bool header = e->nKind == CE_REQUEST_HEADER || e->nKind == CE_RESPONSE_HEADER;
  // A failure's reason travels in the extension's text.
  std::string reason = e->nKind == CE_FAILED && ex && ex->pText ? std::string(ex->pText, ex->nTextLength) : "";
  // The strings are copied out before the lock is taken. For header kinds, data is the whole
  // header text from the extension; for failures, the reason; otherwise, the raw block.
  Event copy{e->nKind,
             e->nCaptureId,
             std::string(wirelens::EventUser(*e)),
             std::string(wirelens::EventProgram(*e)),
             std::string(wirelens::EventUrlOrStatus(*e, ex)),
             header ? std::string(wirelens::EventHeaderText(*e, ex))
                    : e->nKind == CE_FAILED ? reason : std::string(wirelens::EventBlock(*e)),
             e->nHeaderSize,
             e->nContentSize};
  EXPECT_LE(e->nDataLength, CAPTURE_DATA_SIZE);
  std::lock_guard lock(self->m_mutex);
  // End markers are empty CE_RESPONSE_DATA records. They are kept apart from m_events, paired with
  // the number of events stored so far; a marker seen after 3 events is stored as (id, 3).
  if (ex && (ex->nFlags & CAPTURE_EX_EXCHANGE_END)) {
    EXPECT_EQ(e->nKind, CE_RESPONSE_DATA);
    EXPECT_EQ(e->nDataLength, 0);
    self->m_endMarkers.emplace_back(e->nCaptureId, self->m_events.size());
    return 1;
  }
  self->m_events.push_back(std::move(copy));
  return 1;
}

std::string ProxyEndToEnd::Curl(const std::string& args) {
  // An empty --noproxy overrides any no_proxy setting in the environment, so loopback origins
  // still go through -x. stderr is merged into the returned text.
  return Shell("curl -s --noproxy '' --max-time 20 -x http://127.0.0.1:" + m_port + " " + args + " 2>&1");
}

std::string ProxyEndToEnd::Origin(const COriginServer& o, const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(o.Port()) + path;
}

std::vector<Event> ProxyEndToEnd::Events() {
  std::lock_guard lock(m_mutex);
  return m_events;
}

// Polls every 5 ms and gives up after 5 s, returning whatever it has, so callers must check the
// count. An atLeast of 0 returns at once.
std::vector<std::pair<uint32_t, std::size_t>> ProxyEndToEnd::EndMarkers(std::size_t atLeast) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    {
      std::lock_guard lock(m_mutex);
      if (m_endMarkers.size() >= atLeast || std::chrono::steady_clock::now() >= deadline) return m_endMarkers;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::vector<Event> ProxyEndToEnd::OfKind(int kind) {
  std::vector<Event> out;
  for (auto& e : Events())
    if (e.kind == kind) out.push_back(e);
  return out;
}

std::string ProxyEndToEnd::Joined(int kind) {
  std::string out;
  for (auto& e : OfKind(kind)) out += e.data;
  return out;
}

CRawClient::CRawClient(const std::string& port) {
  m_fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // An unparsable port becomes 0 and the connect fails. A failed connect leaves m_fd at -1, which
  // makes Connected false.
  a.sin_port = htons(static_cast<uint16_t>(std::atoi(port.c_str())));
  if (connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(m_fd);
    m_fd = -1;
  }
}

CRawClient::~CRawClient() {
  if (m_fd >= 0) close(m_fd);
}

bool CRawClient::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; partial sends loop until
    // every byte is out.
    ssize_t n = send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Starts from bytes kept by the previous call. It returns text up to and including the marker and
// keeps the rest: reading "...\r\n\r\npong" with marker "\r\n\r\n" returns through the blank line
// and keeps "pong". With no marker found, it returns everything read.
std::string CRawClient::ReadUntil(std::string_view marker, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::string text;
  text.swap(m_pending);
  char buf[4096];
  while (text.find(marker) == std::string::npos && !m_ended) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{m_fd, POLLIN, 0};
    // A timeout or poll error stops reading without setting m_ended. Only recv returning 0 or less
    // marks the connection as ended, and that also stops later calls from reading.
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t n = recv(m_fd, buf, sizeof buf, 0);
    if (n <= 0) m_ended = true;
    else text.append(buf, static_cast<std::size_t>(n));
  }
  std::size_t at = text.find(marker);
  if (at != std::string::npos) {
    m_pending = text.substr(at + marker.size());
    text.resize(at + marker.size());
  }
  return text;
}

bool CRawClient::ReadToClose(std::string& out, std::chrono::milliseconds limit) {
  // The marker is not expected in any reply, so reading runs until the proxy closes or the limit
  // passes.
  out = ReadUntil(std::string_view("\0\0never\0\0", 11), limit);
  return m_ended;
}
