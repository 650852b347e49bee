#include "http/GrpcMessage.h"

#include "http/ContentDecoding.h"
#include "http/GrpcBodyReader.h"
#include "http/HeaderAccess.h"

namespace wirelens {

bool WriteMessageGrpc(std::string_view headerText, const ContentBlocks& blocks, CSink& sink) {
  if (!IsGrpcContent(headerText) || !HasContent(blocks) || !AllKept(blocks)) {
    return WriteMessage(headerText, blocks, sink, true, true);
  }
  sink.Write(headerText.substr(0, headerText.find('\0')));
  // At a line's start, so no other field's name or value can pass for it.
  CGrpcBodyReader reader(GetHeaderValue("\r\ngrpc-encoding:", headerText), sink);
  // Content that could not all be decoded (a temporary file failed) is not cut short.
  if (DecodeContentTo(headerText, blocks, reader)) reader.Finish();
  ReleaseReadPages(blocks);
  return true;
}

}  // namespace wirelens
