// Reading spilled blocks: CONTENT_BLOCK::bytes() on blocks in the spill file,
// from one or two threads at once, with one spill file in the process or
// with older generations' files still held beside it (a log cleared while a
// view keeps its copy). Each read touches the block's first and last byte,
// so the figure is the cost of reaching the bytes, not of copying them.
//
//   spill_read_bench [--benchmark_filter=...]
// The spill files go to $TMPDIR/wirelens-<uid>, as the monitor's do.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "content/ContentStore.h"

using namespace wirelens;

namespace {

constexpr std::size_t kBlocks = 4096;
constexpr std::size_t kBlockBytes = 8193;
constexpr int kMostOtherFiles = 7;

struct Spilled {
  CContentStore store{0};
  ContentBlocks blocks;
  // Older generations whose spill files stay open, as a cleared log's do
  // while a copy of its items is held.
  std::vector<std::shared_ptr<const void>> others;

  Spilled() {
    for (int i = 0; i < kMostOtherFiles; ++i) {
      store.Append(std::string(kBlockBytes, 'o'));
      others.push_back(store.Keeper());
      store.Clear();
    }
    std::string bytes(kBlockBytes, '\0');
    for (std::size_t i = 0; i < kBlocks; ++i) {
      bytes.front() = bytes.back() = static_cast<char>(i);
      blocks.push_back(store.Append(bytes));
    }
    Touch();  // every stage written: the reads below take the quick path
  }
  unsigned Touch() const {
    unsigned sum = 0;
    for (const CONTENT_BLOCK& block : blocks) {
      const std::string_view bytes = block.bytes();
      sum += static_cast<unsigned char>(bytes.front()) + static_cast<unsigned char>(bytes.back());
    }
    return sum;
  }
};

Spilled& Store() {
  static Spilled* spilled = new Spilled;
  return *spilled;
}

void SetOtherFiles(int n) {
  Spilled& s = Store();
  while (static_cast<int>(s.others.size()) > n) s.others.pop_back();
}

// Arg: older spill files held beside the one read.
void BM_ReadSpilledBlocks(benchmark::State& state) {
  if (state.thread_index() == 0) SetOtherFiles(static_cast<int>(state.range(0)));
  const Spilled& s = Store();
  for (auto _ : state) benchmark::DoNotOptimize(s.Touch());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBlocks));
}

}  // namespace

// Fewer older files each time: a file once dropped is gone for the later runs.
BENCHMARK(BM_ReadSpilledBlocks)->Arg(kMostOtherFiles)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(BM_ReadSpilledBlocks)->Arg(0)->Threads(1)->Threads(2)->UseRealTime();

BENCHMARK_MAIN();
