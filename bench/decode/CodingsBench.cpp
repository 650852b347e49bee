// Undoing br and deflate content coding as the views do, against the gzip
// path on the same content; indenting a large JSON body for Pretty JSON.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "CodingTestData.h"
#include "HttpTestData.h"
#include "http/ContentDecoding.h"
#include "http/JsonIndent.h"

using namespace wirelens;
using namespace wirelens::testdata;

namespace {

// Each decode must yield exactly this many bytes (32 MiB), or DecodeWith aborts, so every coding
// is timed over the same output.
constexpr std::size_t kContentSize = 32u << 20;
// The coded bytes are cut into 8193-byte blocks, one more than 8 KiB, so block edges do not line
// up with 8 KiB multiples of the coded stream.
constexpr std::size_t kBlockSize = 8193;

const std::string& Content() {
  // Built once, on first use: the fixture's text bodies repeated until the size is reached. Each
  // append takes at most the bytes still missing, so the result is exactly kContentSize and bodies
  // after that point add nothing.
  static const std::string content = [] {
    std::string text;
    const std::vector<std::string> bodies = LoadHarTextBodies(WIRELENS_SHARED_FIXTURES_DIR "/har/www.google.co.kr.har");
    while (text.size() < kContentSize) {
      for (const std::string& body : bodies) text.append(body, 0, kContentSize - text.size());
    }
    return text;
  }();
  return content;
}

// A HAR file is JSON: copies of one, without whitespace, in an array of 16 MiB.
const std::string& Json() {
  static const std::string json = [] {
    std::ifstream in(WIRELENS_SHARED_FIXTURES_DIR "/har/www.google.co.kr.har", std::ios::binary);
    // Parsing and dumping with no indent argument gives compact JSON, so the indenter has all the
    // whitespace to add itself.
    const std::string har = nlohmann::json::parse(in).dump();
    std::string text = "[";
    while (text.size() < (16u << 20)) text += har + ",";
    // The loop runs at least once because "[" is shorter than 16 MiB, so there is always a
    // trailing comma here to turn into the closing bracket.
    text.back() = ']';
    return text;
  }();
  return json;
}

void DecodeWith(benchmark::State& state, const std::string& coding, const std::string& coded) {
  // A minimal response header; Content-Encoding is its only field, and it names the coding list to
  // undo.
  const std::string header = "HTTP/1.1 200 OK\r\nContent-Encoding: " + coding + "\r\n\r\n";
  const ContentBlocks blocks = FixedBlocks(coded, kBlockSize);
  std::size_t bytes = 0;
  for (auto _ : state) {
    // A fresh sink each iteration, reserved to the full size, so each run starts empty and string
    // growth is not part of the timing.
    CStringSink sink;
    sink.m_text.reserve(kContentSize);
    if (!DecodeContentTo(header, blocks, sink) || sink.m_text.size() != kContentSize) std::abort();
    bytes += sink.m_text.size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  // The coded size in MiB shows how well each coding compressed the same 32 MiB.
  state.counters["coded_MiB"] = static_cast<double>(coded.size()) / (1 << 20);
}

void BM_Gzip(benchmark::State& state) { DecodeWith(state, "gzip", Gzip(Content())); }
void BM_DeflateZlib(benchmark::State& state) { DecodeWith(state, "deflate", Deflate(Content(), 15)); }
void BM_DeflateRaw(benchmark::State& state) { DecodeWith(state, "deflate", Deflate(Content(), -15)); }
void BM_Brotli(benchmark::State& state) { DecodeWith(state, "br", Brotli(Content())); }
// "gzip, br" lists the codings in the order they were applied, gzip first and then br, matching
// Brotli(Gzip(...)).
void BM_GzipThenBrotli(benchmark::State& state) { DecodeWith(state, "gzip, br", Brotli(Gzip(Content()))); }

void BM_IndentJson(benchmark::State& state) {
  const std::string& json = Json();
  std::size_t bytes = 0;
  // out outlives the loop, so growth below reads the size of the last iteration's output.
  std::string out;
  for (auto _ : state) {
    if (!IndentJson(json, out).ok) std::abort();
    bytes += json.size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  // Indented size over compact size. For example, 24 MiB out from 16 MiB in reports 1.5.
  state.counters["growth"] = static_cast<double>(out.size()) / static_cast<double>(json.size());
}

BENCHMARK(BM_Gzip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DeflateZlib)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DeflateRaw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Brotli)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GzipThenBrotli)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IndentJson)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
