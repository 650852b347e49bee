// Deflate (zlib-wrapped and raw) and brotli coding of test bodies.
#pragma once

#include <brotli/encode.h>
#include <zlib.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace wirelens::testdata {

// windowBits 15: zlib-wrapped deflate; -15: raw deflate.
inline std::string Deflate(std::string_view data, int windowBits) {
  // The stream starts zeroed with no custom allocator, and it is set up for level 6 with memLevel
  // 8.
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  // deflateBound gives room for the whole output, so the single Z_FINISH call below can finish the
  // stream.
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  // Trimming to total_out and calling deflateEnd happen before the result check, so the stream is
  // released even when deflate fails.
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

inline std::string Brotli(std::string_view data, int quality = 5) {
  // The size is an in/out parameter: it holds the buffer capacity on entry and the encoded length
  // on success.
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    throw std::runtime_error("brotli");
  out.resize(size);
  return out;
}

}  // namespace wirelens::testdata
