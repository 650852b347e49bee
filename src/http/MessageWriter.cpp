// Writers of one side of an item: its header and its decoded content.
#include <cstdio>

#include "http/ContentDecoding.h"

namespace wirelens {
namespace {

constexpr std::size_t kCopyBuffer = 1024;

void CopyFileToSink(std::FILE* file, CSink& sink) {
  char buffer[kCopyBuffer];
  for (;;) {
    std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
    if (got == 0) break;
    if (!sink.Write(std::string_view(buffer, got))) break;
  }
}

}  // namespace

bool WriteMessage(std::string_view headerText, const ContentBlocks& blocks, CSink& sink,
                  bool writeHeader, bool textOnly) {
  bool wrote = false;
  if (writeHeader) {
    // As captured, the header ends with its empty line; the content follows directly.
    sink.Write(headerText.substr(0, headerText.find('\0')));
    wrote = true;
  }
  if (!HasContent(blocks)) return wrote;
  if (textOnly && !IsTextContent(headerText)) {
    sink.Write("The content is not viewable (binary data).");
    return wrote;
  }
  std::string decoded;
  if (!DecodeContent(headerText, blocks, decoded)) return wrote;
  if (std::FILE* file = std::fopen(decoded.c_str(), "rb")) {
    CopyFileToSink(file, sink);
    std::fclose(file);
    wrote = true;
  }
  std::remove(decoded.c_str());
  return wrote;
}

bool SaveMessageToFile(int side, const CHTTPItem& item, bool writeHeader, const std::string& path,
                       bool textOnly) {
  if (side != 0 && side != 1) return false;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  CFileSink sink(file);
  bool wrote = WriteMessage(item.Header(side).view(), item.Content(side), sink, writeHeader, textOnly);
  std::fclose(file);
  return wrote;
}

}  // namespace wirelens
