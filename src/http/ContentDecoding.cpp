#include "http/ContentDecoding.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "http/ContentCoding.h"
#include "http/DecodePipeline.h"
#include "http/HeaderAccess.h"

namespace wirelens {
namespace {

// Media types users read as text: scripts, JSON, XML, form fields, queries.
constexpr std::array<std::string_view, 12> kTextTypes{
    "text/", "application/x-javascript", "application/xhtml", "application/xml", "application/rss",
    "application/json", "application/javascript", "application/ecmascript", "application/x-www-form-urlencoded",
    "application/graphql", "application/x-ndjson", "application/x-json"};
// Structured syntax suffixes (application/ld+json, image/svg+xml...).
constexpr std::array<std::string_view, 2> kTextSuffixes{"+json", "+xml"};

// Framed protobuf messages; the +json forms and the base64 -text form are not.
constexpr std::array<std::string_view, 4> kGrpcTypes{"application/grpc", "application/grpc+proto",
                                                     "application/grpc-web", "application/grpc-web+proto"};

constexpr int kInflateRead = 16384;
constexpr std::size_t kFileBuffer = 256 * 1024;

// The type/subtype of a lower-cased Content-Type value, without parameters.
std::string_view MediaTypeEssence(std::string_view value) {
  value = value.substr(0, value.find(';'));
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  return value;
}

bool ValueContains(std::string_view fieldName, std::string_view headerText, std::string_view word) {
  return GetHeaderValue(fieldName, headerText).find(word) != std::string::npos;
}

// Notes whether every byte was taken, for writers that ignore the answer.
class CCheckedSink final : public CSink {
 public:
  explicit CCheckedSink(CSink& sink) : m_sink(sink) {}
  bool Write(std::string_view bytes) override {
    if (!m_sink.Write(bytes)) m_failed = true;
    return !m_failed;
  }
  bool Failed() const { return m_failed; }

