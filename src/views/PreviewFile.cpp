/*
 * Gives the preview file its extension, folder and contents. The extension comes from the content
 * type, cut at "+" and passed through SafeExtension. The folder comes from PrivateTempFolder.
 * WritePreviewFile opens the path itself and writes the decoded content through a file sink.
 */
#include "views/PreviewFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "base/AsciiText.h"
#include "content/PrivateTempFolder.h"
#include "http/ContentDecoding.h"
#include "http/ContentType.h"

namespace wirelens {
std::string PreviewExtension(std::string_view headerText) {
  std::string ext = ContentTypeToExtension(headerText);
  if (std::size_t plus = ext.find('+'); plus != std::string::npos) ext.resize(plus);
  if (EqualsNoCase(ext, "rss")) ext = "xml";
  return SafeExtension(ext);
}

std::string PreviewFolder() { return PrivateTempFolder(); }

bool WritePreviewFile(const std::string& path, std::string_view headerText,
                      const ContentBlocks& blocks) {
  // O_NOFOLLOW refuses a final symbolic link, and O_CLOEXEC keeps the descriptor out of child
  // processes.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::FILE* file = fdopen(fd, "wb");
  if (!file) {
    // fdopen failed, so no FILE owns the descriptor and it is closed here.
    close(fd);
    return false;
  }
  CFileSink sink(file);
  bool wrote = WriteMessage(headerText, blocks, sink, false, false);
  std::fclose(file);
  return wrote;
}

}  // namespace wirelens
