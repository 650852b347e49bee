// Finding a row of the traffic list: the cell text test and the walk over the
// rows with its single silent wrap.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "search/ListSearch.h"
#include "search/Utf8CaseFold.h"

namespace wirelens {
namespace {

struct MatchCase {
  const char* text;
  const char* needle;  // as the user typed it
  bool matchCase;
  bool wholeWord;
  bool expected;
};

TEST(CellMatchesTest, SubstringCaseAndWholeWord) {
  const MatchCase cases[] = {
      {"example.test/get", "GET", false, false, true},
      {"example.test/get", "GET", true, false, false},
      {"GET /x", "GET", true, false, true},
      {"x ab", "ab", false, true, true},
      {"ab,c", "ab", false, true, true},
      {"abc", "ab", false, true, false},
      {"cab", "ab", false, true, false},
      {"cab ab", "ab", false, true, true},    // the second occurrence counts
      {"abab\tab", "ab", false, true, true},  // tab is white space
      {"(ab)", "AB", false, true, true},
      {"ab_c", "ab", false, true, true},      // '_' is punctuation in the C locale
      {"ab1", "ab", false, true, false},
      {"caf\xc3\xa9", "caf", false, true, false},  // a multibyte letter continues the word
      {"le caf\xc3\xa9.", "caf\xc3\xa9", false, true, true},
      {"", "", false, false, true},  // the empty text occurs in every cell
      {"abc", "", false, false, true},
      {"", "", false, true, true},
      {"abc", "", false, true, false},  // must end, with either answer
      {"", "a", false, false, false},
      // Letters beyond ASCII fold too; the text's form may be longer or shorter.
      {"CAF\xc3\x89", "caf\xc3\xa9", false, false, true},                      // CAFÉ / café
      {"caf\xc3\xa9", "CAF\xc3\x89", false, false, true},
      {"CAF\xc3\x89", "caf\xc3\xa9", true, false, false},
      {"\xd0\x9f\xd0\xa0\xd0\x98\xd0\x92\xd0\x95\xd0\xa2", "\xd0\xbf\xd1\x80\xd0\xb8", false, true, false},  // ПРИВЕТ / при
      {"\xd0\x9f\xd0\xa0\xd0\x98 x", "\xd0\xbf\xd1\x80\xd0\xb8", false, true, true},
      {"\xce\x9f\xce\xa3", "\xce\xbf\xcf\x82", false, false, true},  // ΟΣ / ος: both sigmas fold alike
      {"\xe2\x84\xaa=1", "k", false, true, true},                          // the kelvin sign, three bytes, as a word
      {"\xc5\xbft", "ST", false, false, true},                              // long s
      {"gro\xc3\x9f", "GROSS", false, false, false},                       // no one-to-many folding
      {"caf\xe9 CAF\xc9", "caf\xe9", false, false, true},                  // stray bytes match only themselves
  };
  for (const MatchCase& c : cases) {
    std::string needle = c.needle;
    if (!c.matchCase) needle = FoldCase(needle);
    EXPECT_EQ(CellMatches(c.text, needle, c.matchCase, c.wholeWord), c.expected)
        << '"' << c.text << "\" / \"" << c.needle << '"' << (c.matchCase ? " case" : "") << (c.wholeWord ? " word" : "");
  }
}

// Rows of cells; a missing cell is nullopt. Records what the search did to it.
class FakeGrid : public IFindGrid {
 public:
  std::vector<std::vector<std::optional<std::string>>> rows;
  int focused = -1;
  int clears = 0;

