// Writers of one side: its header and its decoded content.
#include "content/ContentBlock.h"
#include "http/ContentDecoding.h"

namespace wirelens {

MessageWritten WriteMessageChecked(std::string_view headerText, const ContentBlocks& blocks, CSink& sink,
                                   bool writeHeader, bool textOnly) {
  MessageWritten result;
  if (writeHeader) {
    // As captured, the header ends with its empty line; the content follows directly.
    result.complete = sink.Write(headerText.substr(0, headerText.find('\0')));
    result.wrote = true;
  }
  // Bytes the store could not keep are gone: say so rather than show a part.
  if (!AllKept(blocks)) {
    sink.Write("The content was not kept (no room for it beyond the memory budget).");
    result.complete = false;
    return result;
  }
  if (!HasContent(blocks)) return result;
  if (textOnly && !IsTextContent(headerText)) {
    result.complete = sink.Write("The content is not viewable (binary data).") && result.complete;
    return result;
  }
  if (DecodeContentTo(headerText, blocks, sink)) {
    result.wrote = true;
  } else {
    result.complete = false;
  }
  ReleaseReadPages(blocks);
  return result;
}

bool WriteMessage(std::string_view headerText, const ContentBlocks& blocks, CSink& sink,
                  bool writeHeader, bool textOnly) {
  return WriteMessageChecked(headerText, blocks, sink, writeHeader, textOnly).wrote;
}

}  // namespace wirelens
