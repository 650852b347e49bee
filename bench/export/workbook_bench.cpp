// Exports a traffic grid of many rows to .xlsx (constant-memory libxlsxwriter)
// and, in the same run, writes the same cells as CSV through a plain buffered
// writer; reports the time of each, their ratio, the file sizes and how much
// the peak RSS grew during each write (the grid itself is built first, and the
// peak is reset before each write, so the growth is the writer's own).
//
//   workbook_bench [rows=1000000] [folder=/tmp]
//
// Rows: a URL of 60-120 characters, user, program, type, status, four sizes
// and a time, like a browsing session through the proxy.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "capture/CTrafficTable.h"
#include "export/WorkbookExport.h"

using namespace wirelens;

namespace {

struct Grid {
  // The table rows hold raw pointers to these items. items is declared first, so it is destroyed
  // after the table.
  std::vector<std::unique_ptr<CHTTPItem>> items;
  CTrafficTable table;
};

void AddRow(Grid& grid, std::size_t n) {
  // Types and programs cycle with n, 5 and 4 entries, so rows repeat a mix of values.
  static const char* kTypes[] = {"text/html; charset=utf-8", "application/javascript", "image/png", "text/css",
                                 "application/json"};
  static const char* kPrograms[] = {"firefox", "chromium", "curl", "python3"};
  auto item = std::make_unique<CHTTPItem>();
  // 20 + n % 60 trailing 'q's make URLs of varying length. For example, n = 5 gives 25 of them.
  std::string url = "www.example-shop.com/catalogue/" + std::to_string(n % 9973) + "/item-" + std::to_string(n) +
                    ".html?ref=" + std::string(20 + n % 60, 'q');
  item->m_strUrl = url;
  item->m_strUser = "alice";
  item->m_strProgram = kPrograms[n % 4];
  item->m_strContentType = kTypes[n % 5];
  // Each row whose n is a multiple of 17 gets 404, row 0 included; all others get 200.
  item->m_strStatus = n % 17 ? "200 OK" : "404 Not Found";
  CTrafficTable& t = grid.table;
  const HROW row = t.AddRow(item.get());
  // The item keeps its row handle, linking item and row both ways.
  item->m_hRow = row;
  t.WriteInteger(COL_NUMBER, row, static_cast<int64_t>(n + 1), true);
  // Each text column takes the matching string of the item.
  for (int c : {COL_USER, COL_PROGRAM, COL_URL, COL_TYPE}) {
    t.WriteText(c, row, c == COL_USER ? item->m_strUser.view() : c == COL_PROGRAM ? item->m_strProgram.view()
                        : c == COL_URL ? item->m_strUrl.view() : item->m_strContentType.view());
  }
  t.WriteText(COL_STATUS, row, item->m_strStatus.view());
  t.WriteInteger(COL_REQUEST_HEADER_SIZE, row, 400 + static_cast<int64_t>(n % 200), false);
  // Every tenth row (n % 10 == 0) has 1024 bytes of request content; the others have 0.
  t.WriteInteger(COL_REQUEST_CONTENT_SIZE, row, n % 10 ? 0 : 1024, false);
  t.WriteInteger(COL_RESPONSE_HEADER_SIZE, row, 300 + static_cast<int64_t>(n % 100), false);
  t.WriteInteger(COL_RESPONSE_CONTENT_SIZE, row, 2048 + static_cast<int64_t>(n % 50000), false);
  t.WriteReal(COL_TIME_TAKEN, row, 0.001 * static_cast<double>(1 + n % 5000));
  grid.items.push_back(std::move(item));
}

// Returns the value of a /proc/self/status field in kB, or -1 if no line starts with that field.
long KiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // rfind(field, 0) == 0 is a prefix test; atol skips the blanks between the field name and the
    // number.
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
  }
  return -1;
}

// Resets the peak RSS to the current RSS (Linux: 5 to clear_refs).
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Fields holding a comma, quote, CR or LF are wrapped in quotes with inner quotes doubled. For
// example, a"b becomes "a""b".
void AppendCsvField(std::string& line, const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    line += text;
    return;
  }
  line += '"';
  for (char c : text) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

