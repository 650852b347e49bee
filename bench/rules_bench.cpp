// Saving and loading large rule lists: N filter rules and N highlighting
// rules written to an INI file through the QSettings store, then read back
// by a fresh store, as at the next start; the same through the memory store.
// Prints seconds per step for each N (default 10000 and 20000).
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "filters/FilterRules.h"
#include "settings/MemorySettingsStore.h"
#include "highlight/HighlightRules.h"
#include "settings/QtSettingsStore.h"

namespace {

using namespace wirelens;

template <class Step>
double Seconds(Step step) {
  auto start = std::chrono::steady_clock::now();
  step();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void MakeRules(std::size_t count) {
  g_FilterRules.clear();
  g_HighlightRules.clear();
  for (std::size_t i = 0; i < count; ++i) {
    g_FilterRules.push_back({static_cast<int32_t>(i % 2), 0, "If URL contains", "word" + std::to_string(i)});
    g_HighlightRules.push_back({static_cast<int32_t>(i % 5), static_cast<int32_t>(i % 4), i * 0.5, 0, 0xC600, 0});
  }
}

bool LoadedAll(std::size_t count) { return g_FilterRules.size() == count && g_HighlightRules.size() == count; }

// Load step of a store made by open(): filters, then highlighting.
template <class Open>
bool TimeLoad(const char* label, std::size_t count, Open open) {
  g_FilterRules.clear();
  g_HighlightRules.clear();
  double filters = 0, highlights = 0;
  double total = Seconds([&] {
    auto store = open();
    filters = Seconds([&] { LoadFilterRules(*store); });
    highlights = Seconds([&] { LoadHighlightingRules(*store); });
  });
  std::printf("%s rules=%zu load_filters_s=%.3f load_highlighting_s=%.3f load_total_s=%.3f ok=%d\n", label, count,
              filters, highlights, total, LoadedAll(count));
  return LoadedAll(count);
}

bool RunIni(const std::string& path, std::size_t count) {
  MakeRules(count);
  bool synced = false;
  double save = Seconds([&] {
    CQtSettingsStore store(path);
    SaveFilterRules(store);
    SaveHighlightingRules(store);
    synced = store.Sync();
  });
  std::printf("ini rules=%zu save_s=%.3f synced=%d\n", count, save, synced);
  return TimeLoad("ini", count, [&] { return std::make_unique<CQtSettingsStore>(path); }) && synced;
}

bool RunMemory(std::size_t count) {
  MakeRules(count);
  CMemorySettingsStore store;
  double save = Seconds([&] {
    SaveFilterRules(store);
    SaveHighlightingRules(store);
  });
  std::printf("memory rules=%zu save_s=%.3f\n", count, save);
  return TimeLoad("memory", count, [&] { return &store; });
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir dir;
  if (!dir.isValid()) return 2;
  std::vector<std::size_t> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::strtoul(argv[i], nullptr, 10));
  if (counts.empty()) counts = {10000, 20000};
  bool ok = true;
  for (std::size_t count : counts) {
    ok = RunMemory(count) && ok;
    ok = RunIni(dir.filePath("rules" + QString::number(count) + ".ini").toStdString(), count) && ok;
  }
  return ok ? 0 : 1;
}
