// The request and response files of the four "Save ... Content" forms.
#pragma once

#include <string>

#include "base/CommandIds.h"
#include "capture/CHTTPItem.h"

namespace wirelens {

// File name of one side for one form ("request_raw.log", "response_decoded.html" ...);
// empty for another command or side.
std::string SideFileName(int command, const CHTTPItem& item, int side);

// Header (when asked) and the decoded content (text only, when asked); the
// result of WriteMessage: whether anything was written.
bool SaveMessageToFile(int side, const CHTTPItem& item, bool writeHeader, const std::string& path,
                       bool textOnly);

// Header (when asked) and the content blocks exactly as captured.
bool SaveRawSide(bool withHeader, const CHTTPItem& item, const std::string& path, int side);

// Writes both sides of the item into folder for the command; each side is
// attempted even when the other fails. Returns whether both were written.
bool SaveSideFiles(int command, const CHTTPItem& item, const std::string& folder);

}  // namespace wirelens
