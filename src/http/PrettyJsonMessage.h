// The details view's text of a side with "Pretty JSON" on: JSON content
// indented, or shown as received after a note saying why it could not be.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "content/ContentBlock.h"
#include "http/Sink.h"

namespace wirelens {

// Decoded JSON content larger than this is shown as received.
inline constexpr std::size_t kPrettyJsonMaxInput = std::size_t{16} << 20;

// As WriteMessage(headerText, blocks, sink, true, true), with JSON content
// indented; content of other types is written exactly as WriteMessage does.
bool WriteMessagePrettyJson(std::string_view headerText, const ContentBlocks& blocks, CSink& sink);
// The details view shows at most this much of the content: a screenful is
// all it needs, and a small coded body can inflate to gigabytes.
inline constexpr std::size_t kDetailsContentLimit = std::size_t{16} << 20;
// The line after the header when the content was cut at kDetailsContentLimit.
std::string_view DetailsCutNote();

// The details view's text of a side: as WriteMessageGrpc for gRPC content,
// else as WriteMessage(headerText, blocks, sink, true, true) when prettyJson
// is off, but for content beyond kDetailsContentLimit, which is left out
// after a note. False when nothing was written or the sink refused bytes.
bool WriteDetailsText(std::string_view headerText, const ContentBlocks& blocks, CSink& sink, bool prettyJson);

}  // namespace wirelens