bool WriteCsv(const std::string& path, const CTrafficTable& table) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  // The buffer must stay valid until fclose; being static, it does, and its 1 MiB stays off the
  // stack.
  static char buffer[1 << 20];
  std::setvbuf(file, buffer, _IOFBF, sizeof buffer);
  std::string line, cell;
  // The header row uses the column captions, comma-separated.
  for (int c = 0; c < GRID_COLUMN_COUNT; ++c) line += std::string(c ? "," : "") + ColumnInfo(c).caption;
  line += "\r\n";
  std::fwrite(line.data(), 1, line.size(), file);
  // Rows are written in table position order through RowAt, that is, in display order.
  for (std::size_t p = 0; p < table.RowCount(); ++p) {
    line.clear();
    const HROW row = table.RowAt(p);
    for (int c = 0; c < GRID_COLUMN_COUNT; ++c) {
      if (c) line += ',';
      // A cell whose text is not available stays empty between its commas.
      if (table.CellTextInto(row, c, cell)) AppendCsvField(line, cell);
    }
    line += "\r\n";
    std::fwrite(line.data(), 1, line.size(), file);
  }
  // fclose flushes the last buffer, so its result covers the final write.
  return std::fclose(file) == 0;
}

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Took {
  double wall = 0;
  double cpu = 0;  // less swayed by other work on the machine
};

template <typename Fn>
Took Seconds(Fn fn) {
  const auto start = std::chrono::steady_clock::now();
  const double cpu = CpuSeconds();
  fn();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), CpuSeconds() - cpu};
}

long FileKiB(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  // Opened at the end, so tellg gives the file size; the division rounds down to whole KiB.
  return static_cast<long>(in.tellg() / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  // Arguments are positional: row count first, then the output folder.
  const std::size_t rows = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
  const std::string folder = argc > 2 ? argv[2] : "/tmp";
  Grid grid;
  for (std::size_t n = 0; n < rows; ++n) AddRow(grid, n);
  std::printf("rows                         %zu\n", rows);
  std::printf("grid in memory, RSS KiB     %ld\n", KiB("VmRSS:"));

  const std::string xlsx = folder + "/workbook_bench.xlsx";
  const std::string csv = folder + "/workbook_bench.csv";
  std::string error;
  WorkbookSummary summary;
  // With the peak reset to the current RSS, VmHWM minus this baseline is only the growth the
  // export itself caused.
  ResetPeak();
  const long before = KiB("VmRSS:");
  bool ok = true;
  const Took xlsxSeconds = Seconds([&] { ok = ExportGridToXlsx(xlsx, grid.table, DefaultGridColumns(), error, &summary); });
  const long xlsxGrowth = KiB("VmHWM:") - before;
  if (!ok) {
    std::fprintf(stderr, "xlsx: %s\n", error.c_str());
    return 1;
  }
  ResetPeak();
  const long beforeCsv = KiB("VmRSS:");
  const Took csvSeconds = Seconds([&] { ok = WriteCsv(csv, grid.table); });
  const long csvGrowth = KiB("VmHWM:") - beforeCsv;
  if (!ok) {
    std::perror("csv");
    return 1;
  }
  std::printf("xlsx: %.2f s (cpu %.2f s), %zu sheet(s), %ld KiB file, peak RSS growth %ld KiB\n", xlsxSeconds.wall,
              xlsxSeconds.cpu, summary.sheets, FileKiB(xlsx), xlsxGrowth);
  std::printf("csv:  %.2f s (cpu %.2f s), %ld KiB file, peak RSS growth %ld KiB\n", csvSeconds.wall, csvSeconds.cpu,
              FileKiB(csv), csvGrowth);
  // CPU times are compared because they are less affected by other load than wall times.
  std::printf("xlsx / csv cpu time           %.1f\n", xlsxSeconds.cpu / csvSeconds.cpu);
  ::unlink(xlsx.c_str());
  ::unlink(csv.c_str());
  return 0;
}
