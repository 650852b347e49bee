// Cost of the filter test made for every captured request: 20 rules of the
// usual kinds over a browser's request header and URL. Most rules do not
// match, so every rule is evaluated, as for a request that is kept.
#include <benchmark/benchmark.h>

#include <string>

#include "filters/FilterMatching.h"

namespace {

using wirelens::FILTER_HIDE_MATCHING;
using wirelens::FILTER_RULE;
using wirelens::FILTER_SHOW_ONLY_MATCHING;

// The request line's target is the same path and query as in kUrl.
const std::string kHeader =
    "GET /assets/js/vendor/application-3f2a9c1e.js?v=20240611&lang=en HTTP/1.1\r\n"
    "Host: www.example-shop.com\r\n"
    "Connection: keep-alive\r\n"
    "sec-ch-ua: \"Chromium\";v=\"124\", \"Google Chrome\";v=\"124\", \"Not-A.Brand\";v=\"99\"\r\n"
    "sec-ch-ua-mobile: ?0\r\n"
    "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/124.0.0.0 Safari/537.36\r\n"
    "sec-ch-ua-platform: \"Linux\"\r\n"
    "Accept: */*\r\n"
    "Sec-Fetch-Site: same-origin\r\n"
    "Sec-Fetch-Mode: no-cors\r\n"
    "Sec-Fetch-Dest: script\r\n"
    "Referer: http://www.example-shop.com/products/garden/tools?page=2\r\n"
    "Accept-Encoding: gzip, deflate\r\n"
    "Accept-Language: en-GB,en-US;q=0.9,en;q=0.8\r\n"
    "Cookie: session=8f14e45fceea167a5a36dedd4bea2543; cart=3; consent=yes; _ga=GA1.2.1234567890.1718000000\r\n"
    "\r\n";
// Host and path without a scheme, the same target as in the header's request line.
const std::string kUrl = "www.example-shop.com/assets/js/vendor/application-3f2a9c1e.js?v=20240611&lang=en";

// 18 hide rules none of which match and 2 show-only rules, all with direction 0. The show-only
// host text appears in the Host line, so the request is kept only if every rule is evaluated.
std::vector<FILTER_RULE> RealisticRules() {
  return {
      {FILTER_HIDE_MATCHING, 0, "If URL contains", "doubleclick"},
      {FILTER_HIDE_MATCHING, 0, "If URL contains", "ads"},
      {FILTER_HIDE_MATCHING, 0, "If URL contains", "\"googlesyndication\""},
      {FILTER_HIDE_MATCHING, 0, "If URL contains", "analytics"},
      {FILTER_HIDE_MATCHING, 0, "If URL contains", "\"/pixel?\""},
      {FILTER_HIDE_MATCHING, 0, "If URL contains", "favicon"},
      {FILTER_HIDE_MATCHING, 0, "If URL contains", "woff2"},
      {FILTER_HIDE_MATCHING, 0, "If URL contains", "\"tracking\""},
      {FILTER_HIDE_MATCHING, 0, "User-Agent:", "curl"},
      {FILTER_HIDE_MATCHING, 0, "User-Agent:", "\"googlebot\""},
      {FILTER_HIDE_MATCHING, 0, "Host:", "\"cdn.\""},
      {FILTER_HIDE_MATCHING, 0, "Host:", "localhost"},
      {FILTER_HIDE_MATCHING, 0, "Referer:", "\"facebook.com\""},
      {FILTER_HIDE_MATCHING, 0, "Content-Type:", "\"multipart/form-data\""},
      {FILTER_HIDE_MATCHING, 0, "Accept:", "\"image/\""},
      {FILTER_HIDE_MATCHING, 0, "Any place in header", "\"x-requested-with\""},
      {FILTER_HIDE_MATCHING, 0, "Any place in header", "websocket"},
      {FILTER_HIDE_MATCHING, 0, "Cookie:", "\"optout=1\""},
      {FILTER_SHOW_ONLY_MATCHING, 0, "Host:", "\"example-shop\""},
      {FILTER_SHOW_ONLY_MATCHING, 0, "User-Agent:", "mozilla"},
  };
}

void BM_PassesFilters(benchmark::State& state) {
  // Sets the global rule state that PassesFilters reads; only the rule list is cleared at the end.
  wirelens::g_EnableFilters = 1;
  wirelens::g_FilterRules = RealisticRules();
  for (auto _ : state) {
    bool kept = wirelens::PassesFilters(kHeader, kUrl);
    // Keeps the compiler from dropping the call whose result is otherwise unused.
    benchmark::DoNotOptimize(kept);
  }
  // Checked after the timing loop, so a rule set that hides the request reports an error instead
  // of timing a different path.
  if (!wirelens::PassesFilters(kHeader, kUrl)) state.SkipWithError("the request should be kept");
  wirelens::g_FilterRules.clear();
}
BENCHMARK(BM_PassesFilters);

}  // namespace

BENCHMARK_MAIN();
