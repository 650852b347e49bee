#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "../support/TempFolder.h"
#include "../support/WireForms.h"
#include "capture/CCaptureDispatcher.h"
#include "cli/LogStream.h"
#include "export/LogFiles.h"

using namespace wirelens;
namespace fs = std::filesystem;

namespace {

using wirelens::testing::ReadFile;

// As the headless monitor does: each item the dispatcher closes goes to the stream.
struct StreamingListener : IDispatcherListener {
  StreamingListener(CLogStream& stream, const CTrafficLog& log) : stream(stream), log(log) {}
  void OnItemClosed(const CHTTPItem&) override { stream.AddClosedItems(log); }
  CLogStream& stream;
  const CTrafficLog& log;
};

class LogStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp.Make("wllogstream"));
    dir = temp.Path();
  }

  // Events are big (9312 bytes): made on the heap.
  void Send(int32_t kind, uint32_t id, std::string_view text = {}, std::string_view data = {}) {
    auto e = std::make_unique<CAPTURE_EVENT>();
    ClearEvent(*e);
    e->nKind = kind;
    e->nCaptureId = id;
    if (kind == CE_REQUEST_HEADER || kind == CE_RESPONSE_HEADER) {
      SetEventText(e->szUrlOrStatus, sizeof e->szUrlOrStatus, text);
      SetEventHeader(*e, data);
      e->nHeaderSize = static_cast<int32_t>(data.size());
    } else if (!data.empty()) {
      SetEventBlock(*e, data);
    }
    dispatcher.OnCaptureEvent(*e);
  }
  void Exchange(uint32_t id, const std::string& path, const std::string& body) {
    Send(CE_REQUEST_HEADER, id, "h" + path, "GET " + path + " HTTP/1.1\r\nHost: h\r\n\r\n");
    Send(CE_RESPONSE_HEADER, id, "200 OK",
         "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n");
    const std::string wire = wirelens::testing::ChunkFrame(wirelens::testing::Gzip(body), 100);
    for (std::size_t at = 0; at < wire.size(); at += 500) Send(CE_RESPONSE_DATA, id, {}, wire.substr(at, 500));
  }
  // What the writers of the whole log put in the files for the first count items.
  std::string ExpectedSummary(std::size_t count) const {
    std::string text = std::string(kSummaryHeading) + "\r\n";
    for (std::size_t i = 0; i < count; ++i) text += SummaryLine(static_cast<int>(i + 1), *log.m_arrItems[i]);
    return text;
  }
  std::string ExpectedAll(std::size_t count) const {
    CStringSink sink;
    for (std::size_t i = 0; i < count; ++i) WriteItem(*log.m_arrItems[i], sink);
    return sink.m_text;
  }
  // The writer runs on its own thread: waits (bounded) for the summary to reach text.
  bool SummaryBecomes(const std::string& text) const {
    for (int i = 0; i < 500; ++i) {
      if (ReadFile(dir / "summary.log") == text) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  wirelens::testing::TempFolder temp;
  fs::path dir;
  CTrafficLog log;
  CTrafficTable table;
  std::mutex mutex;
  std::vector<std::string> complaints;
  CLogStream stream{[this](const std::string& m) {
    std::lock_guard lock(mutex);
    complaints.push_back(m);
  }};
  StreamingListener listener{stream, log};
  CCaptureDispatcher dispatcher{log, table, listener};
};

}  // namespace

TEST_F(LogStreamTest, WritesClosedItemsInLogOrderAndAtTheEndWhatTheWholeLogWriterWrites) {
  std::string error;
  ASSERT_TRUE(stream.Open((dir / "summary.log").string(), (dir / "all.log").string(), error)) << error;
  EXPECT_EQ(ReadFile(dir / "summary.log"), ExpectedSummary(0));

  Exchange(1, "/a", "first body");
  Exchange(2, "/b", "second body");
  Exchange(1, "/c", "third body");  // closes 1 (/a)
  Send(CE_REQUEST_HEADER, 3, "h/d", "GET /d HTTP/1.1\r\n\r\n");
  Send(CE_FAILED, 3);  // closes /d, but /b before it is still open
  ASSERT_TRUE(SummaryBecomes(ExpectedSummary(1)));
  EXPECT_EQ(ReadFile(dir / "all.log"), ExpectedAll(1));

  Exchange(2, "/e", "fifth body");  // closes /b; /c is still open
  ASSERT_TRUE(SummaryBecomes(ExpectedSummary(2)));
  EXPECT_EQ(ReadFile(dir / "all.log"), ExpectedAll(2));

  stream.AddRemainingItems(log);
  EXPECT_TRUE(stream.Finish());
  ASSERT_EQ(log.ItemCount(), 5u);
  ASSERT_TRUE(WriteSummaryFile((dir / "whole-summary.log").string(), log));
  ASSERT_TRUE(WriteAllFile((dir / "whole-all.log").string(), log));
  EXPECT_EQ(ReadFile(dir / "summary.log"), ReadFile(dir / "whole-summary.log"));
  EXPECT_EQ(ReadFile(dir / "all.log"), ReadFile(dir / "whole-all.log"));
  EXPECT_NE(ReadFile(dir / "all.log").find("fifth body"), std::string::npos);
  EXPECT_TRUE(complaints.empty());
}

TEST_F(LogStreamTest, FilesArePrivateAndALinkIsRefused) {
  std::ofstream(dir / "victim") << "keep";
  fs::create_symlink(dir / "victim", dir / "link.log");
  std::ofstream(dir / "old.log") << "old contents";
  fs::permissions(dir / "old.log", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                       fs::perms::others_read);
  std::string error;
  EXPECT_FALSE(stream.Open((dir / "link.log").string(), "", error));
  EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(dir / "victim"), "keep");

  CLogStream other([](const std::string&) {});
  EXPECT_FALSE(other.Open((dir / "missing" / "s.log").string(), "", error));
  EXPECT_NE(error.find("cannot write"), std::string::npos) << error;

  CLogStream fresh([](const std::string&) {});
  ASSERT_TRUE(fresh.Open((dir / "new.log").string(), (dir / "old.log").string(), error)) << error;
  EXPECT_TRUE(fresh.Finish());
  for (const char* name : {"new.log", "old.log"}) {
    struct stat st {};
    ASSERT_EQ(::stat((dir / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
  EXPECT_EQ(ReadFile(dir / "old.log"), "");
}

TEST_F(LogStreamTest, ContentThatWasNotKeptIsToldAsSuchNotAsADecodingFailure) {
  std::string error;
  ASSERT_TRUE(stream.Open("", (dir / "all.log").string(), error)) << error;
  Send(CE_REQUEST_HEADER, 1, "h/big", "GET /big HTTP/1.1\r\nHost: h\r\n\r\n");
  Send(CE_RESPONSE_HEADER, 1, "200 OK", "HTTP/1.1 200 OK\r\n\r\n");
  log.m_arrItems[0]->m_lstResponseContent.push_back(CONTENT_BLOCK::NotKept());  // the store had no room
  stream.AddRemainingItems(log);
  EXPECT_FALSE(stream.Finish());
  ASSERT_EQ(complaints.size(), 1u);
  EXPECT_NE(complaints[0].find("item 1 was not kept"), std::string::npos) << complaints[0];
  EXPECT_NE(ReadFile(dir / "all.log").find("The content was not kept"), std::string::npos);
}
