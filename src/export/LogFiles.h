// The full item file ("item.log", "all.log") and the summary file ("summary.log").
#pragma once

#include <string>

#include "capture/CHTTPItem.h"
#include "capture/CTrafficLog.h"
#include "http/Sink.h"

namespace wirelens {

enum LogFileCommand : int {
  ID_FILE_SAVE_SELECTED_ITEM = 32775,
  ID_FILE_SAVE_SUMMARY = 32776,
  ID_FILE_SAVE_ALL = 32777,
};
// "item.log", "summary.log" or "all.log"; empty for another command.
const char* DefaultLogFileName(int command);

inline constexpr const char* kSummaryHeading =
    "# | User | Program | Full URL | Type | Status | Request Header Size | Request Content Size | "
    "Response Header Size | Response Content Size | Time Taken (sec)";

// Request header and decoded content, CR LF, response header and decoded content, CR LF.
void WriteItem(const CHTTPItem& item, CSink& file);
void WriteAllItems(const CTrafficLog& log, CSink& file);
// One " | "-separated line for the item numbered number, ending CR LF.
std::string SummaryLine(int number, const CHTTPItem& item);
// The heading line, then one line per item, first to last.
void WriteSummary(const CTrafficLog& log, CSink& file);

// Creates (or truncates) path and writes into it; false when it cannot be
// created or written.
bool WriteItemFile(const std::string& path, const CHTTPItem& item);
bool WriteAllFile(const std::string& path, const CTrafficLog& log);
bool WriteSummaryFile(const std::string& path, const CTrafficLog& log);

}  // namespace wirelens
