#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/CTrafficLog.h"
#include "content/ContentStore.h"
#include "content/PrivateTempFolder.h"
#include "content/SpillFile.h"
#include "content/SpillWriter.h"
#include "ContentStoreTestSupport.h"

using namespace wirelens;
using namespace wirelens::testing_store;
namespace fs = std::filesystem;

namespace {

std::size_t OpenDescriptors() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// Appends count pattern blocks of the given sizes (cycled) and checks every
// one reads back, after all were appended.
void AppendAndCheck(CContentStore& store, const std::vector<std::size_t>& sizes, std::size_t count,
                    ContentBlocks& blocks) {
  const std::size_t first = blocks.size();
  for (std::size_t i = 0; i < count; ++i) blocks.push_back(store.Append(PatternBlock(first + i, sizes[i % sizes.size()])));
  for (std::size_t i = 0; i < count; ++i) {
    const CONTENT_BLOCK& block = blocks[first + i];
    ASSERT_TRUE(block.Kept()) << i;
    ASSERT_EQ(block.bytes(), PatternBlock(first + i, sizes[i % sizes.size()])) << i;
  }
}

}  // namespace

TEST(ContentStoreTest, BlocksReadBackExactlyBelowAndBeyondTheBudget) {
  ScopedTempDir tmp;
  struct Case {
    int64_t budget;
    std::vector<std::size_t> sizes;
    std::size_t count;
  };
  const Case cases[] = {
      {int64_t{1} << 20, {1, 8193, 4000, 17}, 600},  // crosses the budget part way
      {0, {8193}, 70 * 128 + 64},                  // all spilled, past one 64 MiB segment
      {10000, {12000, 8193, 3}, 50},               // a block larger than any arena the budget allows
  };
  for (const Case& c : cases) {
    CContentStore store(c.budget);
    ContentBlocks blocks;
    AppendAndCheck(store, c.sizes, c.count, blocks);
    EXPECT_LE(store.MemoryBytes(), c.budget) << c.budget;
    std::size_t total = 0;
    for (const CONTENT_BLOCK& b : blocks) total += b.bytes().size();
    EXPECT_GT(store.SpilledBytes(), 0) << c.budget;
    // Every byte is in exactly one place; arenas may have slack, the file has none counted.
    EXPECT_GE(store.MemoryBytes() + store.SpilledBytes(), static_cast<int64_t>(total)) << c.budget;
    EXPECT_LE(store.SpilledBytes(), static_cast<int64_t>(total)) << c.budget;
  }
}

// Spilled blocks are gathered and written together, yet each reads back the
// moment it is handed out, here on another thread while later ones are
// still being gathered.
TEST(ContentStoreTest, ASpilledBlockReadsBackAtOnceOnAnyThread) {
  ScopedTempDir tmp;
  CContentStore store(0);
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::pair<std::size_t, CONTENT_BLOCK>> handed;
  std::size_t mismatches = 0, checked = 0;
  constexpr std::size_t kBlocks = 3000;
  std::thread reader([&] {
    for (;;) {
      std::unique_lock lock(mutex);
      ready.wait(lock, [&] { return !handed.empty(); });
      auto [index, block] = std::move(handed.front());
      handed.pop_front();
      lock.unlock();
      if (index == kBlocks) return;
      if (block.bytes() != PatternBlock(index, 1000 + index % 7000)) ++mismatches;
      ++checked;
    }
  });
  ContentBlocks blocks;
  for (std::size_t i = 0; i <= kBlocks; ++i) {
    CONTENT_BLOCK shared;
    if (i < kBlocks) {
      blocks.push_back(store.Append(PatternBlock(i, 1000 + i % 7000)));
      ASSERT_NE(blocks.back().nFlags & CONTENT_BLOCK::SPILLED, 0u);
      shared = blocks.back().Share();
    }
    std::lock_guard lock(mutex);
    handed.emplace_back(i, std::move(shared));
    ready.notify_one();
  }
  reader.join();
  EXPECT_EQ(checked, kBlocks);
  EXPECT_EQ(mismatches, 0u);
  for (std::size_t i = 0; i < kBlocks; ++i) ASSERT_EQ(blocks[i].bytes(), PatternBlock(i, 1000 + i % 7000)) << i;
}

