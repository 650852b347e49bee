// Interim responses and answers that come before the request has been sent
// whole: curl and raw sockets through the proxy to origins that answer early.
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ProxyFixture.h"

namespace {

// Distinct lines, so a lost, doubled or swapped block shows.
std::string NumberedBody(std::size_t size) {
  std::string body;
  for (int i = 0; body.size() < size; ++i) body += "line " + std::to_string(i) + " of the upload\n";
  body.resize(size);
  return body;
}

std::string WriteTemp(const std::string& name, const std::string& bytes) {
  std::string path = testing::TempDir() + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

class ProxyInterim : public ProxyEndToEnd {};

// curl sends Expect: 100-continue for a body over 1 MiB and waits for the 100.
TEST_F(ProxyInterim, ContinueThenALargeUploadArrivesWholeAndInOrder) {
  const std::string body = NumberedBody(3 * 1024 * 1024 + 17);
  std::string file = WriteTemp("tapline_continue_body", body);
  std::string received, expect;
  COriginServer origin([&](int fd) {
    std::string in, header;
    if (!COriginServer::ReadHeader(fd, in, header)) return;
    expect = header.find("Expect: 100-continue") != std::string::npos ? "yes" : "no";
    COriginServer::Send(fd, "HTTP/1.1 100 Continue\r\n\r\n");
    if (!COriginServer::ReadBody(fd, in, COriginServer::ContentLength(header), received)) return;
    std::string answer = "got " + std::to_string(received.size());
    COriginServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(answer.size()) + "\r\n\r\n" + answer);
  });
  EXPECT_EQ(Curl("-w ' %{http_code}' --data-binary @" + file + " " + Origin(origin, "/up")),
            "got " + std::to_string(body.size()) + " 200");
  EXPECT_EQ(expect, "yes");
  EXPECT_TRUE(received == body) << "the origin got other bytes than were sent";
  EXPECT_TRUE(Joined(CE_REQUEST_DATA) == body) << "the record holds other bytes than were sent";
  auto responses = OfKind(CE_RESPONSE_HEADER);
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].text, "200 OK");
  EXPECT_EQ(responses[0].data.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_TRUE(OfKind(CE_FAILED).empty());
  std::filesystem::remove(file);
}

TEST_F(ProxyInterim, EarlyHintsAreForwardedAndTheFinalResponseIsTheItems) {
  COriginServer origin([](int fd, const COriginServer::Request&) {
    COriginServer::Send(fd, "HTTP/1.1 103 Early Hints\r\nLink: </s.css>; rel=preload\r\n\r\n");
    usleep(20000);
    return Reply(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  });
  // Twice on one connection: the exchange after an interim response starts clean.
  EXPECT_EQ(Curl("-w ' %{http_code}' " + Origin(origin, "/a") + " " + Origin(origin, "/b")), "ok 200ok 200");
  auto events = Events();
  ASSERT_EQ(events.size(), 6u);
  for (std::size_t i = 0; i < 6; i += 3) {
    EXPECT_EQ(events[i].kind, CE_REQUEST_HEADER);
    EXPECT_EQ(events[i + 1].kind, CE_RESPONSE_HEADER);
    EXPECT_EQ(events[i + 1].text, "200 OK");
    EXPECT_EQ(events[i + 1].data, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n");
    EXPECT_EQ(events[i + 2].data, "ok");
  }
  EXPECT_EQ(origin.Connections(), 1);

  // An HTTP/1.0 client is not sent interim responses at all.
  CRawClient client(m_port);
  ASSERT_TRUE(client.Send("GET " + Origin(origin, "/c") + " HTTP/1.0\r\n\r\n"));
  std::string reply;
  EXPECT_TRUE(client.ReadToClose(reply));
  EXPECT_EQ(reply, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
}

struct EarlyCase {
  const char* name;
  const char* curlArgs;  // how curl sends the body
  bool answer;           // the origin answers 413 (else closes without a word)
  const char* status;    // what the client gets
};

class ProxyEarlyAnswer : public ProxyEndToEnd, public ::testing::WithParamInterface<EarlyCase> {};

// The origin reads the header alone, answers (or not) and closes while the
// client is still sending: the client gets the origin's own answer.
TEST_P(ProxyEarlyAnswer, ReachesTheClientAsTheExchangesResponse) {
  const EarlyCase& c = GetParam();
  std::string file = WriteTemp("tapline_early_body", NumberedBody(4 * 1024 * 1024));
  COriginServer origin([&c](int fd) {
    std::string in, header;
    if (!COriginServer::ReadHeader(fd, in, header)) return;
    if (c.answer)
      COriginServer::Send(fd, "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 10\r\nConnection: close\r\n\r\ntoo large\n");
    shutdown(fd, SHUT_RDWR);
  });
  std::string out = Curl(std::string(c.curlArgs) + " -w '\n%{http_code}' --data-binary @" + file + " " +
                         Origin(origin, "/up"));
  std::size_t last = out.rfind('\n');
  ASSERT_NE(last, std::string::npos) << out;
  EXPECT_EQ(out.substr(last + 1), c.status);
  auto events = Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().kind, CE_REQUEST_HEADER);
  if (c.answer) {
    auto responses = OfKind(CE_RESPONSE_HEADER);
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].text, "413 Payload Too Large");
    EXPECT_EQ(out.substr(0, last), "too large\n");
    EXPECT_EQ(Joined(CE_RESPONSE_DATA), "too large\n");
    EXPECT_TRUE(OfKind(CE_FAILED).empty());
    // No request data after the response header.
    bool answered = false;
    for (const Event& e : events) {
      answered = answered || e.kind == CE_RESPONSE_HEADER;
      EXPECT_FALSE(answered && e.kind == CE_REQUEST_DATA);
    }
  } else {
    EXPECT_EQ(events.back().kind, CE_FAILED);
    EXPECT_TRUE(OfKind(CE_RESPONSE_HEADER).empty());
  }
  std::filesystem::remove(file);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProxyEarlyAnswer,
    ::testing::Values(EarlyCase{"AnswerInsteadOfContinue", "", true, "413"},
                      EarlyCase{"AnswerInsideTheUpload", "-H 'Expect:'", true, "413"},
                      EarlyCase{"CloseInsideTheUpload", "-H 'Expect:'", false, "502"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
