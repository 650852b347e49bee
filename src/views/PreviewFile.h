// Where a preview view writes the decoded content it shows: a private folder
// in the temporary folder and a file "wlprev." plus an extension from the
// content type. Plain C++ so it can be tested without a browser.
#pragma once

#include <string>
#include <string_view>

#include "capture/CHTTPItem.h"

namespace wirelens {

inline constexpr std::string_view kPreviewFilePrefix = "wlprev.";

// The extension of a side's content type, shortened at "+" (xhtml+xml is
// xhtml) and with rss shown as xml. The type comes from the network, so any
// byte outside [A-Za-z0-9._-] becomes "_": no "/" can leave the folder.
std::string PreviewExtension(std::string_view headerText);

// This user's preview folder, ending with "/": "<tmp>/wirelens-<uid>/" (mode
// 0700, owned by us, not a link), or a fresh private folder for this run when
// that one is unusable; empty when none can be made. <tmp> is TMPDIR or /tmp.
std::string PreviewFolder();

// Creates or truncates path (never through a symbolic link, mode 0600) and
// writes the decoded content alone. False when the file cannot be created or
// nothing was written (no block with bytes, or decoding could not start).
bool WritePreviewFile(const std::string& path, std::string_view headerText,
                      const ContentBlocks& blocks);

}  // namespace wirelens
