/*
 * Tests Dechunk, which decodes chunked transfer coding block by block and writes only chunk data
 * to a sink. A DechunkState carries a partly read size line and the framing position from one call
 * to the next. The return value tells whether more content is expected: false once the terminating
 * zero chunk or bad framing is met. Fixed cases pin the framing rules, and other tests split the
 * same wire bytes in many ways and require the same output each time.
 */
#include <gtest/gtest.h>

#include <random>

#include "HttpTestData.h"
#include "http/ContentDecoding.h"

using namespace wirelens;
using namespace wirelens::testdata;

namespace {

// maxCarried is the longest pending size line seen after any call, so a test can check that it
// stays bounded.
struct RunResult {
  std::string output;
  bool goesOn = true;  // what the last Dechunk call returned
  std::size_t maxCarried = 0;
};

// Feeds every block in order to one shared state and sink, and stops at the first call that
// returns false, as a caller would.
RunResult DechunkAll(const std::vector<std::string_view>& blocks) {
  RunResult r;
  DechunkState state;
  CStringSink sink;
  for (std::string_view block : blocks) {
    // A copy per block, so reading past a block's end is caught by the sanitizers.
    std::unique_ptr<char[]> own(new char[block.size() + 1]);
    std::copy(block.begin(), block.end(), own.get());
    r.goesOn = Dechunk(std::string_view(own.get(), block.size()), state, sink);
    // Measured after each call, because the carried size line can grow and then shrink within one
    // run.
    r.maxCarried = std::max(r.maxCarried, state.sizeLine.size());
    if (!r.goesOn) break;
  }
  r.output = sink.m_text;
  return r;
}

// Joins the blocks into the whole wire text, used only to check that the output is never longer
// than its input.
std::string Wire(const std::vector<std::string_view>& blocks) {
  std::string all;
  for (std::string_view b : blocks) all.append(b);
  return all;
}

struct DechunkCase {
  const char* name;
  std::vector<std::string_view> blocks;
  std::string expected;
  bool goesOn;
};

class DechunkCaseTest : public ::testing::TestWithParam<DechunkCase> {};

TEST_P(DechunkCaseTest, WritesChunkDataOnly) {
  const DechunkCase& c = GetParam();
  RunResult r = DechunkAll(c.blocks);
  EXPECT_EQ(r.output, c.expected);
  EXPECT_EQ(r.goesOn, c.goesOn);
  // Chunk data is a subset of the wire bytes, so any output longer than the input would mean
  // invented bytes.
  EXPECT_LE(r.output.size(), Wire(c.blocks).size());
}

// SizeBeyondData shows that a size larger than what follows (0x100 = 256 against 12 bytes) turns
// every later byte into data and leaves the content going on. TwoToThe31 and
// LargestAcceptedWritesOnlyWhatIsPresent set the accepted limit between 0x80000000 and 0x7fffffff.
// In TrailerNeverRead, bytes after the zero chunk are never written.
INSTANTIATE_TEST_SUITE_P(
    Framing, DechunkCaseTest,
    ::testing::Values(
        DechunkCase{"OneBlock", {"5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"}, "hello world", false},
        DechunkCase{"DataAcrossThreeBlocks", {"b\r\nhel", "lo wo", "rld\r\n0\r\n\r\n"}, "hello world", false},
        DechunkCase{"FirstSizeZero", {"0\r\n\r\n"}, "", false},
        DechunkCase{"Extension", {"5;name=\"v\"\r\nhello\r\n0;x\r\n\r\n"}, "hello", false},
        DechunkCase{"UpperHexAndPrefix", {"0XA\r\n0123456789\r\n+1\r\n!\r\n0\r\n\r\n"}, "0123456789!", false},
        DechunkCase{"LeadingBlanks", {" \t5\r\nhello\r\n0\r\n"}, "hello", false},
        DechunkCase{"ZeroLengthBlocks", {"", "5\r\n", "", "hello", "", "\r\n", "", "0\r\n"}, "hello", false},
        DechunkCase{"SizeLineSplit", {"1", "0\r", "\n0123456789abcdef\r\n0\r\n"}, "0123456789abcdef", false},
        DechunkCase{"LfOfSizeLineStartsBlock", {"5\r", "\nhello\r\n0\r\n"}, "hello", false},
        DechunkCase{"DataCrLfStartsBlock", {"5\r\nhello", "\r\n3\r\nabc\r\n0\r\n"}, "helloabc", false},
        DechunkCase{"DataLfAloneStartsBlock", {"5\r\nhello\r", "\n3\r\nabc\r\n0\r\n"}, "helloabc", false},
        DechunkCase{"ContentGoesOn", {"5\r\nhel"}, "hel", true},
        DechunkCase{"SizeLineWithoutCrLfGoesOn", {"5"}, "", true},
        DechunkCase{"TrailerNeverRead", {"2\r\nok\r\n0\r\nX-T: 1\r\n\r\n", "5\r\nnever\r\n"}, "ok", false},
        DechunkCase{"NoNumber", {"zz\r\nhello\r\n"}, "", false},
        DechunkCase{"EmptySizeLine", {"\r\n5\r\nhello\r\n"}, "", false},
        DechunkCase{"MinusSign", {"-5\r\nhello\r\n"}, "", false},
        DechunkCase{"MinusSignLater", {"2\r\nok\r\n-1\r\nhello\r\n"}, "ok", false},
        DechunkCase{"TwoToThe31", {"80000000\r\nhello\r\n"}, "", false},
        DechunkCase{"Huge", {"ffffffffffffffffff\r\nhello\r\n"}, "", false},
        DechunkCase{"LargestAcceptedWritesOnlyWhatIsPresent", {"7fffffff\r\nhello"}, "hello", true},
        DechunkCase{"SizeBeyondData", {"100\r\nshort\r\n0\r\n\r\n"}, "short\r\n0\r\n\r\n", true}),
    [](const auto& info) { return std::string(info.param.name); });

// A realistic body: the start of a real HTML page, framed with varied sizes.
std::string HtmlBody() { return PageHtmlBody().substr(0, 3000); }

// Cut runs from 0 to wire.size() inclusive, so an empty block at either end is also tried.
TEST(DechunkTest, SplitAtEveryBytePosition) {
  const std::string body = HtmlBody();
  const std::string wire = ChunkFrame(body, {1, 17, 256, 9, 1000, 2}, ";ext=1");
  for (std::size_t cut = 0; cut <= wire.size(); ++cut) {
    RunResult r = DechunkAll(CutAt(wire, {cut}));
    ASSERT_EQ(r.output, body) << "cut at " << cut;
    ASSERT_FALSE(r.goesOn) << "cut at " << cut;
  }
}

// Cuts from 1 to size-1 put every byte of the wire into a block of its own.
TEST(DechunkTest, EveryByteItsOwnBlock) {
  const std::string body = HtmlBody();
  const std::string wire = ChunkFrame(body, {300, 7, 1});
  std::vector<std::size_t> cuts;
  for (std::size_t i = 1; i < wire.size(); ++i) cuts.push_back(i);
  EXPECT_EQ(DechunkAll(CutAt(wire, cuts)).output, body);
}

TEST(DechunkTest, RandomBlockSplitsOfWholeBodies) {
  // A fixed seed makes the random splits the same on every run.
  std::mt19937 random(12345);
  for (const std::string& body : LoadHarTextBodies(WIRELENS_SHARED_FIXTURES_DIR "/har/www.google.co.kr.har")) {
    const std::string wire = ChunkFrame(body, {8192, 3, 4000, 1, 65536});
    for (std::size_t maxLength : {1u, 5u, 100u, 9000u, 70000u}) {
      RunResult r = DechunkAll(CutRandomly(wire, random, maxLength));
      ASSERT_EQ(r.output.size(), body.size()) << "max block " << maxLength;
      // Comparing with == inside ASSERT_TRUE keeps a failure from printing both whole bodies; the
      // size check just above reports the lengths.
      ASSERT_TRUE(r.output == body) << "max block " << maxLength;
      ASSERT_FALSE(r.goesOn);
    }
  }
}

// One hundred blocks of 1000 blanks form a 100 KB size line with no CR LF. Dechunk must end the
// content without writing, and must never carry more than kMaxChunkSizeLine bytes.
TEST(DechunkTest, OverlongSizeLineEndsContentWithBoundedMemory) {
  const std::string filler(1000, ' ');
  std::vector<std::string_view> blocks(100, filler);  // 100 KB of size line, never a CR LF
  RunResult r = DechunkAll(blocks);
  EXPECT_FALSE(r.goesOn);
  EXPECT_EQ(r.output, "");
  EXPECT_LE(r.maxCarried, kMaxChunkSizeLine);

  // "5;" plus kMaxChunkSizeLine x's is two bytes over the limit, so the content ends with nothing
  // written. The line just under the limit still decodes when split at 100 and 5000.
  const std::string longExtension = "5;" + std::string(kMaxChunkSizeLine, 'x') + "\r\nhello\r\n0\r\n";
  EXPECT_EQ(DechunkAll({longExtension}).output, "");
  const std::string fitting = "5;" + std::string(kMaxChunkSizeLine - 2, 'x') + "\r\nhello\r\n0\r\n";
  EXPECT_EQ(DechunkAll(CutAt(fitting, {100, 5000})).output, "hello");
}

// Once the zero chunk ends the content, later calls on the same state still return false and write
// nothing.
TEST(DechunkTest, EndedStateStaysEnded) {
  DechunkState state;
  CStringSink sink;
  EXPECT_FALSE(Dechunk("0\r\n\r\n", state, sink));
  EXPECT_FALSE(Dechunk("5\r\nhello\r\n", state, sink));
  EXPECT_EQ(sink.m_text, "");
}

}  // namespace
