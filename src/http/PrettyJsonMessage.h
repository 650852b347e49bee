// The details view's text of a side with "Pretty JSON" on: JSON content
// indented, or shown as received after a note saying why it could not be.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "capture/CHTTPItem.h"
#include "http/Sink.h"

namespace wirelens {

// Decoded JSON content larger than this is shown as received.
inline constexpr std::size_t kPrettyJsonMaxInput = std::size_t{16} << 20;

// As WriteMessage(headerText, blocks, sink, true, true), with JSON content
// indented; content of other types is written exactly as WriteMessage does.
bool WriteMessagePrettyJson(std::string_view headerText, const ContentBlocks& blocks, CSink& sink);
// The details view's text of a side into the file at path: as
// SaveMessageToFile(side, item, true, path, true) when prettyJson is off.
bool SaveDetailsText(int side, const CHTTPItem& item, const std::string& path, bool prettyJson);

}  // namespace wirelens
