#include "export/LogFiles.h"

#include <cstdio>
#include <memory>

#include "http/ContentDecoding.h"

namespace wirelens {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

template <typename WriteFn>
bool WriteToFile(const std::string& path, WriteFn write) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) return false;
  CFileSink sink(file.get());
  write(sink);
  bool ok = !std::ferror(file.get());
  return std::fclose(file.release()) == 0 && ok;
}

}  // namespace

const char* DefaultLogFileName(int command) {
  switch (command) {
    case ID_FILE_SAVE_SELECTED_ITEM: return "item.log";
    case ID_FILE_SAVE_SUMMARY: return "summary.log";
    case ID_FILE_SAVE_ALL: return "all.log";
    default: return "";
  }
}

void WriteItem(const CHTTPItem& item, CSink& file) {
  WriteMessage(item.m_strRequestHeader, item.m_lstRequestContent, file, true, false);
  file.Write("\r\n");
  WriteMessage(item.m_strResponseHeader, item.m_lstResponseContent, file, true, false);
  file.Write("\r\n");
}

void WriteAllItems(const CTrafficLog& log, CSink& file) {
  for (const auto& item : log.m_arrItems) WriteItem(*item, file);
}

std::string SummaryLine(int number, const CHTTPItem& item) {
  char numbers[160];
  std::snprintf(numbers, sizeof numbers, "%d | %d | %d | %d | %.03f\r\n", item.m_nRequestHeaderSize,
                item.m_nRequestContentSize, item.m_nResponseHeaderSize, item.m_nResponseContentSize,
                item.TimeTaken());
  std::string line = std::to_string(number);
  for (const CText* text : {&item.m_strUser, &item.m_strProgram, &item.m_strUrl, &item.m_strContentType,
                            &item.m_strStatus}) {
    line += " | ";
    line += text->view();
  }
  line += " | ";
  line += numbers;
  return line;
}

void WriteSummary(const CTrafficLog& log, CSink& file) {
  file.Write(kSummaryHeading);
  file.Write("\r\n");
  int number = 1;
  for (const auto& item : log.m_arrItems) file.Write(SummaryLine(number++, *item));
}

bool WriteItemFile(const std::string& path, const CHTTPItem& item) {
  return WriteToFile(path, [&](CSink& sink) { WriteItem(item, sink); });
}

bool WriteAllFile(const std::string& path, const CTrafficLog& log) {
  return WriteToFile(path, [&](CSink& sink) { WriteAllItems(log, sink); });
}

bool WriteSummaryFile(const std::string& path, const CTrafficLog& log) {
  return WriteToFile(path, [&](CSink& sink) { WriteSummary(log, sink); });
}

}  // namespace wirelens
