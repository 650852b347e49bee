// Incremental decoders behind CDecodeStage: zlib (gzip members, zlib-wrapped
// or raw deflate) and brotli. Each decodes with a fixed output buffer.
#pragma once

#include <memory>
#include <string_view>

#include "http/ContentCoding.h"
#include "http/Sink.h"

namespace wirelens {

class CInflater {
 public:
  enum class Result : uint8_t { More, End, Trailing, Error, Refused };
  virtual ~CInflater() = default;
  // Decodes all of coded that belongs to the stream into out: More wants
  // further input, End saw the stream's end with the input, Trailing saw it
  // before bytes that are not the stream's, Refused means out did not take
  // some bytes.
  virtual Result Feed(std::string_view coded, CSink& out) = 0;
  // After End, further input may start another stream (gzip members).
  virtual bool TakesMoreStreams() const { return false; }
};

// The attempt-th way (from 0) to decode coding, or none when all were tried.
std::unique_ptr<CInflater> MakeInflater(ContentCoding coding, int attempt);

}  // namespace wirelens
