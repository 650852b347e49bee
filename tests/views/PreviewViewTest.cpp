// The preview views in a real browser engine (offscreen).
#include <zlib.h>

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/CHTTPItem.h"
#include "views/CHTTPPreview.h"
#include "views/PreviewPages.h"
#include "../support/WireForms.h"

namespace wirelens {
namespace {

// A single wait allowance, in milliseconds, shared by every page, text and callback wait below.
constexpr int kLoadTimeoutMs = 20000;

using testing::Gzip;

// Two chunks and the last chunk, cut into blocks at awkward places.
std::vector<std::string> ChunkedBlocks(const std::string& body) {
  // Frames one chunk in the chunked transfer coding: the size in lowercase hex, CRLF, the data,
  // then CRLF.
  auto chunk = [](const std::string& data) {
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + data + "\r\n";
  };
  const std::size_t half = body.size() / 2;
  const std::string wire = chunk(body.substr(0, half)) + chunk(body.substr(half)) + "0\r\n\r\n";
  // The cuts ignore chunk boundaries. For a 40-byte body, half is 20 and the wire starts "14\r\n".
  // The blocks are "14\r", then 20 bytes starting at the lone "\n", then the rest. The first
  // chunk's data thus straddles two blocks and its size line is split.
  return {wire.substr(0, 3), wire.substr(3, half), wire.substr(3 + half)};
}

// Side 0 fills the request and side 1 the response. The request header gets a default first and is
// replaced when side is 0, so a response item still has a request.
std::unique_ptr<CHTTPItem> MakeItem(int side, const std::string& header, const std::vector<std::string>& blocks) {
  auto item = std::make_unique<CHTTPItem>();
  item->m_strRequestHeader = "GET /page HTTP/1.1\r\nHost: example.test\r\n\r\n";
  (side == 0 ? item->m_strRequestHeader : item->m_strResponseHeader) = header;
  ContentBlocks& content = side == 0 ? item->m_lstRequestContent : item->m_lstResponseContent;
  for (const std::string& block : blocks) content.emplace_back(block);
  return item;
}

std::string HtmlResponse(const std::string& contentType) {
  return "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\n\r\n";
}

class PreviewViewTest : public ::testing::Test {
 protected:
  void Open(int side) {
    m_view = std::make_unique<CHTTPPreview>(side);
    m_view->resize(640, 480);
    m_view->show();
    // The spy counts every load finished since this Open, not only the load under test.
    m_loaded = std::make_unique<QSignalSpy>(m_view->Page(), &QWebEnginePage::loadFinished);
  }

  // Waits until the page has finished loading an address with this ending.
  bool WaitForPage(const QString& ending) {
    return QTest::qWaitFor([&] {
      // The count alone could be satisfied by an earlier load, so the address ending decides which
      // page has arrived.
      return m_loaded->count() > 0 && m_view->Page()->url().toString().endsWith(ending);
    }, kLoadTimeoutMs);
  }

  QString PlainText() {
    QString text;
    bool done = false;
    // toPlainText answers asynchronously through the callback, so the flag is polled until it has
    // run.
    m_view->Page()->toPlainText([&](const QString& t) { text = t; done = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, kLoadTimeoutMs));
    return text;
  }

  // The rendered text settles a little after the load; wait for what should show.
  bool WaitForText(const QString& part) {
    // Each poll asks the page again, so text that appears late is still found.
    return QTest::qWaitFor([&] { return PlainText().contains(part); }, kLoadTimeoutMs);
  }

  QString Title() { return m_view->Page()->title(); }