  int ColumnCount() const override { return 3; }
  std::size_t RowCount() const override { return rows.size(); }
  bool CellText(std::size_t position, int column, std::string& text) const override {
    const auto& row = rows.at(position);
    if (static_cast<std::size_t>(column) >= row.size() || !row[column]) return false;
    text = *row[column];
    return true;
  }
  void FocusRow(std::size_t position) override { focused = static_cast<int>(position); }
  void ClearFocus() override {
    focused = -1;
    ++clears;
  }
};

// Columns: 1 "Program", 2 "Full URL", 3 "Status".
FakeGrid Traffic() {
  FakeGrid grid;
  grid.rows = {
      {"chrome", "example.test/", "200 OK"},
      {"chrome", "example.test/missing", "404 Not Found"},
      {"curl", "example.test/a", "200 OK"},
      {"curl", "example.test/gone", "404 Not Found"},
      {"firefox", "example.test/firefox", std::nullopt},
  };
  return grid;
}

ListFindSettings Settings(std::string needle, int where = 0, bool matchCase = false, bool wholeWord = false) {
  return ListFindSettings{where, matchCase, wholeWord, std::move(needle)};
}

TEST(ListFinderTest, FindsRowAfterRowInOneColumn) {
  FakeGrid grid = Traffic();
  CListFinder finder;
  EXPECT_EQ(finder.FindNext(grid, Settings("404", 3)), CListFinder::Result::Found);
  EXPECT_EQ(grid.focused, 1);
  EXPECT_EQ(finder.NextRow(), 2u);
  EXPECT_EQ(finder.FindNext(grid, Settings("404", 3)), CListFinder::Result::Found);
  EXPECT_EQ(grid.focused, 3);
}

TEST(ListFinderTest, RowWithSeveralMatchingCellsIsOneHit) {
  FakeGrid grid = Traffic();
  CListFinder finder;
  ASSERT_EQ(finder.FindNext(grid, Settings("firefox")), CListFinder::Result::Found);
  EXPECT_EQ(grid.focused, 4);
  ASSERT_EQ(finder.FindNext(grid, Settings("CURL")), CListFinder::Result::Found);  // wraps to the top
  EXPECT_EQ(grid.focused, 2);
  ASSERT_EQ(finder.FindNext(grid, Settings("CURL")), CListFinder::Result::Found);
  EXPECT_EQ(grid.focused, 3);
}

TEST(ListFinderTest, ChosenColumnOnly) {
  FakeGrid grid = Traffic();
  CListFinder finder;
  // "missing" stands only in a URL.
  EXPECT_EQ(finder.FindNext(grid, Settings("missing", 1)), CListFinder::Result::NotFound);
  EXPECT_EQ(finder.FindNext(grid, Settings("missing", 2)), CListFinder::Result::Found);
  EXPECT_EQ(grid.focused, 1);
}

TEST(ListFinderTest, MatchCaseIsPassedOn) {
  FakeGrid grid = Traffic();
  CListFinder finder;
  EXPECT_EQ(finder.FindNext(grid, Settings("NOT FOUND", 0, true)), CListFinder::Result::NotFound);
  EXPECT_EQ(finder.FindNext(grid, Settings("Not Found", 0, true)), CListFinder::Result::Found);
  EXPECT_EQ(grid.focused, 1);
}

TEST(ListFinderTest, WrapsSilentlyToTheOnlyHitAbove) {
  FakeGrid grid = Traffic();
  CListFinder finder;
  ASSERT_EQ(finder.FindNext(grid, Settings("/a", 2)), CListFinder::Result::Found);
  ASSERT_EQ(grid.focused, 2);
  EXPECT_EQ(finder.NextRow(), 3u);
  EXPECT_EQ(finder.FindNext(grid, Settings("/a", 2)), CListFinder::Result::Found);
  EXPECT_EQ(grid.focused, 2);
  EXPECT_EQ(grid.clears, 1);  // the end of the list was passed once
}

TEST(ListFinderTest, NothingFoundFromTheTopThenWrapsAtOnce) {
  FakeGrid grid = Traffic();
  grid.focused = 0;
  CListFinder finder;
  EXPECT_EQ(finder.FindNext(grid, Settings("nowhere")), CListFinder::Result::NotFound);
  EXPECT_EQ(grid.focused, -1);
  EXPECT_EQ(grid.clears, 1);
  EXPECT_EQ(finder.NextRow(), grid.rows.size());
  // The next press wraps at once and searches the whole list again.
  EXPECT_EQ(finder.FindNext(grid, Settings("nowhere")), CListFinder::Result::NotFound);
  EXPECT_EQ(grid.clears, 3);
  EXPECT_EQ(finder.NextRow(), grid.rows.size());
}

TEST(ListFinderTest, EmptyNeedleSelectsFirstRowWithACellThere) {
  FakeGrid grid = Traffic();
  grid.rows[0][2] = std::nullopt;
  CListFinder finder;
  EXPECT_EQ(finder.FindNext(grid, Settings("", 3)), CListFinder::Result::Found);
  EXPECT_EQ(grid.focused, 1);
  // With whole word the search still ends.
  FakeGrid words;
  words.rows = {{"abc", "def", std::nullopt}};
  CListFinder wordFinder;
  EXPECT_EQ(wordFinder.FindNext(words, Settings("", 0, false, true)), CListFinder::Result::NotFound);
}

TEST(ListFinderTest, NumberColumnsAreSearchedForNumbersOnly) {
  class NumberGrid : public FakeGrid {
   public:
    mutable int numberReads = 0;
    bool IsNumberColumn(int column) const override { return column == 2; }
    bool CellText(std::size_t position, int column, std::string& text) const override {
      if (column == 2) ++numberReads;
      return FakeGrid::CellText(position, column, text);
    }
  };
  NumberGrid grid;
  grid.rows = {{"curl", "example.test/a", "1.250"}, {"curl", "example.test/b", "-3"}};
  CListFinder finder;
  EXPECT_EQ(finder.FindNext(grid, Settings("1.25")), CListFinder::Result::Found);
  EXPECT_EQ(grid.focused, 0);
  EXPECT_EQ(finder.FindNext(grid, Settings("-3", 3)), CListFinder::Result::Found);
  EXPECT_EQ(grid.focused, 1);
  grid.numberReads = 0;
  EXPECT_EQ(CListFinder().FindNext(grid, Settings("3x")), CListFinder::Result::NotFound);
  EXPECT_EQ(grid.numberReads, 0);
}

TEST(ListFinderTest, RowsArrivingDuringTheSearchAreSearched) {
  // A grid that grows each time the search reads its size, as capture
  // notifications may add rows while the dialog is open.
  class GrowingGrid : public FakeGrid {
   public:
    std::size_t RowCount() const override {
      auto& self = const_cast<GrowingGrid&>(*this);
      if (self.rows.size() < 4) self.rows.push_back({"p", "u", "s" + std::to_string(self.rows.size())});
      return rows.size();
    }
  };
  GrowingGrid grid;
  CListFinder finder;
  EXPECT_EQ(finder.FindNext(grid, Settings("s3", 3)), CListFinder::Result::Found);
  EXPECT_EQ(grid.focused, 3);
}

}  // namespace
}  // namespace wirelens
