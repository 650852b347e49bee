// The full item file ("item.log", "all.log") and the summary file ("summary.log").
#pragma once

#include <string>

#include "base/CommandIds.h"
#include "capture/CHTTPItem.h"
#include "capture/CTrafficLog.h"
#include "http/Sink.h"

namespace wirelens {

// "item.log", "summary.log" or "all.log"; empty for another command.
const char* DefaultLogFileName(int command);

inline constexpr const char* kSummaryHeading =
    "# | User | Program | Full URL | Type | Status | Request Header Size | Request Content Size | "
    "Response Header Size | Response Content Size | Time Taken (sec)";

// "Failed: REASON" CR LF for an item whose library said why it failed, else
// empty: what the response side shows first, where the response header would be.
std::string FailureLine(const CHTTPItem& item);
// CR LF, "Trailers:" CR LF and the response's trailer fields, for an item
// that has some, else empty: what follows the response's content.
std::string TrailersBlock(const CHTTPItem& item);

// Request header and decoded content, CR LF, the failure line (and a CR LF
// when a response follows it), response header and decoded content, the
// trailers block, CR LF:
// the bytes as captured. False when some content could not be decoded or the
// sink refused bytes.
bool WriteItem(const CHTTPItem& item, CSink& file);
bool WriteAllItems(const CTrafficLog& log, CSink& file);
// One " | "-separated line for the item numbered number, ending CR LF; text
// fields escaped (export/TextEscaping.h) so they cannot forge columns or rows.
std::string SummaryLine(int number, const CHTTPItem& item);
// The heading line, then one line per item, first to last.
bool WriteSummary(const CTrafficLog& log, CSink& file);

// Writes a new 0600 file beside path and renames it over path, so a link
// planted at path is replaced, not followed, and a failed write leaves path
// as it was. False when it cannot be created or written (errno tells why),
// or when some content could not be decoded (the file is stored all the same).
bool WriteItemFile(const std::string& path, const CHTTPItem& item);
bool WriteAllFile(const std::string& path, const CTrafficLog& log);
bool WriteSummaryFile(const std::string& path, const CTrafficLog& log);

}  // namespace wirelens