  std::unique_ptr<CHTTPPreview> m_view;
  std::unique_ptr<QSignalSpy> m_loaded;
};

TEST_F(PreviewViewTest, GzipChunkedHtmlShowsTheInflatedPageFromWlprevHtml) {
  // The response is both gzip-encoded and chunked, so the view has to undo both before writing the
  // file.
  Open(1);
  const std::string html = "<html><head><title>Inflated</title></head><body><p>Hello from the preview</p></body></html>";
  auto item = MakeItem(1, "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                          "Content-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n",
                       ChunkedBlocks(Gzip(html)));
  m_view->SetItem(item.get());
  // Destroying the item right after the call shows the view keeps nothing that points into it.
  item.reset();  // the view must not need the item after the call

  ASSERT_TRUE(WaitForPage("/wlprev.html"));
  EXPECT_EQ(m_view->ExpectedName(), "wlprev.html");
  EXPECT_TRUE(WaitForText("Hello from the preview"));
  EXPECT_EQ(Title(), "Inflated");
  QFile file(m_view->PreviewFilePath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The file holds the inflated HTML, not the bytes as they crossed the wire.
  EXPECT_EQ(file.readAll().toStdString(), html);
}

TEST_F(PreviewViewTest, FileNameFollowsContentTypeAndThePreviousFileGoes) {
  Open(1);
  struct Case {
    const char* header;
    const char* name;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n", "wlprev.html"},
      {"HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml\r\n\r\n", "wlprev.xml"},
      {"HTTP/1.1 200 OK\r\nContent-Type: application/xhtml+xml\r\n\r\n", "wlprev.xhtml"},
      {"HTTP/1.1 200 OK\r\n\r\n", "wlprev.log"},
  };
  QString previous;
  for (const Case& c : cases) {
    // The same body is used for every case, so only the header decides the file's name.
    auto item = MakeItem(1, c.header, {"<rss><channel><title>t</title></channel></rss>"});
    m_view->SetItem(item.get());
    EXPECT_EQ(m_view->ExpectedName(), c.name);
    EXPECT_TRUE(m_view->PreviewFilePath().endsWith(QLatin1Char('/') + c.name));
    EXPECT_TRUE(WaitForPage(QLatin1Char('/') + c.name)) << c.name;
    EXPECT_TRUE(QFileInfo::exists(m_view->PreviewFilePath()));
    if (!previous.isEmpty()) {
      // Once a new item's file is written, the file of the previous type must be gone.
      EXPECT_FALSE(QFileInfo::exists(previous)) << previous.toStdString();
    }
    previous = m_view->PreviewFilePath();
  }
}

// A side with no content blocks loads a built-in page numbered by side: 145 for a request and 146
// for a response. ExpectedName then holds "/" plus that number.
TEST_F(PreviewViewTest, SideWithoutContentShowsItsNoContentPage) {
  struct Case {
    int side;
    int page;
    const char* sentence;
  } cases[] = {
      {0, 145, "The selected HTTP request does not contain any content."},
      {1, 146, "The selected HTTP response does not contain any content."},
  };
  for (const Case& c : cases) {
    Open(c.side);
    auto item = MakeItem(c.side, c.side == 0 ? "GET / HTTP/1.1\r\nHost: a\r\n\r\n" : HtmlResponse("text/html"), {});
    m_view->SetItem(item.get());
    const QString ending = QStringLiteral("/%1").arg(c.page);
    EXPECT_EQ(m_view->ExpectedName(), ending);
    ASSERT_TRUE(WaitForPage(ending));
    EXPECT_TRUE(WaitForText(c.sentence));
    // Checks that the built-in page also carries its branding text.
    EXPECT_TRUE(PlainText().contains("Tollwick Wirelens"));
  }
}

// Each case leaves the preview by a different route: a click, a meta refresh, or a frame. The test
// expects the view to cancel the navigation and then show the no-preview page, /147 for a response
// or /144 for a request.
TEST_F(PreviewViewTest, NavigationAwayIsCancelledAndTheNoPreviewPageFollows) {
  struct Case {
    int side;
    const char* page;  // what the previewed content does
    const char* noPreview;
    bool click;
  } cases[] = {
      // A link that covers the whole page, clicked by the user.
      {1, "<html><body style='margin:0'><a href='other.html' style='display:block;width:100%;height:400px'>"
          "go</a></body></html>", "/147", true},
      // A redirect that needs no script.
      {0, "<html><head><meta http-equiv='refresh' content='0; url=http://127.0.0.1:9/next'></head>"
          "<body>moving</body></html>", "/144", false},
      // A frame of another address.
      {1, "<html><body><iframe src='wlprev.htm'></iframe></body></html>", "/147", false},
  };
  for (const Case& c : cases) {
    Open(c.side);
    auto item = MakeItem(c.side, c.side == 0 ? "POST / HTTP/1.1\r\nContent-Type: text/html\r\n\r\n"
                                             : HtmlResponse("text/html"),
                         {c.page});
    m_view->SetItem(item.get());
    ASSERT_TRUE(WaitForPage("/wlprev.html"));
    if (c.click) {
      // Mouse input has to go to the view's focus proxy, the widget that receives input, not to
      // the view itself.
      QWidget* surface = QWebEngineView::forPage(m_view->Page())->focusProxy();
      ASSERT_NE(surface, nullptr);
      // (100, 100) lies inside the link, which is 400 pixels high and as wide as the page.
      QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(100, 100));
    }
    ASSERT_TRUE(WaitForPage(c.noPreview)) << m_view->Page()->url().toString().toStdString();
    EXPECT_TRUE(WaitForText("is unable to create a preview of selected HTTP"));
    EXPECT_EQ(m_view->ExpectedName(), c.noPreview);
  }
}

TEST_F(PreviewViewTest, NewItemCancelsThePendingNoPreviewPage) {
  Open(1);
  auto first = MakeItem(1, HtmlResponse("text/html"), {"<p>first</p>"});
  m_view->SetItem(first.get());
  ASSERT_TRUE(WaitForPage("/wlprev.html"));
  // A rejected address starts the pending no-preview page, which a new item must then cancel.
  EXPECT_FALSE(m_view->CheckNavigation(QUrl("http://example.test/elsewhere")));

  auto second = MakeItem(1, HtmlResponse("text/plain"), {"second item"});
  m_view->SetItem(second.get());
  ASSERT_TRUE(WaitForPage("/wlprev.txt"));
  // Waits past the no-preview delay plus a margin, so a page that was not cancelled would have
  // replaced the text preview by now.
  QTest::qWait(CHTTPPreview::kNoPreviewDelayMs + 500);
  EXPECT_TRUE(m_view->Page()->url().toString().endsWith("/wlprev.txt"));
  EXPECT_TRUE(WaitForText("second item"));
}

TEST_F(PreviewViewTest, ExpectedNameRule) {
  Open(1);
  auto item = MakeItem(1, HtmlResponse("text/html"), {"<p>x</p>"});
  m_view->SetItem(item.get());
  ASSERT_TRUE(WaitForPage("/wlprev.html"));
  struct Case {
    const char* url;
    bool goesAhead;
  } cases[] = {
      {"file:///tmp/elsewhere/WLPREV.HTML", true},  // only the ending counts, without case
      {"file:///tmp/wlprev.html#part", false},
      {"http://example.test/", false},
      {"html", false},
  };
  for (const Case& c : cases) EXPECT_EQ(m_view->CheckNavigation(QUrl(c.url)), c.goesAhead) << c.url;
}

TEST_F(PreviewViewTest, ViewOfAnInactivePageChecksNothing) {
  Open(1);
  auto item = MakeItem(1, HtmlResponse("text/html"), {"<p>x</p>"});
  m_view->SetItem(item.get());
  ASSERT_TRUE(WaitForPage("/wlprev.html"));
  // While inactive, the view must not check loads, so loading a built-in page leaves ExpectedName
  // unchanged.
  m_view->SetActive(false);
  m_view->Page()->load(BuiltInPageUrl(kPageRequestNoContent));
  EXPECT_TRUE(WaitForPage("/145"));
  EXPECT_EQ(m_view->ExpectedName(), "wlprev.html");
}

TEST_F(PreviewViewTest, BlocksOfLengthZeroCauseNoNavigation) {
  Open(1);
  auto first = MakeItem(1, HtmlResponse("text/html"), {"<p>first</p>"});
  m_view->SetItem(first.get());
  ASSERT_TRUE(WaitForPage("/wlprev.html"));

  // Any navigation the view started would emit this signal.
  QSignalSpy navigations(m_view.get(), &CExplorer::navigating);
  auto empty = MakeItem(1, HtmlResponse("text/plain"), {"", ""});
  m_view->SetItem(empty.get());
  // Blocks until the background write has finished; its result is queued and only delivered by the
  // processEvents call that follows.
  CHTTPPreview::WaitForWrites();
  QCoreApplication::processEvents();  // delivers the writer's result
  // Blocks of length zero leave nothing written, so the view must not move away from the first
  // item's page.
  EXPECT_EQ(navigations.count(), 0);
  EXPECT_TRUE(m_view->Page()->url().toString().endsWith("/wlprev.html"));
  EXPECT_TRUE(WaitForText("first"));
}

TEST_F(PreviewViewTest, PreviewedPageRunsNoScriptAndFetchesNothing) {
  // A local listener that would see any request the previewed page sends.
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.serverPort());
  const std::string page =
      "<html><head><title>Captured</title><script>document.title='script ran'</script>"
      "<script src='" + origin + "/s.js'></script><link rel='stylesheet' href='" + origin + "/c.css'>"
      "</head><body><p>static</p><img src='" + origin + "/i.png'><img src='file:///etc/hostname'>"
      "</body></html>";
  Open(1);
  auto item = MakeItem(1, HtmlResponse("text/html"), {page});
  m_view->SetItem(item.get());
  // A fetched script would hold the load open, so stop waiting at a connection too.
  (void)QTest::qWaitFor([&] {
    return server.hasPendingConnections() ||
           (m_loaded->count() > 0 && m_view->Page()->url().toString().endsWith("/wlprev.html"));
  }, kLoadTimeoutMs);
  ASSERT_FALSE(server.hasPendingConnections()) << "the preview reached the network";
  ASSERT_TRUE(WaitForPage("/wlprev.html"));
  EXPECT_TRUE(WaitForText("static"));
  QCoreApplication::processEvents();
  EXPECT_FALSE(server.hasPendingConnections());
  // The inline script would have changed the title, so "Captured" shows no script ran.
  EXPECT_EQ(Title(), "Captured");
  for (const QString& blocked : m_view->BlockedRequests()) {
    // The preview file itself must not be among the requests the view blocked.
    EXPECT_FALSE(blocked.endsWith("/wlprev.html")) << blocked.toStdString();
  }
}

}  // namespace
}  // namespace wirelens
