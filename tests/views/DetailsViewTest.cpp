/*
 * Checks what `CHTTPDetails` shows for an exchange. The request or response header comes first,
 * then the body, which the view decodes from chunked or gzip form into text. Binary content is
 * replaced by a sentence, and failure reasons, trailers, pretty JSON and gRPC message dumps are
 * added or applied as needed. The tests also cover the debounced refresh after change notices and
 * forgetting an item. Content past `kBackgroundBytes`, pretty JSON and long gRPC streams are
 * decoded on a worker, and `WaitForDecoding` blocks until that is done. The remaining tests check
 * the edit commands, the context menu and the font. The fixture makes each item in its own
 * `CTrafficLog`.
 */
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "capture/CTrafficLog.h"
#include "http/HttpTestData.h"
#include "http/ProtobufWire.h"
#include "views/CHTTPDetails.h"

namespace wirelens {
namespace {

// The number given to a `CHTTPDetails` picks its side. A view made with 0 shows the request header
// and content, and one made with 1 shows the response.
constexpr int kRequest = 0;
constexpr int kResponse = 1;

// A plain-text response header for tests where only the body matters. The blank line at its end
// separates it from the body in the expected text.
const std::string kTextHeader = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n";

// The view shows CR LF line ends as plain line breaks.
QString Shown(std::string_view bytes) {
  // The expected text is the raw bytes read as UTF-8. `toPlainText` gives back line breaks as
  // `\n`, so each `\r\n` is replaced to match.
  QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
  return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

class DetailsViewTest : public ::testing::Test {
 protected:
  // Each call makes a new item in the log with the next id, starting at 1, and fixes its request
  // header. Every entry in `blocks` becomes its own content block, so tests can split one body at
  // chosen byte offsets. The returned reference is the log's own item.
  CHTTPItem& Response(const std::string& header, const std::vector<std::string_view>& blocks) {
    CHTTPItem* item = m_log.OpenItem("www.example.com/index.html", 0, ++m_nextId);
    item->m_strRequestHeader = "GET /index.html HTTP/1.1\r\nHost: www.example.com\r\n\r\n";
    item->m_strResponseHeader = header;
    for (std::string_view block : blocks) item->m_lstResponseContent.emplace_back(block);
    return *item;
  }
  static QString Text(const CHTTPDetails& view) { return view.toPlainText(); }

  CTrafficLog m_log;
  uint32_t m_nextId = 0;
};

// Same item, two views. The response view shows the header followed by the gunzipped, unchunked
// body. The request view shows only the request header, because the item has no request content.
TEST_F(DetailsViewTest, ShowsHeaderThenDecodedChunkedGzipText) {
  const std::string body = "<html><body>" + std::string(5000, 'x') + " caf\xC3\xA9</body></html>";
  const std::string header =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nTransfer-Encoding: chunked\r\n"
      "Content-Encoding: gzip\r\n\r\n";
  const std::string wire = testdata::ChunkFrame(testdata::Gzip(body), {7, 300});
  // The cuts put block boundaries inside the chunk framing and a single byte apart (20, 21). The
  // decoder must therefore join blocks before it reads any frame.
  const CHTTPItem& item = Response(header, testdata::CutAt(wire, {3, 20, 21, wire.size() - 4}));
  CHTTPDetails view(kResponse);
  view.SetItem(&item);
  EXPECT_EQ(Text(view), Shown(header + body));

  CHTTPDetails request(kRequest);
  request.SetItem(&item);
  EXPECT_EQ(Text(request), Shown(item.m_strRequestHeader.view()));
}

// An image content type replaces the body with the fixed sentence. The header is still shown above
// it.
TEST_F(DetailsViewTest, BinaryContentShowsTheSentence) {
  const std::string header = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n\r\n";
  const CHTTPItem& item = Response(header, {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR"});
  CHTTPDetails view(kResponse);
  view.SetItem(&item);
  EXPECT_EQ(Text(view), Shown(header + "The content is not viewable (binary data)."));
}

// Both an item with nothing in it and a null item clear the text. Only the null case also leaves
// `Item()` returning null.
TEST_F(DetailsViewTest, EmptyOrMissingItemShowsNothing) {
  const CHTTPItem& full = Response(kTextHeader, {"hello"});
  CHTTPDetails view(kResponse);
  view.SetItem(&full);
  ASSERT_FALSE(Text(view).isEmpty());
  const CHTTPItem empty;
  view.SetItem(&empty);
  EXPECT_EQ(Text(view), QString());
  view.SetItem(&full);
  view.SetItem(nullptr);
  EXPECT_EQ(Text(view), QString());
  EXPECT_EQ(view.Item(), nullptr);
}

// A failure with a reason: the response side says so where its header would
// be (first, when part of a response had come); the request side does not.
TEST_F(DetailsViewTest, FailureReasonLeadsTheResponseSide) {
  // With no response at all, the view shows just the `Failed:` line. Once a response header and
  // some body have come in, the `Failed:` line is followed by a blank line, then the header and
  // the partial body.
  const std::string reason = "upstream TLS: certificate verify failed";
  CHTTPItem& none = Response("", {});
  none.m_strFailReason = reason;
  CHTTPItem& partial = Response(kTextHeader, {"par"});
  partial.m_strFailReason = reason;
  CHTTPDetails view(kResponse);
  view.SetItem(&none);
  EXPECT_EQ(Text(view), Shown("Failed: " + reason + "\r\n"));
  view.SetItem(&partial);
  EXPECT_EQ(Text(view), Shown("Failed: " + reason + "\r\n\r\n" + kTextHeader + "par"));
  CHTTPDetails request(kRequest);
  request.SetItem(&none);
  EXPECT_EQ(Text(request), Shown(none.m_strRequestHeader.view()));

  // Large content goes through the worker's copy, which keeps the reason.
  const std::string body(CHTTPDetails::kBackgroundBytes + 10, 'b');
  CHTTPItem& big = Response(kTextHeader, {body});
  big.m_strFailReason = reason;
  view.SetItem(&big);
  view.WaitForDecoding();
  EXPECT_TRUE(Text(view).startsWith(QStringLiteral("Failed: upstream TLS")));
}

// An HTTP/2 response's trailers follow its body, on the worker's copy too;
// the request side has none.
TEST_F(DetailsViewTest, TrailersFollowTheResponseBody) {
  const std::string header = "HTTP/2 200\r\ncontent-type: text/plain\r\n\r\n";
  const std::string trailers = "grpc-status: 0\r\ngrpc-message: done\r\n";
  const std::string big(CHTTPDetails::kBackgroundBytes + 10, 'b');
  // Both bodies are checked: "ok" is decoded on the caller's thread and `big` on the worker.
  // Either way the body is followed by a line break, `Trailers:` and the trailer lines.
  for (const std::string& body : {std::string("ok"), big}) {
    CHTTPItem& item = Response(header, {body});
    item.m_strTrailers = trailers;
    CHTTPDetails view(kResponse);
    view.SetItem(&item);
    view.WaitForDecoding();
    EXPECT_EQ(Text(view), Shown(header + body + "\r\nTrailers:\r\n" + trailers));
    CHTTPDetails request(kRequest);
    request.SetItem(&item);
    EXPECT_EQ(Text(request), Shown(item.m_strRequestHeader.view()));
  }
}

// Pointing TMPDIR at a missing directory makes `SetItem(&second)` keep the old text while still
// taking the new item. The variable is restored before any check runs. The last `SetItem` of the
// same item renders it, so a failed render is not treated as already shown.
TEST_F(DetailsViewTest, KeepsPreviousTextWhenTheTemporaryFileFails) {
  const CHTTPItem& first = Response(kTextHeader, {"first"});
  const CHTTPItem& second = Response(kTextHeader, {"second"});
  CHTTPDetails view(kResponse);
  view.SetItem(&first);
  const QString before = Text(view);
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  setenv("TMPDIR", "/nonexistent/wirelens-details", 1);
  view.SetItem(&second);
  if (old) setenv("TMPDIR", saved.c_str(), 1); else unsetenv("TMPDIR");
  EXPECT_EQ(Text(view), before);
  EXPECT_EQ(view.Item(), &second);  // the item is taken even though the text stays
  view.SetItem(&second);
  EXPECT_EQ(Text(view), Shown(kTextHeader + "second"));
}

// Four notices come 50 ms apart. The test expects no refresh during the burst and a timer still
// pending after it. It then expects exactly one refresh that holds all five parts. Waiting
// `kRefreshDelayMs` plus 200 ms more confirms that no second refresh follows.
TEST_F(DetailsViewTest, BurstOfNotificationsRefreshesOnceAfterTheLast) {
  CHTTPItem& item = Response(kTextHeader, {"part1"});
  CHTTPDetails view(kResponse);
  view.show();
  view.SetItem(&item);
  QSignalSpy refreshes(&view, &CHTTPDetails::refreshed);
  for (int i = 2; i <= 5; ++i) {
    const std::string part = "part" + std::to_string(i);
    item.m_lstResponseContent.emplace_back(part);
    view.NotifyItemChanged(item);
    QTest::qWait(50);
  }
  EXPECT_EQ(refreshes.count(), 0);
  EXPECT_TRUE(view.IsRefreshPending());
  EXPECT_TRUE(QTest::qWaitFor([&] { return refreshes.count() > 0; }, 5000));
  EXPECT_EQ(Text(view), Shown(kTextHeader + "part1part2part3part4part5"));
  QTest::qWait(CHTTPDetails::kRefreshDelayMs + 200);
  EXPECT_EQ(refreshes.count(), 1);
}

// A hidden view ignores notices. Once shown, a notice for the item on display arms the timer, and
// a notice for any other item drops it. `SetItem` renders at once, so nothing stays pending.
TEST_F(DetailsViewTest, OnlyTheShownItemOnAVisibleViewStartsTheRefresh) {
  CHTTPItem& shown = Response(kTextHeader, {"a"});
  CHTTPItem& other = Response(kTextHeader, {"b"});
  CHTTPDetails view(kResponse);
  view.SetItem(&shown);
  view.NotifyItemChanged(shown);  // hidden: the page is not active
  EXPECT_FALSE(view.IsRefreshPending());

  view.show();
  view.NotifyItemChanged(shown);
  EXPECT_TRUE(view.IsRefreshPending());
  view.NotifyItemChanged(other);  // drops the pending refresh
  EXPECT_FALSE(view.IsRefreshPending());

  view.NotifyItemChanged(shown);
  view.SetItem(&other);  // SetItem refreshes at once and cancels the timer
  EXPECT_FALSE(view.IsRefreshPending());
  EXPECT_EQ(Text(view), Shown(kTextHeader + "b"));
}

// Forgetting an item that is not on display changes nothing, and the timer stays armed. Forgetting
// the item on display clears the item, the pending refresh and the text, so the item is never read
// after it is gone.
TEST_F(DetailsViewTest, ForgottenItemIsNeverReadAgain) {
  CHTTPItem& shown = Response(kTextHeader, {"a"});
  CHTTPItem& other = Response(kTextHeader, {"b"});
  CHTTPDetails view(kResponse);
  view.show();
  view.SetItem(&shown);
  view.NotifyItemChanged(shown);
  view.ForgetItem(&other);  // not shown: nothing changes
  EXPECT_EQ(view.Item(), &shown);
  EXPECT_TRUE(view.IsRefreshPending());
  view.ForgetItem(&shown);
  EXPECT_EQ(view.Item(), nullptr);
  EXPECT_FALSE(view.IsRefreshPending());
  EXPECT_EQ(Text(view), QString());
}

TEST_F(DetailsViewTest, LargeContentIsDecodedInTheBackground) {
  const std::string body(CHTTPDetails::kBackgroundBytes + 1000, 'b');
  // The body is split at 70000 bytes into two blocks. This checks that the worker joins blocks as
  // the caller's thread does.
  CHTTPItem& big = Response(kTextHeader, {std::string_view(body).substr(0, 70000), std::string_view(body).substr(70000)});
  const CHTTPItem& small = Response(kTextHeader, {"small"});
  CHTTPDetails view(kResponse);
  QSignalSpy refreshes(&view, &CHTTPDetails::refreshed);

  view.SetItem(&big);
  // The item is removed from the log right after `SetItem`. A correct result therefore shows that
  // the worker decoded from its own copy.
  m_log.RemoveItem(&big);  // the worker has its own copy
  EXPECT_TRUE(QTest::qWaitFor([&] { return refreshes.count() == 1; }, 10000));
  EXPECT_EQ(Text(view), Shown(kTextHeader + body));

  // A newer refresh wins over a background one still running.
  CHTTPItem& big2 = Response(kTextHeader, {body});
  // `small` is rendered at once while `big2` is still decoding. `WaitForDecoding` plus 50 ms gives
  // the late worker result time to arrive, and it must not replace the newer text.
  view.SetItem(&big2);
  view.SetItem(&small);
  view.WaitForDecoding();
  QTest::qWait(50);
  EXPECT_EQ(Text(view), Shown(kTextHeader + "small"));

  // Destroying the view while a decode runs is safe.
  auto doomed = std::make_unique<CHTTPDetails>(kResponse);
  // The view is destroyed while its worker is still running. The short wait lets any delivery
  // meant for the dead view come due.
  doomed->SetItem(&big2);
  doomed.reset();
  QTest::qWait(20);
}

TEST_F(DetailsViewTest, CommandsFindCopyAndSelectAll) {
  std::string body;
  for (int i = 0; i < 40; ++i) body += "line " + std::to_string(i) + (i % 3 ? "\r\n" : "\n");
  const CHTTPItem& item = Response(kTextHeader, {body});
  CHTTPDetails view(kResponse);
  view.SetItem(&item);
  QSignalSpy finds(&view, &CHTTPDetails::findRequested);

  // `HandleCommand` returns true for the three known commands and false for any other id, here
  // 32783. Find does not search by itself; it emits `findRequested`, as Ctrl+F does.
  EXPECT_TRUE(view.HandleCommand(CHTTPDetails::kCmdSelectAll));
  EXPECT_EQ(view.textCursor().selectedText().size(), Text(view).size());
  EXPECT_EQ(Text(view), Shown(kTextHeader + body));
  EXPECT_TRUE(view.HandleCommand(CHTTPDetails::kCmdCopy));
  EXPECT_EQ(QApplication::clipboard()->text(), Shown(kTextHeader + body));
  EXPECT_TRUE(view.HandleCommand(CHTTPDetails::kCmdFind));
  EXPECT_EQ(finds.count(), 1);
  EXPECT_FALSE(view.HandleCommand(32783));

  QTest::keyClick(&view, Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(finds.count(), 2);
  EXPECT_TRUE(view.isReadOnly());
}

TEST_F(DetailsViewTest, JsonIsTextAndPrettyJsonIndentsItUntilSwitchedOff) {
  const std::string header = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n";
  const std::string json = "{\"a\":[1,{\"b\":\"caf\xC3\xA9\"}]}";
  // The JSON is split after 5 bytes, so the pretty-printer must read the joined body. Triggering
  // the action flips `PrettyJson` on and re-renders exactly once, with two-space indentation.
  const CHTTPItem& item = Response(header, {json.substr(0, 5), json.substr(5)});
  const CHTTPItem& broken = Response(header, {"{\"a\":1,}"});
  CHTTPDetails view(kResponse);
  EXPECT_FALSE(view.PrettyJson());
  view.SetItem(&item);
  EXPECT_EQ(Text(view), Shown(header + json));

  QSignalSpy refreshes(&view, &CHTTPDetails::refreshed);
  view.PrettyJsonAction()->trigger();
  EXPECT_TRUE(view.PrettyJson());
  EXPECT_EQ(refreshes.count(), 1);
  EXPECT_EQ(Text(view), Shown(header + "{\n  \"a\": [\n    1,\n    {\n      \"b\": \"caf\xC3\xA9\"\n    }\n  ]\n}"));
  // In `{"a":1,}`, column 8 is the closing brace after the trailing comma. For invalid JSON the
  // view puts that position in a note and shows the body as received. Switching pretty JSON off
  // drops the note.
  view.SetItem(&broken);
  EXPECT_EQ(Text(view), Shown(header + "(Pretty JSON: the content is not valid JSON at line 1, column 8; shown as "
                                       "received.)\r\n{\"a\":1,}"));
  view.SetPrettyJson(false);
  EXPECT_EQ(Text(view), Shown(header + "{\"a\":1,}"));
}

TEST_F(DetailsViewTest, PrettyJsonOfLargerContentIsIndentedOnTheWorker) {
  const std::string header = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n";
  std::string json = "[";
  while (json.size() < CHTTPDetails::kBackgroundBytes / 8) json += "12345,";
  json += "0]";
  const CHTTPItem& item = Response(header, {json});
  CHTTPDetails view(kResponse);
  view.SetPrettyJson(true);
  QSignalSpy refreshes(&view, &CHTTPDetails::refreshed);
  view.SetItem(&item);
  EXPECT_EQ(refreshes.count(), 0);  // not done on the caller's thread
  view.WaitForDecoding();
  ASSERT_EQ(refreshes.count(), 1);
  EXPECT_TRUE(Text(view).startsWith(Shown(header + "[\n  12345,\n  12345,\n")));
}

TEST_F(DetailsViewTest, GrpcBodiesShowTheirMessagesOnBothSides) {
  using testdata::GrpcFrame;
  using testdata::LenField;
  using testdata::VarintField;
  const std::string header = "HTTP/1.1 200 OK\r\nContent-Type: application/grpc\r\n\r\n";
  // The first message is 7 bytes: field 1 with the varint 150 takes 3, and field 2 takes 4, namely
  // its tag, its length 2, and the nested field 3 with the varint 4. The second frame is the
  // trailer, flagged 0x80. Its text, `grpc-status: 0\r\n`, is 16 bytes.
  const std::string body = GrpcFrame(VarintField(1, 150) + LenField(2, VarintField(3, 4))) +
                           GrpcFrame("grpc-status: 0\r\n", 0x80);
  // The response body is cut after 3 bytes, inside the first frame's prefix, so frames must be
  // read across content blocks.
  CHTTPItem& item = Response(header, {std::string_view(body).substr(0, 3), std::string_view(body).substr(3)});
  const std::string requestHeader =
      "POST /pkg.Service/Call HTTP/1.1\r\nContent-Type: application/grpc-web+proto\r\n\r\n";
  const std::string request = GrpcFrame(LenField(1, "caf\xC3\xA9"));
  item.m_strRequestHeader = requestHeader;
  item.m_lstRequestContent.emplace_back(request);

  CHTTPDetails response(kResponse);
  response.SetItem(&item);
  // Each varint is shown raw and as zigzag: 150 gives 75, 4 gives 2 and 1 gives -1. A length field
  // that parses as a message is expanded one level deeper. A length field that reads as text is
  // shown quoted.
  EXPECT_EQ(Text(response), Shown(header +
                                  "Message 1: 7 bytes\r\n"
                                  "  1 varint: 150 (zigzag 75)\r\n"
                                  "  2 len 2, message:\r\n"
                                  "    3 varint: 4 (zigzag 2)\r\n"
                                  "Trailer: 16 bytes\r\n"
                                  "  grpc-status: 0\r\n"));
  CHTTPDetails requestView(kRequest);
  requestView.SetItem(&item);
  EXPECT_EQ(Text(requestView), Shown(requestHeader + "Message 1: 7 bytes\r\n  1 len 5: \"caf\xC3\xA9\"\r\n"));

  // A long stream is read on the worker, as indenting JSON is.
  std::string stream;
  while (stream.size() < CHTTPDetails::kBackgroundBytes / 8) stream += GrpcFrame(VarintField(1, 1));
  const CHTTPItem& streamed = Response(header, {stream});
  QSignalSpy refreshes(&response, &CHTTPDetails::refreshed);
  response.SetItem(&streamed);
  EXPECT_EQ(refreshes.count(), 0);
  response.WaitForDecoding();
  ASSERT_EQ(refreshes.count(), 1);
  EXPECT_TRUE(Text(response).startsWith(Shown(header + "Message 1: 2 bytes\r\n  1 varint: 1 (zigzag -1)\r\n")));
}

TEST_F(DetailsViewTest, ContextMenuHasTheFrameCommandsThenPrettyJson) {
  QMenu frameMenu(QStringLiteral("EDIT"));
  frameMenu.addAction(QStringLiteral("Find\tCtrl+F"));
  frameMenu.addSeparator();
  frameMenu.addAction(QStringLiteral("Copy\tCtrl+C"));
  int updates = 0;
  QObject::connect(&frameMenu, &QMenu::aboutToShow, [&] { ++updates; });
  CHTTPDetails view(kResponse);
  view.SetContextMenu(&frameMenu);
  view.show();
  QStringList shown;
  // The zero-delay timer fires while the popup is open and records its entries, writing each
  // separator as "-", before closing it. If no popup appears, `shown` stays empty and the
  // comparison fails.
  QTimer::singleShot(0, [&] {
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!popup) return;
    for (QAction* action : popup->actions()) shown << (action->isSeparator() ? QStringLiteral("-") : action->text());
    popup->close();
  });
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), view.mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(view.viewport(), &event);
  // The frame menu's own entries come first, then a separator and the checkable Pretty JSON
  // action. The frame menu's `aboutToShow` fires exactly once for the popup.
  EXPECT_EQ(shown, QStringList({"Find\tCtrl+F", "-", "Copy\tCtrl+C", "-", "Pretty JSON"}));
  EXPECT_EQ(updates, 1);
  EXPECT_TRUE(view.PrettyJsonAction()->isCheckable());
}

// The view is built with Arial at 10 points, not bold, read-only, and wrapped at the widget width
// with no horizontal scroll bar.
TEST_F(DetailsViewTest, ArialTenPointWrappedReadOnly) {
  CHTTPDetails view(kRequest);
  EXPECT_EQ(view.font().family(), QStringLiteral("Arial"));
  EXPECT_EQ(view.font().pointSize(), 10);
  EXPECT_FALSE(view.font().bold());
  EXPECT_EQ(view.lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_EQ(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_TRUE(view.isReadOnly());
}

}  // namespace
}  // namespace wirelens
