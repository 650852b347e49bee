// The details view's text of one side of an item, written to a file the view
// streams in.
#pragma once

#include <string>

#include "capture/CHTTPItem.h"

namespace wirelens {

// The details view's text of a side into the file at path: as
// SaveMessageToFile(side, item, true, path, true) when prettyJson is off, but
// for content beyond kDetailsContentLimit, which is left out after a note.
bool SaveDetailsText(int side, const CHTTPItem& item, const std::string& path, bool prettyJson);

}  // namespace wirelens
