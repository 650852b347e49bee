/*
 * Writes side 0 or 1 of an item, header then content, through WriteDetailsText into a file sink.
 */
#include "views/DetailsTextFile.h"

#include <cstdio>

#include "http/PrettyJsonMessage.h"

namespace wirelens {

bool SaveDetailsText(int side, const CHTTPItem& item, const std::string& path, bool prettyJson) {
  if (side != 0 && side != 1) return false;
  std::FILE* file = std::fopen(path.c_str(), "wbe");
  if (!file) return false;
  CFileSink sink(file);
  const bool ok = WriteDetailsText(item.Header(side).view(), item.Content(side), sink, prettyJson);
  // fclose runs even after a failed write; both must succeed.
  return std::fclose(file) == 0 && ok;
}

}  // namespace wirelens
