/*
 * Writes the plain-text logs (one item, every item, or a summary table), each onto the sink of a
 * CReplacingFile through ReplaceFile. The writers go on to later parts after a failed write or an
 * undecodable body and report false at the end.
 */
#include "export/LogFiles.h"

#include <cstdio>

#include "export/ReplacingFile.h"
#include "export/TextEscaping.h"
#include "http/ContentDecoding.h"

namespace wirelens {
namespace {

template <typename WriteFn>
bool ReplaceFile(const std::string& path, WriteFn write) {
  CReplacingFile file;
  if (!file.Open(path)) return false;
  const bool complete = write(file.Sink());
  // Commit runs first, so the file replaces path even when the writer reported gaps; with complete
  // first, a gap would skip Commit and the destructor would abandon the file.
  return file.Commit() && complete;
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

std::string FailureLine(const CHTTPItem& item) {
  if (item.m_strFailReason.empty()) return {};
  return "Failed: " + item.m_strFailReason.str() + "\r\n";
}

std::string TrailersBlock(const CHTTPItem& item) {
  if (item.m_strTrailers.empty()) return {};
  return "\r\nTrailers:\r\n" + item.m_strTrailers.str();
}

bool WriteItem(const CHTTPItem& item, CSink& file) {
  // Each step writes and then combines with complete, so one failure does not stop the later
  // parts.
  bool complete = WriteMessageChecked(item.m_strRequestHeader, item.m_lstRequestContent, file, true, false).complete;
  complete = file.Write("\r\n") && complete;
  if (const std::string failed = FailureLine(item); !failed.empty()) {
    // The CR LF after the failure line only parts it from a response; with no response header or
    // content it is left out.
    const bool responded = !item.m_strResponseHeader.empty() || !item.m_lstResponseContent.empty();
    complete = file.Write(failed) && (!responded || file.Write("\r\n")) && complete;
  }
  complete = WriteMessageChecked(item.m_strResponseHeader, item.m_lstResponseContent, file, true, false).complete &&
             complete;
  if (const std::string trailers = TrailersBlock(item); !trailers.empty()) complete = file.Write(trailers) && complete;
  return file.Write("\r\n") && complete;
}

bool WriteAllItems(const CTrafficLog& log, CSink& file) {
  bool complete = true;
  // Every item is written even after one fails.
  for (const auto& item : log.m_arrItems) complete = WriteItem(*item, file) && complete;
  return complete;
}

std::string SummaryLine(int number, const CHTTPItem& item) {
  std::string line = std::to_string(number);
  for (const CText* text : {&item.m_strUser, &item.m_strProgram, &item.m_strUrl, &item.m_strContentType,
                            &item.m_strStatus}) {
    line += " | ";
    AppendSummaryField(line, text->view());
  }
  // Sizes as 64-bit signed numbers, whatever the width of the item's fields.
  for (int64_t size : {int64_t{item.m_nRequestHeaderSize}, int64_t{item.m_nRequestContentSize},
                       int64_t{item.m_nResponseHeaderSize}, int64_t{item.m_nResponseContentSize}}) {
    line += " | ";
    line += std::to_string(size);
  }
  char seconds[32];
  // Three fraction digits: a TimeTaken of 0.5 ends the line with " | 0.500" and CR LF.
  std::snprintf(seconds, sizeof seconds, " | %.03f\r\n", item.TimeTaken());
  line += seconds;
  return line;
}

bool WriteSummary(const CTrafficLog& log, CSink& file) {
  // The heading's two writes short-circuit, but the item lines, numbered from 1, are still written
  // after a failure.
  bool ok = file.Write(kSummaryHeading) && file.Write("\r\n");
  int number = 1;
  for (const auto& item : log.m_arrItems) ok = file.Write(SummaryLine(number++, *item)) && ok;
  return ok;
}

bool WriteItemFile(const std::string& path, const CHTTPItem& item) {
  return ReplaceFile(path, [&](CSink& sink) { return WriteItem(item, sink); });
}

bool WriteAllFile(const std::string& path, const CTrafficLog& log) {
  return ReplaceFile(path, [&](CSink& sink) { return WriteAllItems(log, sink); });
}

bool WriteSummaryFile(const std::string& path, const CTrafficLog& log) {
  return ReplaceFile(path, [&](CSink& sink) { return WriteSummary(log, sink); });
}

}  // namespace wirelens