 private:
  CSink& m_sink;
  bool m_failed = false;
};

// The captured bytes with the transfer coding undone; false when the sink refused some.
bool WriteBlocks(const ContentBlocks& blocks, bool chunked, CSink& sink) {
  CCheckedSink checked(sink);
  DechunkState state;
  for (const CONTENT_BLOCK& block : blocks) {
    if (!chunked) {
      checked.Write(block.bytes());
    } else if (!Dechunk(block.bytes(), state, checked)) {
      break;
    }
    if (checked.Failed()) break;
  }
  return !checked.Failed();
}

// Gzip alone is read as zlib's gzread reads a file; other codings, and gzip
// among them, go through the streaming stages.
bool IsGzipOnly(const std::vector<ContentCoding>& codings) {
  return codings.size() == 1 && codings.front() == ContentCoding::Gzip;
}

// The captured bytes with the transfer coding and the given content codings undone.
bool WriteDecodedBlocks(const ContentBlocks& blocks, bool chunked, const std::vector<ContentCoding>& codings,
                        CSink& sink) {
  CDecodePipeline pipeline(codings, sink);
  const bool written = WriteBlocks(blocks, chunked, pipeline.Input());
  return pipeline.Finish() && written;
}

std::size_t CapturedBytes(const ContentBlocks& blocks) {
  std::size_t total = 0;
  for (const CONTENT_BLOCK& block : blocks) total += block.bytes().size();
  return total;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Closes a file written to; false when a write or the close failed.
bool CloseWritten(FilePtr file) {
  const bool ok = !std::ferror(file.get());
  return std::fclose(file.release()) == 0 && ok;
}

// The captured bytes with the transfer coding and the given codings undone,
// in a new temporary file; empty when it could not be made or written.
std::string WriteTempFile(const ContentBlocks& blocks, bool chunked, const std::vector<ContentCoding>& codings) {
  std::string path = CreateTempFile();
  if (path.empty()) return {};
  FilePtr file(std::fopen(path.c_str(), "wbe"));
  bool written = false;
  if (file) {
    std::setvbuf(file.get(), nullptr, _IOFBF, kFileBuffer);
    CFileSink sink(file.get());
    written = WriteDecodedBlocks(blocks, chunked, codings, sink);
    written = CloseWritten(std::move(file)) && written;
  }
  if (written) return path;
  std::remove(path.c_str());
  return {};
}

// What gzread gives of source, in reads of kInflateRead bytes (content that is
// not gzip is copied through; damage keeps what inflated in the reads before
// it); false when the sink refused bytes.
bool GunzipRead(gzFile source, CSink& sink) {
  char buffer[kInflateRead];
  for (;;) {
    const int got = gzread(source, buffer, kInflateRead);
    if (got <= 0) return true;
    if (!sink.Write(std::string_view(buffer, static_cast<std::size_t>(got)))) return false;
  }
}

// Large gzip-coded content: the coded bytes go through a temporary file and
// are inflated straight into the sink, so memory stays flat and a reader that
// takes only the first part stops the inflating there.
bool DecodeThroughFiles(std::string_view headerText, const ContentBlocks& blocks, CSink& sink) {
  const std::string coded = WriteTempFile(blocks, IsChunked(headerText), {});
  if (coded.empty()) return false;
  gzFile source = gzopen(coded.c_str(), "rbe");
  std::remove(coded.c_str());  // open already: nothing is left behind whatever happens
  if (!source) return false;
  const bool written = GunzipRead(source, sink);
  gzclose(source);
  return written;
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
  if (std::any_of(kTextTypes.begin(), kTextTypes.end(),
                  [&](std::string_view prefix) { return type.starts_with(prefix); }))
    return true;
  const std::string_view essence = MediaTypeEssence(type);
  return std::any_of(kTextSuffixes.begin(), kTextSuffixes.end(),
                     [&](std::string_view suffix) { return essence.ends_with(suffix); });
}

bool IsJsonContent(std::string_view headerText) {
  const std::string type = GetHeaderValue("content-type:", headerText);
  const std::string_view essence = MediaTypeEssence(type);
  return essence == "application/json" || essence == "text/json" || essence == "application/x-json" ||
         essence.ends_with("+json");
}

bool IsGrpcContent(std::string_view headerText) {
  const std::string type = GetHeaderValue("content-type:", headerText);
  return std::find(kGrpcTypes.begin(), kGrpcTypes.end(), MediaTypeEssence(type)) != kGrpcTypes.end();
}

bool HasContent(const ContentBlocks& blocks) {
  return std::any_of(blocks.begin(), blocks.end(), [](const CONTENT_BLOCK& b) { return b.nLength > 0; });
}

std::string CreateTempFile() {
  const char* dir = std::getenv("TMPDIR");
  std::string path = dir && *dir ? dir : "/tmp";
  if (path.back() != '/') path += '/';
  path += "szSignXXXXXX";
  // mkostemp creates the file exclusively with mode 0600.
  int fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return {};
  close(fd);
  return path;
}

bool GunzipFile(const std::string& sourcePath, const std::string& destinationPath) {
  gzFile source = gzopen(sourcePath.c_str(), "rbe");
  if (!source) return false;
  bool ok = false;
  if (FilePtr destination{std::fopen(destinationPath.c_str(), "wbe")}) {
    std::setvbuf(destination.get(), nullptr, _IOFBF, kFileBuffer);
    CFileSink sink(destination.get());
    GunzipRead(source, sink);  // a short write shows in the close
    ok = CloseWritten(std::move(destination));
  }
  gzclose(source);
  return ok;
}

bool DecodeContent(std::string_view headerText, const ContentBlocks& blocks, std::string& outPath) {
  const std::vector<ContentCoding> codings = CodingsToUndo(headerText);
  const bool gzip = IsGzipOnly(codings);
  const std::string first = WriteTempFile(blocks, IsChunked(headerText), gzip ? std::vector<ContentCoding>{} : codings);
  if (first.empty()) return false;
  if (!gzip) {
    outPath = first;
    return true;
  }
  // The transfer coding is undone first, then the content coding.
  std::string second = CreateTempFile();
  const bool inflated = !second.empty() && GunzipFile(first, second);
  std::remove(first.c_str());
  if (!inflated) {
    if (!second.empty()) std::remove(second.c_str());
    return false;
  }
  outPath = second;
  return true;
}

bool DecodeContentTo(std::string_view headerText, const ContentBlocks& blocks, CSink& sink) {
  const bool chunked = IsChunked(headerText);
  const std::vector<ContentCoding> codings = CodingsToUndo(headerText);
  if (!IsGzipOnly(codings)) return WriteDecodedBlocks(blocks, chunked, codings, sink);
  const std::size_t captured = CapturedBytes(blocks);
  if (captured > kDecodeInMemoryLimit) return DecodeThroughFiles(headerText, blocks, sink);
  CStringSink coded;
  coded.m_text.reserve(captured);
  WriteBlocks(blocks, chunked, coded);
  return GunzipBytes(coded.m_text, sink);
}

}  // namespace wirelens
