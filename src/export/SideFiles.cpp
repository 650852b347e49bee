/*
 * Names and writes the request and response files of the side-saving commands, side 0 being the
 * request and 1 the response. SaveSideFiles builds each path in the folder and writes it either
 * raw, as the captured header and blocks, or through the message writer.
 */
#include "export/SideFiles.h"

#include <cstdio>

#include <unistd.h>

#include "http/ContentDecoding.h"
#include "http/ContentType.h"

namespace wirelens {
namespace {

bool IsRaw(int command) {
  return command == ID_FILE_SAVE_HEADER_CONTENT_RAW || command == ID_FILE_SAVE_CONTENT_RAW;
}
bool WithHeader(int command) {
  return command == ID_FILE_SAVE_HEADER_CONTENT_DECODED || command == ID_FILE_SAVE_HEADER_CONTENT_RAW;
}

}  // namespace

std::string SideFileName(int command, const CHTTPItem& item, int side) {
  // Commands outside this range or a side other than 0 and 1 give an empty name; the raw header
  // form on side 0 gives request_raw.log.
  if (command < ID_FILE_SAVE_HEADER_CONTENT_DECODED || command > ID_FILE_SAVE_CONTENT_RAW) return {};
  if (side != 0 && side != 1) return {};
  std::string name = side == 0 ? "request_" : "response_";
  name += IsRaw(command) ? "raw." : "decoded.";
  name += WithHeader(command) ? std::string("log") : SafeExtension(ContentTypeToExtension(item.Header(side)));
  return name;
}

bool SaveMessageToFile(int side, const CHTTPItem& item, bool writeHeader, const std::string& path,
                       bool textOnly) {
  if (side != 0 && side != 1) return false;
  std::FILE* file = std::fopen(path.c_str(), "wbe");
  if (!file) return false;
  CFileSink sink(file);
  bool wrote = WriteMessage(item.Header(side).view(), item.Content(side), sink, writeHeader, textOnly);
  std::fclose(file);
  return wrote;
}

bool SaveRawSide(bool withHeader, const CHTTPItem& item, const std::string& path, int side) {
  if (side != 0 && side != 1) return false;
  std::FILE* file = std::fopen(path.c_str(), "wbe");
  if (!file) return false;
  bool ok = true;
  auto write = [&](std::string_view bytes) {
    // After the first short write ok stays false and later writes are skipped.
    ok = ok && (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
  };
  if (withHeader) write(item.Header(side));
  for (const CONTENT_BLOCK& block : item.Content(side)) write(block.bytes());
  // The fclose result counts too, so a failed final flush makes the save fail.
  return std::fclose(file) == 0 && ok;
}

bool SaveSideFiles(int command, const CHTTPItem& item, const std::string& folder) {
  bool ok = true;
  for (int side = 0; side < 2; ++side) {
    std::string name = SideFileName(command, item, side);
    // An empty name is the same for both sides, so a bad command returns before any file is made.
    if (name.empty()) return false;
    std::string path = folder + "/" + name;
    if (IsRaw(command)) {
      ok = SaveRawSide(WithHeader(command), item, path, side) && ok;
    } else {
      // The writer's result says whether anything was written, not whether the
      // file could be made: an empty side is still a saved file.
      SaveMessageToFile(side, item, WithHeader(command), path, false);
      // A decoded side counts as saved when a writable file stands at path afterwards.
      ok = ::access(path.c_str(), W_OK) == 0 && ok;
    }
  }
  return ok;
}

}  // namespace wirelens
