// The status bar names the capture source that is live: the proxy with its
// bound address, a passive capture's interface, or the file being read; and
// the clients that refuse an intercepting proxy's certificate as they do.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>

#include <cstdint>
#include <fstream>
#include <memory>

#include "QtWait.h"
#include "app/CMainFrame.h"
#include "capture/CaptureSource.h"

namespace wirelens {
namespace {

// A pcap file with its header and no packet.
void WriteEmptyPcap(const std::string& path) {
  const uint32_t header[6] = {0xA1B2C3D4, 0x00040002, 0, 0, 262144, 1};
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(header), sizeof header);
}

TEST(FrameSourcePane, NamesTheLiveSource) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string pcap = dir.filePath("empty.pcap").toStdString();
  WriteEmptyPcap(pcap);
  const std::string har = WIRELENS_SHARED_FIXTURES_DIR "/har/chrome_github.com_home.har";
  struct Case {
    CaptureOptions options;
    QString pattern;
  };
  CaptureOptions proxy, file, replay;
  proxy.listen = "127.0.0.1:0";
  file.readPcap = pcap;
  replay.replay = har;
  const Case cases[] = {
      {proxy, "^Proxy on 127\\.0\\.0\\.1:[1-9][0-9]*$"},
      {file, "^Reading " + QRegularExpression::escape(QString::fromStdString(pcap)) + "$"},
      {replay, "^Replay " + QRegularExpression::escape(QString::fromStdString(har)) + "$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern.toStdString());
    QSettings settings(dir.filePath("settings.ini"), QSettings::IniFormat);
    auto frame = std::make_unique<CMainFrame>(settings, c.options);
    auto* pane = frame->statusBar()->findChild<QLabel*>(QStringLiteral("CaptureSource"));
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(QRegularExpression(c.pattern).match(pane->text()).hasMatch()) << pane->text().toStdString();
    frame->Shutdown();
  }
}

// A loopback port that takes connections and says nothing: a tunnel's origin.
class CSilentOrigin {
 public:
  CSilentOrigin() {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(m_fd, 8) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    m_port = ntohs(address.sin_port);
  }
  ~CSilentOrigin() {
    if (m_fd >= 0) ::close(m_fd);
  }
  int Port() const { return m_port; }

 private:
  int m_fd = -1;
  int m_port = 0;
};

// curl does not trust the user's authority: it refuses the leaf, which makes
// no row, and the source pane says who refused it.
TEST(FrameSourcePane, TellsAClientThatRefusedTheInterceptionCertificate) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  CSilentOrigin origin;
  ASSERT_NE(origin.Port(), 0);
  CaptureOptions options;
  options.listen = "127.0.0.1:0";
  options.interceptTls = true;
  options.caDir = dir.filePath("ca").toStdString();
  QSettings settings(dir.filePath("settings.ini"), QSettings::IniFormat);
  auto frame = std::make_unique<CMainFrame>(settings, options);
  auto* pane = frame->statusBar()->findChild<QLabel*>(QStringLiteral("CaptureSource"));
  ASSERT_NE(pane, nullptr);
  std::string status;
  frame->CaptureStatus(&status);
  const QString proxy = QString::fromStdString(ListeningAddress(status));
  ASSERT_FALSE(proxy.isEmpty()) << status;

  // HTTP/1.1 alone: a client that offers h2 has the origin asked first, and this one never answers.
  QProcess curl;
  curl.start(QStringLiteral("curl"), {"-s", "--http1.1", "-o", "/dev/null", "--max-time", "20", "--noproxy", "", "--proxy",
                                      "http://" + proxy, QStringLiteral("https://127.0.0.1:%1/").arg(origin.Port())});
  ASSERT_TRUE(curl.waitForFinished(30000));
  EXPECT_NE(curl.exitCode(), 0);

  const QRegularExpression told("^Proxy on " + QRegularExpression::escape(proxy) +
                                " - client refused the interception certificate for 127\\.0\\.0\\.1: unknown ca \\(once\\)$");
  EXPECT_TRUE(testing::WaitUntil([&] { return told.match(pane->text()).hasMatch(); }, 20000))
      << pane->text().toStdString();
  EXPECT_EQ(frame->Log().ItemCount(), 0u);
  frame->Shutdown();
}

}  // namespace
}  // namespace wirelens