TEST(ContentStoreTest, AnEmptyBlockTakesNoRoom) {
  CContentStore store(0);
  CONTENT_BLOCK block = store.Append({});
  EXPECT_TRUE(block.Kept());
  EXPECT_TRUE(block.bytes().empty());
  EXPECT_EQ(store.SpilledBytes(), 0);
}

// A worker's shared copy stays readable after Clear Log; the memory and the
// spill file go once the last keeper does.
TEST(ContentStoreTest, ClearFreesAGenerationOnlyAfterItsLastKeeper) {
  ScopedTempDir tmp;
  const std::size_t fdsBefore = OpenDescriptors();
  CTrafficLog log;
  log.m_store.SetBudget(64 * 1024);
  CHTTPItem* item = log.OpenItem("h/a", kNoRow, 1);
  for (std::size_t i = 0; i < 40; ++i) item->m_lstResponseContent.push_back(log.m_store.Append(PatternBlock(i, 8193)));
  item->m_contentKeeper = log.m_store.Keeper();
  ASSERT_GT(log.m_store.SpilledBytes(), 0);
  EXPECT_EQ(OpenDescriptors(), fdsBefore + 1);

  ContentBlocks shared = ShareBlocks(item->m_lstResponseContent);
  std::shared_ptr<const void> keeper = item->m_contentKeeper;
  log.ClearLog();
  EXPECT_EQ(log.m_store.MemoryBytes(), 0);
  EXPECT_EQ(log.m_store.SpilledBytes(), 0);
  for (std::size_t i = 0; i < shared.size(); ++i) ASSERT_EQ(shared[i].bytes(), PatternBlock(i, 8193)) << i;
  EXPECT_EQ(OpenDescriptors(), fdsBefore + 1);
  keeper.reset();
  EXPECT_EQ(OpenDescriptors(), fdsBefore);

  // The next generation starts afresh.
  ContentBlocks after;
  AppendAndCheck(log.m_store, {8193}, 20, after);
}

TEST(ContentStoreTest, SharingCopiesOwnedBlocksAndReferencesStoredOnes) {
  CContentStore store;
  ContentBlocks blocks;
  blocks.emplace_back(std::string_view("owned"));
  blocks.push_back(store.Append("stored"));
  blocks.push_back(CONTENT_BLOCK::NotKept());
  const ContentBlocks shared = ShareBlocks(blocks);
  ASSERT_EQ(shared.size(), 3u);
  EXPECT_NE(shared[0].pData, blocks[0].pData);
  EXPECT_EQ(shared[0].bytes(), "owned");
  EXPECT_EQ(shared[1].pData, blocks[1].pData);
  EXPECT_FALSE(shared[2].Kept());
  EXPECT_FALSE(AllKept(shared));
  blocks.clear();  // the owned copy outlives its original
  EXPECT_EQ(shared[0].bytes(), "owned");
}

// The spill file has no name: the folder going away does not stop it, and a
// later generation makes the folder again.
TEST(ContentStoreTest, SpillingGoesOnWhenTheFolderVanishes) {
  ScopedTempDir tmp;
  CContentStore store(0);
  ContentBlocks blocks;
  AppendAndCheck(store, {8193, 100}, 50, blocks);
  ASSERT_TRUE(fs::exists(tmp.UserFolder()));
  EXPECT_TRUE(fs::is_empty(tmp.UserFolder()));  // nothing left to read or plant on
  fs::remove_all(tmp.UserFolder());
  AppendAndCheck(store, {8193, 100}, 50, blocks);

  blocks.clear();
  store.Clear();
  AppendAndCheck(store, {8193}, 10, blocks);
  EXPECT_TRUE(fs::exists(tmp.UserFolder()));
}

