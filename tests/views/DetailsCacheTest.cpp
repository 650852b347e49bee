// A details view decodes an item once: handing it the same item again (a
// focus move, a page change) shows what it shows, until the item changes.
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "capture/CTrafficLog.h"
#include "views/CHTTPDetails.h"

namespace wirelens {
namespace {

TEST(DetailsCache, SameItemAgainIsNotDecodedAgainUntilItChanges) {
  CTrafficLog log;
  auto item = [&](uint32_t id, const char* body) {
    CHTTPItem* made = log.OpenItem("example.test/", 0, id);
    made->m_strRequestHeader = "GET / HTTP/1.1\r\n\r\n";
    made->m_strResponseHeader = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n";
    made->m_lstResponseContent.emplace_back(std::string_view(body));
    return made;
  };
  CHTTPItem* a = item(1, "first");
  CHTTPItem* b = item(2, "second");
  CHTTPDetails view(1);  // never shown: change notices start no timer
  QSignalSpy renders(&view, &CHTTPDetails::refreshed);

  view.SetItem(a);
  view.SetItem(a);
  view.SetItem(a);
  EXPECT_EQ(renders.count(), 1);

  a->m_lstResponseContent.emplace_back(std::string_view(" more"));
  view.NotifyItemChanged(*a);
  view.SetItem(a);
  EXPECT_EQ(renders.count(), 2);
  EXPECT_TRUE(view.toPlainText().endsWith(QStringLiteral("first more")));

  view.SetItem(b);
  view.SetItem(a);
  EXPECT_EQ(renders.count(), 4);
  // The toggle shows the text another way: decoded again.
  view.SetPrettyJson(true);
  EXPECT_EQ(renders.count(), 5);
  view.SetItem(nullptr);
  view.SetItem(a);
  EXPECT_EQ(renders.count(), 7);
}

}  // namespace
}  // namespace wirelens
