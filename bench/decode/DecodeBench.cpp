// Decoding a large chunked, gzip-coded response as the views do, against
// `gzip -dc` of the same gzip data as the yardstick.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "HttpTestData.h"
#include "http/ContentDecoding.h"

using namespace wirelens;
using namespace wirelens::testdata;

namespace {

// 64 MiB of decoded content; every decode is checked against this size.
constexpr std::size_t kContentSize = 64u << 20;
constexpr std::size_t kBlockSize = 8193;

struct Corpus {
  // Both chunked and gzip, so the decoder has to undo the chunk framing and then the gzip coding.
  std::string header = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: gzip\r\n"
                       "Transfer-Encoding: chunked\r\n\r\n";
  std::string gz;
  ContentBlocks blocks;
  std::string gzPath;

  Corpus() {
    // Real text bodies repeated: compresses like web content does, not like zeros.
    std::string content;
    content.reserve(kContentSize);
    std::vector<std::string> bodies = LoadHarTextBodies(WIRELENS_SHARED_FIXTURES_DIR "/har/www.google.co.kr.har");
    while (content.size() < kContentSize) {
      for (const std::string& body : bodies) content.append(body, 0, kContentSize - content.size());
    }
    gz = Gzip(content);
    // The gzip data is framed as a chunked body with the listed sizes, small and large, and the
    // framed bytes are then cut into 8193-byte blocks, so blocks and chunks cross each other's
    // boundaries.
    blocks = FixedBlocks(ChunkFrame(gz, {8192, 1000, 16384, 333, 32768, 4096, 65536, 77}), kBlockSize);
    gzPath = CreateTempFile();
    // The same gzip bytes go to a temporary file as input for the gzip -dc run.
    std::ofstream(gzPath, std::ios::binary).write(gz.data(), static_cast<std::streamsize>(gz.size()));
  }
  // The corpus is a function-local static, so this removal runs at program exit.
  ~Corpus() { std::remove(gzPath.c_str()); }
};

Corpus& TheCorpus() {
  // Built on first use and shared by both benchmarks, so they decode identical data.
  static Corpus corpus;
  return corpus;
}

// Decoded bytes per second of each contender, for the ratio printed at the end.
double g_decodeRate = 0;
// Both rates stay 0 until their benchmark has run; main prints the comparison only when both are
// set.
double g_gzipRate = 0;

template <typename Run>
void Measure(benchmark::State& state, double& rate, Run run) {
  double seconds = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Only run() is timed, by its own clock, so the rate excludes the benchmark loop's work
    // between iterations.
    auto start = std::chrono::steady_clock::now();
    bytes += run();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // Rate in bytes per second. For example, 640 MiB decoded in 2 s gives 320 MiB/s.
  rate = bytes / seconds;
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["MiB/s"] = rate / (1 << 20);
}

void BM_DecodeContent(benchmark::State& state) {
  Corpus& corpus = TheCorpus();
  Measure(state, g_decodeRate, [&] {
    std::string path;
    // DecodeContent fills path with the file it wrote; the file is removed once its size has been
    // read, so runs do not pile up output.
    if (!DecodeContent(corpus.header, corpus.blocks, path)) std::abort();
    std::size_t size = std::filesystem::file_size(path);
    std::remove(path.c_str());
    if (size != kContentSize) std::abort();
    return size;
  });
  state.counters["gzip_MiB"] = static_cast<double>(corpus.gz.size()) / (1 << 20);
}

void BM_GzipDc(benchmark::State& state) {
  Corpus& corpus = TheCorpus();
  std::string out = CreateTempFile();
  // The command is built once, outside the timed part; each run includes starting the gzip process
  // and writing its output to the file.
  std::string command = "gzip -dc '" + corpus.gzPath + "' > '" + out + "'";
  Measure(state, g_gzipRate, [&] {
    if (std::system(command.c_str()) != 0) std::abort();
    return static_cast<std::size_t>(std::filesystem::file_size(out));
  });
  std::remove(out.c_str());
}

// MinTime(2) keeps each benchmark running at least 2 seconds, so its rate covers several decodes.
BENCHMARK(BM_DecodeContent)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_GzipDc)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_decodeRate > 0 && g_gzipRate > 0) {
    // A ratio of 0.70 means DecodeContent reached 70% of gzip -dc's throughput.
    std::printf("DecodeContent %.1f MiB/s, gzip -dc %.1f MiB/s, ratio decode/gzip %.2f (goal >= 0.70)\n",
                g_decodeRate / (1 << 20), g_gzipRate / (1 << 20), g_decodeRate / g_gzipRate);
  }
  return 0;
}