TEST(ContentStoreTest, NoPlaceForASpillFileIsReportedOnceAndLosesOnlyTheBlocksBeyond) {
  ScopedTempDir tmp;
  ScopedTempDir::Point(tmp.Path() + "/missing/deeper");
  std::vector<std::string> errors;
  CContentStore store(16 * 1024);
  store.SetErrorHandler([&](const std::string& message) { errors.push_back(message); });
  ContentBlocks blocks;
  for (std::size_t i = 0; i < 10; ++i) blocks.push_back(store.Append(PatternBlock(i, 5000)));
  // Three fit in the 16 KiB arena; the rest had nowhere to go.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(blocks[i].bytes(), PatternBlock(i, 5000));
  for (std::size_t i = 3; i < 10; ++i) {
    EXPECT_FALSE(blocks[i].Kept()) << i;
    EXPECT_TRUE(blocks[i].bytes().empty()) << i;
  }
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("not kept"), std::string::npos) << errors[0];
  // Cleared, a new failure is told again.
  store.Clear();
  store.Append(PatternBlock(0, 20000));
  EXPECT_EQ(errors.size(), 2u);
}

// Under a file-size limit the write that passes it fails (EFBIG, the signal
// ignored) instead of killing the process; earlier blocks stay intact.
int FullDiskChild() {
  rlimit limit{1 << 20, 1 << 20};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
  int reports = 0;
  std::string message;
  CContentStore store(32 * 1024);
  store.SetErrorHandler([&](const std::string& m) { ++reports, message = m; });
  ContentBlocks blocks;
  for (std::size_t i = 0; i < 300; ++i) blocks.push_back(store.Append(PatternBlock(i, 8193)));
  std::size_t kept = 0;
  while (kept < blocks.size() && blocks[kept].Kept()) ++kept;
  for (std::size_t i = 0; i < kept; ++i)
    if (blocks[i].bytes() != PatternBlock(i, 8193)) return 11;
  for (std::size_t i = kept; i < blocks.size(); ++i)
    if (blocks[i].Kept() || !blocks[i].bytes().empty()) return 12;
  // About 1 MiB spilled plus the 32 KiB in memory, then nothing.
  if (kept < 100 || kept > 140) return 13;
  if (reports != 1 || message.find("too large") == std::string::npos) return 14;
  std::fprintf(stderr, "kept %zu\n", kept);
  return 0;
}

TEST(ContentStoreDeathTest, AFullDiskMarksLaterBlocksNotKeptWithoutACrash) {
  ScopedTempDir tmp;
  EXPECT_EXIT(std::_Exit(FullDiskChild()), ::testing::ExitedWithCode(0), "kept");
}

namespace {

// Resident kB of this process's mappings of files that have no name.
long NamelessFileResidentKb() {
  std::FILE* smaps = std::fopen("/proc/self/smaps", "r");
  long total = 0, kb = 0;
  bool nameless = false;
  char line[512];
  unsigned long from = 0, to = 0;
  while (std::fgets(line, sizeof line, smaps)) {
    if (std::sscanf(line, "%lx-%lx ", &from, &to) == 2) nameless = std::strstr(line, "(deleted)") != nullptr;
    else if (nameless && std::sscanf(line, "Rss: %ld kB", &kb) == 1) total += kb;
  }
  std::fclose(smaps);
  return total;
}

}  // namespace

