// The status bar names the capture source that is live: the proxy with its
// bound address, a passive capture's interface, or the file being read.
#include <gtest/gtest.h>

#include <QLabel>
#include <QRegularExpression>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>

#include <cstdint>
#include <fstream>
#include <memory>

#include "app/CMainFrame.h"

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

}  // namespace
}  // namespace wirelens
