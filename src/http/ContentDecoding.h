// Decoding a side's captured blocks (chunked transfer coding, then the content
// codings gzip, deflate and br): small gzip content in memory, large gzip content
// through temporary files, the others streamed; the text-versus-binary test,
// and the writers of a side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "content/ContentBlock.h"
#include "http/Sink.h"

namespace wirelens {

// Framing state carried across the blocks of one de-chunking run, so a size
// line or the CR LF after chunk data may be split anywhere between blocks.
struct DechunkState {
  enum class Phase : uint8_t { SizeLine, Data, DataEnd, Ended };
  Phase phase = Phase::SizeLine;
  uint32_t chunkSize = 0;     // size of the current chunk, below 2^31
  uint32_t written = 0;       // data bytes of the current chunk already written
  uint32_t crLfSkipped = 0;   // bytes of the CR LF after chunk data already skipped
  std::string sizeLine;       // the start of a size line that a block boundary cut
};

// A size line longer than this ends the content, so hostile input cannot grow memory.
inline constexpr std::size_t kMaxChunkSizeLine = 8192;

bool IsGzipEncoded(std::string_view headerText);
bool IsChunked(std::string_view headerText);
bool IsTextContent(std::string_view headerText);
// application/json, text/json and the +json types: content a reader may want indented.
bool IsJsonContent(std::string_view headerText);
// application/grpc and application/grpc-web, protobuf-coded: framed messages.
bool IsGrpcContent(std::string_view headerText);
bool HasContent(const ContentBlocks& blocks);

// Full path of a new, empty, uniquely named 0600 file in the temporary folder
// (TMPDIR, else /tmp) with the prefix "szSign"; empty on failure.
std::string CreateTempFile();

// Gzip-coded content up to this many captured bytes is decoded in memory.
inline constexpr std::size_t kDecodeInMemoryLimit = 4 << 20;

// Writes the chunk data found in one block; false once the content has ended.
bool Dechunk(std::string_view block, DechunkState& state, CSink& sink);
// Content that is not gzip is copied through; damage keeps what inflated in
// the reads before it. False when the destination could not be written.
bool GunzipFile(const std::string& sourcePath, const std::string& destinationPath);
// The same result as GunzipFile for a file holding source; false when the
// sink refused bytes or zlib could not start.
bool GunzipBytes(std::string_view source, CSink& sink);
// The decoded content in a temporary file the caller owns and deletes; false
// when a temporary file could not be made or written.
bool DecodeContent(std::string_view headerText, const ContentBlocks& blocks, std::string& outPath);
// The decoded content written to sink, without temporary files unless the
// content is gzip-coded and larger than kDecodeInMemoryLimit. False when a
// temporary file failed or the sink refused bytes: content is missing.
bool DecodeContentTo(std::string_view headerText, const ContentBlocks& blocks, CSink& sink);

// What a side writer did: whether it wrote the header or decoded content (the
// result of WriteMessage), and whether all of it reached the sink.
struct MessageWritten {
  bool wrote = false;
  bool complete = true;
};
MessageWritten WriteMessageChecked(std::string_view headerText, const ContentBlocks& blocks, CSink& sink,
                                   bool writeHeader, bool textOnly);
bool WriteMessage(std::string_view headerText, const ContentBlocks& blocks, CSink& sink,
                  bool writeHeader, bool textOnly);

}  // namespace wirelens
