// Feeds exchanges through the capture event dispatcher in process and reports
// events per second, memory per exchange beyond its captured bytes, and the
// traffic table's bookkeeping per row.
//
//   dispatch_bench [exchanges=1000000] [--no-rules]
//
// Each exchange: a request header (~400 bytes), a response header (~300
// bytes), two 1 KiB response blocks; capture ids cycle over 64 values like 64
// keep-alive connections. 20 filter rules (none matching, so every exchange is
// kept and every rule is tried) and 10 highlighting rules are active.
#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "capture/CCaptureDispatcher.h"
#include "filters/FilterMatching.h"
#include "highlight/HighlightEvaluation.h"

using namespace wirelens;

namespace {

// Capture ids cycle over 1..64, so 64 exchanges are interleaved on reused ids.
constexpr uint32_t kConnections = 64;
// 256 request events are built once and reused in turn, so the loop creates no events itself.
constexpr std::size_t kUrlVariants = 256;

// Counts every callback. main exits with 1 when none fired, so a run in which the dispatcher
// reported nothing does not pass.
struct CountingListener : IDispatcherListener {
  std::size_t calls = 0;
  void OnItemOpened(const CHTTPItem&) override { ++calls; }
  void OnItemResponded(const CHTTPItem&) override { ++calls; }
  void OnItemFailed(const CHTTPItem&, std::string_view) override { ++calls; }
  void OnItemClosed(const CHTTPItem&) override { ++calls; }
  void OnItemChanged(const CHTTPItem&, bool) override { ++calls; }
  void OnCountersChanged(const TrafficCounters&) override { ++calls; }
  void OnActivity() override { ++calls; }
};

std::string RequestHeader(const std::string& url) {
  // The URL given goes into the request line, so header sizes vary a little between the 256
  // variants.
  std::string h = "GET http://" + url + " HTTP/1.1\r\n";
  h += "Host: www.example-shop.com\r\n";
  h += "User-Agent: Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0\r\n";
  h += "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n";
  h += "Accept-Language: en-GB,en;q=0.5\r\n";
  h += "Accept-Encoding: gzip, deflate\r\n";
  h += "Referer: http://www.example-shop.com/catalogue/index.html\r\n";
  h += "Cookie: session=8f3a9c2e71d04b5e; theme=light\r\n";
  h += "Connection: keep-alive\r\n\r\n";
  return h;
}

std::string ResponseHeader() {
  return "HTTP/1.1 200 OK\r\n"
         "Date: Sat, 13 Dec 2025 13:50:00 GMT\r\n"
         "Server: Apache/2.4.62 (Debian)\r\n"
         "Last-Modified: Fri, 12 Dec 2025 09:12:44 GMT\r\n"
         "ETag: \"5e1f-63a2b4c1d8e00\"\r\n"
         "Cache-Control: max-age=3600\r\n"
         "Content-Type: text/html; charset=UTF-8\r\n"
         "Content-Length: 2048\r\n"
         "Keep-Alive: timeout=5, max=100\r\n"
         "Connection: Keep-Alive\r\n\r\n";
}

// Fills the global filter and highlight rule lists that PassesFilters and ApplyHighlighting read
// when the dispatcher calls them.
void SetUpRules() {
  g_EnableFilters = 1;
  g_FilterRules.clear();
  const char* rules[][2] = {
      {"User-Agent:", "bot"},           {"User-Agent:", "crawler"},      {"User-Agent:", "\"spider\""},
      {"Host:", "ads.example.net"},     {"Host:", "tracker"},            {"Referer:", "\"casino\""},
      {"Accept:", "image/webp"},        {"Cookie:", "optout"},           {"X-Requested-With:", "xmlhttprequest"},
      {"Content-Type:", "multipart"},   {"Upgrade:", "websocket"},       {"Origin:", "null"},
      {"If URL contains", "ads"},       {"If URL contains", "beacon"},   {"If URL contains", "\"/pixel.gif\""},
      {"If URL contains", "telemetry"}, {"If URL contains", "analytics"}, {"Any place in header", "\"x-debug\""},
      {"Any place in header", "doubleclick"}, {"Authorization:", "basic"},
  };
  // Every rule hides requests that match, tested on the request direction; none matches these
  // requests, so each exchange is kept after all 20 rules are tried.
  for (auto& r : rules) g_FilterRules.push_back({FILTER_HIDE_MATCHING, FILTER_DIR_REQUEST, r[0], r[1]});

  g_EnableHighlighting = 1;
  g_HighlightRules.clear();
  g_HighlightRules.push_back({HIGHLIGHT_REQUEST_HEADER_SIZE, HIGHLIGHT_BIGGER, 1000, 0, 0x0000FF, 1});
  g_HighlightRules.push_back({HIGHLIGHT_REQUEST_CONTENT_SIZE, HIGHLIGHT_BIGGER, 100000, 0, 0x0000FF, 0});
  g_HighlightRules.push_back({HIGHLIGHT_RESPONSE_HEADER_SIZE, HIGHLIGHT_BETWEEN, 200, 400, 0x00C600, 0});
  g_HighlightRules.push_back({HIGHLIGHT_RESPONSE_CONTENT_SIZE, HIGHLIGHT_BIGGER, 1000, 0, 0x0000FF, 1});
  g_HighlightRules.push_back({HIGHLIGHT_RESPONSE_CONTENT_SIZE, HIGHLIGHT_BIGGER, 100000, 0, 0xFF0000, 0});
  g_HighlightRules.push_back({HIGHLIGHT_RESPONSE_CONTENT_SIZE, HIGHLIGHT_LESS, 100, 0, 0x808080, 0});
  g_HighlightRules.push_back({HIGHLIGHT_TIME_TAKEN, HIGHLIGHT_BIGGER, 1.0, 0, 0x0000FF, 1});
  g_HighlightRules.push_back({HIGHLIGHT_TIME_TAKEN, HIGHLIGHT_BETWEEN, 0.2, 1.0, 0x0080FF, 0});
  g_HighlightRules.push_back({HIGHLIGHT_TIME_TAKEN, HIGHLIGHT_EQUAL, 0.25, 0, 0x00FF00, 0});
  g_HighlightRules.push_back({HIGHLIGHT_REQUEST_HEADER_SIZE, HIGHLIGHT_LESS, 10, 0, 0x808080, 0});
}

// Process CPU time, which other load on the machine does not inflate the way it inflates wall
// time.
double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// ru_maxrss is the peak resident size in KiB on Linux. It never falls, so after minus before is
// growth of the peak.
long MaxRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t exchanges = 1000000;
  bool withRules = true;
  // Any argument other than --no-rules is read as the exchange count; a non-numeric one gives 0
  // exchanges.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-rules") == 0) withRules = false;
    else exchanges = std::strtoull(argv[i], nullptr, 10);
  }

  std::vector<std::string> urls;
  // Item numbers step by 7919 and the page cycles mod 17. For example, i = 1 gives item 107919 and
  // page=1, so all 256 URLs differ.
  for (std::size_t i = 0; i < kUrlVariants; ++i) {
    urls.push_back("www.example-shop.com/catalogue/item/" + std::to_string(100000 + i * 7919) + "?ref=list&page=" +
                   std::to_string(i % 17));
  }
  std::vector<std::unique_ptr<CAPTURE_EVENT>> requests;
  for (const std::string& url : urls) {
    auto e = std::make_unique<CAPTURE_EVENT>();
    ClearEvent(*e);
    e->nKind = CE_REQUEST_HEADER;
    SetEventText(e->szUser, sizeof e->szUser, "alice");
    SetEventText(e->szProgram, sizeof e->szProgram, "/usr/lib/firefox/firefox");
    SetEventText(e->szUrlOrStatus, sizeof e->szUrlOrStatus, url);
    std::string header = RequestHeader(url);
    SetEventHeader(*e, header);
    // The header size is taken from the text actually stored, so it matches what the event
    // carries.
    e->nHeaderSize = static_cast<int32_t>(header.size());
    requests.push_back(std::move(e));
  }
  auto response = std::make_unique<CAPTURE_EVENT>();
  ClearEvent(*response);
  response->nKind = CE_RESPONSE_HEADER;
  SetEventText(response->szUrlOrStatus, sizeof response->szUrlOrStatus, "200 OK");
  SetEventHeader(*response, ResponseHeader());
  // The header size is copied from nDataLength once SetEventHeader has filled the event.
  response->nHeaderSize = response->nDataLength;
  // 2048 matches Content-Length and the two 1024-byte blocks sent per exchange.
  response->nContentSize = 2048;
  auto block = std::make_unique<CAPTURE_EVENT>();
  ClearEvent(*block);
  block->nKind = CE_RESPONSE_DATA;
  SetEventBlock(*block, std::string(1024, 'b'));
  // Data blocks carry the response header size too.
  block->nHeaderSize = response->nHeaderSize;

  CTrafficLog log;
  CTrafficTable table;
  CountingListener listener;
  DispatcherRules rules;
  // With --no-rules, DispatcherRules keeps its defaults and the rule lists stay as they are.
  if (withRules) {
    SetUpRules();
    rules.passes = PassesFilters;
    rules.highlight = ApplyHighlighting;
  }
  CCaptureDispatcher dispatcher(log, table, listener, rules);
  // The table's "bold" font index is handed to the dispatcher for highlight rules with bold set.
  dispatcher.SetBoldFontIndex(table.AddFont("bold"));

  // Free heap goes back to the system before the baselines are taken, so heap and RSS growth below
  // reflect the exchanges.
  malloc_trim(0);
  const long rssBefore = MaxRssKb();
  // uordblks is the number of heap bytes in use, from glibc's mallinfo2.
  const std::size_t heapBefore = mallinfo2().uordblks;
  std::size_t captured = 0;
  std::size_t events = 0;
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = CpuSeconds();
  for (std::size_t x = 0; x < exchanges; ++x) {
    // Exchange x uses id x % 64 + 1. For example, x = 0 gives 1, x = 63 gives 64 and x = 64 gives
    // 1 again, like requests reusing a keep-alive connection.
    const uint32_t id = static_cast<uint32_t>(x % kConnections) + 1;
    CAPTURE_EVENT& request = *requests[x % kUrlVariants];
    request.nCaptureId = id;
    dispatcher.OnCaptureEvent(request);
    response->nCaptureId = id;
    dispatcher.OnCaptureEvent(*response);
    block->nCaptureId = id;
    // The same block event is sent twice, with the content size running total at 1024 and then at
    // 2048.
    block->nContentSize = 1024;
    dispatcher.OnCaptureEvent(*block);
    block->nContentSize = 2048;
    dispatcher.OnCaptureEvent(*block);
    events += 4;
    // The bytes an exchange brings in; they are subtracted from memory growth below, leaving the
    // per-exchange overhead.
    captured += EventHeaderText(request).size() + EventUrlOrStatus(request).size() +
                EventHeaderText(*response).size() + 2 * EventBlock(*block).size();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpuSeconds = CpuSeconds() - cpuStart;
  const long rssAfter = MaxRssKb();
  const std::size_t heapAfter = mallinfo2().uordblks;

  const double n = static_cast<double>(exchanges);
  std::printf("exchanges            %zu (%zu events, rules %s)\n", exchanges, events, withRules ? "on" : "off");
  std::printf("rows                 %zu\n", table.RowCount());
  // CPU time is the figure to read on a shared machine; wall time for reference.
  std::printf("events per CPU second  %.0f (%.1f ns per event)\n", events / cpuSeconds, cpuSeconds * 1e9 / events);
  std::printf("events per wall second %.0f\n", events / seconds);
  std::printf("captured bytes/exch  %.1f\n", captured / n);
  // RSS growth in KiB is turned into bytes, the captured bytes are taken off, and the rest is
  // divided by the exchange count.
  std::printf("peak RSS beyond captured, bytes/exch  %.1f\n",
              (static_cast<double>(rssAfter - rssBefore) * 1024.0 - static_cast<double>(captured)) / n);
  std::printf("heap in use beyond captured, bytes/exch  %.1f\n",
              (static_cast<double>(heapAfter) - static_cast<double>(heapBefore) - static_cast<double>(captured)) / n);
  std::printf("table bytes per row  %zu (row record %zu + position 4 + display order 4)\n",
              CTrafficTable::BytesPerRow(), CTrafficTable::kRowRecordSize);
  std::printf("table allocated per row  %.1f\n", static_cast<double>(table.MemoryBytes()) / n);
  std::printf("sizeof(CHTTPItem)    %zu\n", sizeof(CHTTPItem));
  // A nonzero exit code means the listener was never called.
  return listener.calls > 0 ? 0 : 1;
}
