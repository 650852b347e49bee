// The details view's text of a gRPC side: its messages read and dumped
// rather than shown as binary noise.
#pragma once

#include <string_view>

#include "content/ContentBlock.h"
#include "http/Sink.h"

namespace wirelens {

// As WriteMessage(headerText, blocks, sink, true, true), with gRPC content
// (IsGrpcContent) written as its frames and their fields.
bool WriteMessageGrpc(std::string_view headerText, const ContentBlocks& blocks, CSink& sink);

}  // namespace wirelens
