// The window reading a pcap file: its end is the end of the capture, as a
// replay's is, with every exchange of the file in the log.
#include <gtest/gtest.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <memory>

#include "app/CMainFrame.h"
#include "tapline/TaplineApi.h"

namespace wirelens {
namespace {

TEST(FramePcapTest, TheEndOfTheFileEndsTheCaptureWithEveryExchangeIn) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string pcap = dir.filePath("wire.pcap").toStdString();
  const std::string make = "python3 '" WIRELENS_MAKE_PCAP "' '" + pcap + "' 2 3";  // 2 connections, 3 exchanges each
  ASSERT_EQ(std::system(make.c_str()), 0);
  QSettings settings(dir.filePath("settings.ini"), QSettings::IniFormat);
  CaptureOptions options;
  options.readPcap = pcap;
  auto frame = std::make_unique<CMainFrame>(settings, options);
  QSignalSpy ended(frame.get(), &CMainFrame::captureEnded);
  // Waited for here: a failing QTRY_ macro would not fail a gtest.
  for (int i = 0; i < 400 && ended.count() == 0; ++i) QTest::qWait(50);
  ASSERT_EQ(ended.count(), 1) << "captureEnded never came";
  EXPECT_EQ(frame->CaptureStatus(), CAPTURE_STATUS_ENDED);
  EXPECT_EQ(frame->Log().ItemCount(), 6u);
}

}  // namespace
}  // namespace wirelens
