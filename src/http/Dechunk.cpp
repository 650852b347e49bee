// Undoing the chunked transfer coding one captured block at a time. Blocks are
// not NUL-terminated and chunk framing ignores block boundaries, so every step
// works on the bytes present and carries what it needs to the next block.
#include <cstring>

#include "http/ContentDecoding.h"

namespace wirelens {
namespace {

using Phase = DechunkState::Phase;

bool IsCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Base-16 conversion in the manner of strtoul (leading blanks, a sign, a 0x
// prefix; stops at the first non-digit, so an extension after ";" is ignored).
// 0 means the content has ended: the last chunk, no number, a minus sign, or a
// size of 2^31 or more.
uint32_t ParseChunkSize(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && IsCSpace(line[i])) ++i;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) {
    if (line[i] == '-') return 0;
    ++i;
  }
  if (i + 2 < line.size() && line[i] == '0' && (line[i + 1] == 'x' || line[i + 1] == 'X') &&
      HexValue(line[i + 2]) >= 0) {
    i += 2;
  }
  uint32_t size = 0;
  for (; i < line.size(); ++i) {
    int digit = HexValue(line[i]);
    if (digit < 0) break;
    if (size > (0x7FFFFFFFu - static_cast<uint32_t>(digit)) / 16) return 0;
    size = size * 16 + static_cast<uint32_t>(digit);
  }
  return size;
}

// Index of the first CR LF inside block, or npos. A CR in the last byte does
// not count: its LF, if any, is in the next block.
std::size_t FindCrLf(std::string_view block) {
  const char* begin = block.data();
  const char* end = begin + block.size();
  for (const char* p = begin; p < end;) {
    const void* cr = std::memchr(p, '\r', static_cast<std::size_t>(end - p));
    if (!cr) break;
    const char* at = static_cast<const char*>(cr);
    if (at + 1 < end && at[1] == '\n') return static_cast<std::size_t>(at - begin);
    p = at + 1;
  }
  return std::string_view::npos;
}

void StartChunk(std::string_view line, DechunkState& state) {
  state.chunkSize = ParseChunkSize(line);
  state.written = 0;
  state.phase = state.chunkSize == 0 ? Phase::Ended : Phase::Data;
}

void TakeSizeLine(std::string_view& block, DechunkState& state) {
  std::string& carried = state.sizeLine;
  if (!carried.empty() && carried.back() == '\r' && block.front() == '\n') {
    carried.pop_back();
    block.remove_prefix(1);
    StartChunk(carried, state);
    carried.clear();
    return;
  }
  std::size_t end = FindCrLf(block);
  std::size_t taken = end == std::string_view::npos ? block.size() : end;
  if (carried.size() + taken > kMaxChunkSizeLine) {
    state.phase = Phase::Ended;
    return;
  }
  if (end == std::string_view::npos) {
    carried.append(block);
    block = {};
    return;
  }
  if (carried.empty()) {
    StartChunk(block.substr(0, end), state);
  } else {
    carried.append(block.substr(0, end));
    StartChunk(carried, state);
    carried.clear();
  }
  block.remove_prefix(end + 2);
}

void WriteChunkData(std::string_view& block, DechunkState& state, CSink& sink) {
  std::size_t take = std::min<std::size_t>(state.chunkSize - state.written, block.size());
  sink.Write(block.substr(0, take));
  block.remove_prefix(take);
  state.written += static_cast<uint32_t>(take);
  if (state.written == state.chunkSize) {
    state.phase = Phase::DataEnd;
    state.crLfSkipped = 0;
  }
}

// The two bytes after chunk data are the chunk's CR LF and are skipped unread.
void SkipDataEnd(std::string_view& block, DechunkState& state) {
  std::size_t skip = std::min<std::size_t>(2 - state.crLfSkipped, block.size());
  block.remove_prefix(skip);
  state.crLfSkipped += static_cast<uint32_t>(skip);
  if (state.crLfSkipped == 2) state.phase = Phase::SizeLine;
}

}  // namespace

bool Dechunk(std::string_view block, DechunkState& state, CSink& sink) {
  while (!block.empty() && state.phase != Phase::Ended) {
    switch (state.phase) {
      case Phase::SizeLine: TakeSizeLine(block, state); break;
      case Phase::Data: WriteChunkData(block, state, sink); break;
      case Phase::DataEnd: SkipDataEnd(block, state); break;
      case Phase::Ended: break;
    }
  }
  return state.phase != Phase::Ended;
}

}  // namespace wirelens
