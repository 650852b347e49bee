// Finding text in a details view: the first range, the single silent wrap and
// the cases that must not wrap, over a plain string.
#include <gtest/gtest.h>

#include <string>

#include "search/TextSearch.h"

namespace wirelens {
namespace {

// Plain substring search over a string. Going down, Find scans starts from from while the needle
// still fits before to. Going up, it scans backwards from from minus 1, capped so the needle fits,
// down to to. finds counts every call.
class FakeText : public ITextFindTarget {
 public:
  FakeText(std::string text, std::string needle) : m_text(std::move(text)), m_needle(std::move(needle)) {}

  TextRange selection;
  int finds = 0;

  TextRange Selection() const override { return selection; }
  int TextLength() const override { return static_cast<int>(m_text.size()); }
  std::optional<TextRange> Find(int from, int to, bool down) override {
    ++finds;
    const int n = static_cast<int>(m_needle.size());
    if (down) {
      for (int at = from; at + n <= to; ++at)
        if (m_text.compare(at, n, m_needle) == 0) return TextRange{at, at + n};
    } else {
      // In "ab ab ab" with from 6 and a needle of length 2, the scan starts at min(5, 6) = 5 and
      // steps down to the hit at 3, giving 3 to 5.
      for (int at = std::min(from - 1, TextLength() - n); at >= to; --at)
        if (m_text.compare(at, n, m_needle) == 0) return TextRange{at, at + n};
    }
    return std::nullopt;
  }
  void Select(TextRange range) override { selection = range; }

 private:
  std::string m_text;
  std::string m_needle;
};

// Going down from the hit 0 to 2, the search starts one character in, at 1, so the overlapping
// hits come as 0, 1, 2 and then the search wraps to 0.
TEST(TextSearchTest, DownFromAHitStartsOneCharacterIntoIt) {
  FakeText view("aaaa", "aa");
  for (int expected : {0, 1, 2}) {
    ASSERT_TRUE(FindNextInText(view, true));
    EXPECT_EQ(view.selection, (TextRange{expected, expected + 2}));
  }
  ASSERT_TRUE(FindNextInText(view, true));  // wraps to the top
  EXPECT_EQ(view.selection, (TextRange{0, 2}));
}

TEST(TextSearchTest, DownFromTheStartDoesNotWrap) {
  FakeText view("Host: example", "nowhere");
  EXPECT_FALSE(FindNextInText(view, true));
  // A single Find call shows that a search starting at the top makes no second, wrapped pass.
  EXPECT_EQ(view.finds, 1);
  EXPECT_EQ(view.selection, (TextRange{0, 0}));
}

// Nothing lies after position 10 going down, or before position 5 going up, so each search wraps
// and finds the only occurrence on the other side.
TEST(TextSearchTest, WrapsToTheOnlyOccurrenceOnTheOtherSide) {
  FakeText down("needle in the middle", "needle");
  down.selection = {10, 10};
  ASSERT_TRUE(FindNextInText(down, true));
  EXPECT_EQ(down.selection, (TextRange{0, 6}));

  FakeText up("the middle, then needle", "needle");
  up.selection = {5, 5};
  ASSERT_TRUE(FindNextInText(up, false));
  EXPECT_EQ(up.selection, (TextRange{17, 23}));
}

TEST(TextSearchTest, UpGoesBackFromTheSelection) {
  FakeText view("ab ab ab", "ab");
  view.selection = {6, 8};
  ASSERT_TRUE(FindNextInText(view, false));
  EXPECT_EQ(view.selection, (TextRange{3, 5}));
  ASSERT_TRUE(FindNextInText(view, false));
  EXPECT_EQ(view.selection, (TextRange{0, 2}));
}

// Going up from the start must not wrap, even though the whole text is a match: one Find, no hit,
// selection unchanged.
TEST(TextSearchTest, UpFromTheStartDoesNotWrap) {
  FakeText view("needle", "needle");
  EXPECT_FALSE(FindNextInText(view, false));
  EXPECT_EQ(view.finds, 1);
  EXPECT_EQ(view.selection, (TextRange{0, 0}));
}

}  // namespace
}  // namespace wirelens
