// Leaf certificates from the user's authority: how many new hosts a second
// can be given a leaf (key and signature each time), and how fast a host
// already seen gets its cached leaf, from one thread and from several.
#include <benchmark/benchmark.h>
#include <openssl/ssl.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "tapline/CertAuthority.h"

namespace {

using tapline::CCertAuthority;

// One authority for the whole run, in a private temporary folder.
CCertAuthority& Authority() {
  static std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "leaf-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return pattern;
  }();
  static std::shared_ptr<CCertAuthority> authority = [] {
    std::string error;
    auto opened = CCertAuthority::Open(folder + "/ca", error);
    if (!opened) std::abort();
    std::atexit([] { std::filesystem::remove_all(folder); });
    return opened;
  }();
  return *authority;
}

struct CServerSsl {
  CServerSsl() : ctx(SSL_CTX_new(TLS_server_method())), ssl(SSL_new(ctx)) {}
  ~CServerSsl() {
    SSL_free(ssl);
    SSL_CTX_free(ctx);
  }
  SSL_CTX* ctx;
  SSL* ssl;
};

void UseLeaf(SSL* ssl, const std::string& host, benchmark::State& state) {
  std::string error;
  if (!Authority().UseLeaf(ssl, host, error)) state.SkipWithError(error.c_str());
}

// Every host is new: an EC key and a signature per leaf.
void BM_LeafCold(benchmark::State& state) {
  static std::atomic<unsigned> next{0};
  CServerSsl server;
  for (auto _ : state) UseLeaf(server.ssl, "cold-" + std::to_string(next++) + ".bench.test", state);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LeafCold)->Unit(benchmark::kMicrosecond);

// The same host again: the cache lookup and putting the leaf on the connection.
void BM_LeafCached(benchmark::State& state) {
  CServerSsl server;
  UseLeaf(server.ssl, "cached.bench.test", state);
  for (auto _ : state) UseLeaf(server.ssl, "cached.bench.test", state);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LeafCached)->Threads(1)->Threads(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
