#include "http/ContentDecoding.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "http/HeaderAccess.h"

namespace wirelens {
namespace {

constexpr std::array<std::string_view, 5> kTextTypes{
    "text/", "application/x-javascript", "application/xhtml", "application/xml", "application/rss"};

constexpr int kInflateRead = 16384;
constexpr std::size_t kFileBuffer = 256 * 1024;

bool ValueContains(std::string_view fieldName, std::string_view headerText, std::string_view word) {
  return GetHeaderValue(fieldName, headerText).find(word) != std::string::npos;
}

void WriteBlocks(const ContentBlocks& blocks, bool chunked, CSink& sink) {
  DechunkState state;
  for (const CONTENT_BLOCK& block : blocks) {
    if (!chunked) {
      sink.Write(block.bytes());
    } else if (!Dechunk(block.bytes(), state, sink)) {
      break;
    }
  }
}

}  // namespace

bool IsGzipEncoded(std::string_view headerText) {
  return ValueContains("content-encoding:", headerText, "gzip");
}

bool IsChunked(std::string_view headerText) {
  return ValueContains("transfer-encoding:", headerText, "chunked");
}

bool IsTextContent(std::string_view headerText) {
  // The lookup returns the value trimmed and lower-cased.
  std::string type = GetHeaderValue("content-type:", headerText);
  return std::any_of(kTextTypes.begin(), kTextTypes.end(),
                     [&](std::string_view prefix) { return type.starts_with(prefix); });
}

bool HasContent(const ContentBlocks& blocks) {
  return std::any_of(blocks.begin(), blocks.end(), [](const CONTENT_BLOCK& b) { return b.nLength > 0; });
}

std::string CreateTempFile() {
  const char* dir = std::getenv("TMPDIR");
  std::string path = dir && *dir ? dir : "/tmp";
  if (path.back() != '/') path += '/';
  path += "szSignXXXXXX";
  // mkstemp creates the file exclusively with mode 0600.
  int fd = mkstemp(path.data());
  if (fd < 0) return {};
  close(fd);
  return path;
}

void GunzipFile(const std::string& sourcePath, const std::string& destinationPath) {
  gzFile source = gzopen(sourcePath.c_str(), "rb");
  if (!source) return;
  if (std::FILE* destination = std::fopen(destinationPath.c_str(), "wb")) {
    std::setvbuf(destination, nullptr, _IOFBF, kFileBuffer);
    // Not in gzip format: gzread copies it through; damaged: what inflated before.
    char buffer[kInflateRead];
    for (;;) {
      int got = gzread(source, buffer, kInflateRead);
      if (got <= 0) break;
      if (std::fwrite(buffer, 1, static_cast<std::size_t>(got), destination) < static_cast<std::size_t>(got)) break;
    }
    std::fclose(destination);
  }
  gzclose(source);
}

bool DecodeContent(std::string_view headerText, const ContentBlocks& blocks, std::string& outPath) {
  std::string first = CreateTempFile();
  if (first.empty()) return false;
  const bool chunked = IsChunked(headerText);
  const bool gzip = IsGzipEncoded(headerText);
  std::FILE* file = std::fopen(first.c_str(), "wb");
  if (!file) {
    std::remove(first.c_str());
    return false;
  }
  std::setvbuf(file, nullptr, _IOFBF, kFileBuffer);
  CFileSink sink(file);
  WriteBlocks(blocks, chunked, sink);
  std::fclose(file);
  if (!gzip) {
    outPath = first;
    return true;
  }
  // The transfer coding is undone first, then the content coding.
  std::string second = CreateTempFile();
  if (second.empty()) {
    std::remove(first.c_str());
    return false;
  }
  GunzipFile(first, second);
  std::remove(first.c_str());
  outPath = second;
  return true;
}

}  // namespace wirelens