// Reading a long log must not leave it all resident: the pages of spilled
// blocks read are let go, with the neighbours the read faults brought in
// (here another body's, interleaved as two connections deliver them), and
// blocks kept in memory are left alone.
TEST(ContentStoreTest, ReadSpilledPagesLeaveTheProcessAndStayReadable) {
  ScopedTempDir tmp;
  CContentStore store(64 * 1024);
  ContentBlocks read, other;
  for (std::size_t i = 0; i < 600; ++i) {
    read.push_back(store.Append(PatternBlock(2 * i, 3000)));
    other.push_back(store.Append(PatternBlock(2 * i + 1, 5000)));
  }
  ASSERT_EQ(read.front().nFlags & CONTENT_BLOCK::SPILLED, 0u);
  ASSERT_NE(read.back().nFlags & CONTENT_BLOCK::SPILLED, 0u);
  std::size_t sum = 0;
  for (const CONTENT_BLOCK& b : read) sum += static_cast<unsigned char>(b.bytes()[b.bytes().size() / 2]);
  EXPECT_GT(NamelessFileResidentKb(), 1000) << sum;
  ReleaseReadPages(read);
  EXPECT_LT(NamelessFileResidentKb(), 100);
  for (std::size_t i = 0; i < read.size(); ++i) {
    ASSERT_EQ(read[i].bytes(), PatternBlock(2 * i, 3000)) << i;
    ASSERT_EQ(other[i].bytes(), PatternBlock(2 * i + 1, 5000)) << i;
  }
}

// A long capture must not fill the page cache with its spill file: what was
// written a little while ago is on the disk and not in the cache (written
// past it, or pushed out behind), and all of it reads back.
TEST(ContentStoreTest, OldSpilledPagesLeaveThePageCache) {
  ScopedTempDir tmp;
  struct statfs fs {};
  ASSERT_EQ(statfs(tmp.Path().c_str(), &fs), 0);
  if (fs.f_type == TMPFS_MAGIC) GTEST_SKIP() << "a tmpfs keeps its pages in memory";
  CContentStore store(0);
  ContentBlocks blocks;
  constexpr std::size_t kBlock = 8192, kCount = 5 * CSpillWriter::kPushBytes / kBlock;
  for (std::size_t i = 0; i < kCount; ++i) blocks.push_back(store.Append(PatternBlock(i, kBlock)));
  // The first segment's blocks start on a page: its first 4 MiB.
  const std::size_t length = std::size_t{4} << 20;
  std::vector<unsigned char> pages(length / static_cast<std::size_t>(sysconf(_SC_PAGESIZE)));
  ASSERT_EQ(mincore(const_cast<uint8_t*>(blocks[0].pData), length, pages.data()), 0);
  std::size_t resident = 0;
  for (unsigned char p : pages) resident += p & 1;
  EXPECT_LT(resident, pages.size() / 10);
  for (std::size_t i = 0; i < kCount; i += 97) ASSERT_EQ(blocks[i].bytes(), PatternBlock(i, kBlock)) << i;
  ASSERT_EQ(blocks.back().bytes(), PatternBlock(kCount - 1, kBlock));
}

TEST(PrivateTempFolderTest, OnlyAPrivateFolderOfTheUserIsUsed) {
  ScopedTempDir tmp;
  const std::string usual = tmp.UserFolder();
  // Missing: made, 0700.
  EXPECT_EQ(PrivateTempFolder(), usual + "/");
  struct stat info {};
  ASSERT_EQ(lstat(usual.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // Open to others, or a link: another folder of our own is used.
  const std::string elsewhere = tmp.Path() + "/elsewhere";
  fs::create_directory(elsewhere);
  chmod(elsewhere.c_str(), 0700);
  for (bool link : {false, true}) {
    fs::remove_all(usual);
    if (link) fs::create_directory_symlink(elsewhere, usual);
    else fs::create_directory(usual), chmod(usual.c_str(), 0755);
    const std::string folder = PrivateTempFolder();
    EXPECT_FALSE(folder.empty()) << link;
    EXPECT_NE(folder, usual + "/") << link;
    EXPECT_EQ(folder.rfind(tmp.Path() + "/wirelens-", 0), 0u) << folder;
  }
}
