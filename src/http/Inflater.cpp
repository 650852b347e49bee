/*
 * Wraps zlib and brotli decoders behind CInflater so coded content can be fed in pieces of any
 * size, with each piece's output written to a sink through a fixed 16384-byte buffer. Decoder
 * state lives between Feed calls, so input may be split anywhere. Each Feed reports whether the
 * stream wants more input, ended, ended before bytes not its own, failed, or hit a sink that
 * refused output. MakeInflater gives one decoder per attempt number.
 */
#include "http/Inflater.h"

#include <brotli/decode.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>

namespace wirelens {
namespace {

constexpr std::size_t kOutputSize = 16384;

std::string_view Bytes(const unsigned char* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

class CZlibInflater final : public CInflater {
 public:
  // windowBits as for inflateInit2; members: a gzip stream may hold several.
  CZlibInflater(int windowBits, bool members) : m_members(members) {
    m_ready = inflateInit2(&m_strm, windowBits) == Z_OK;
  }
  ~CZlibInflater() override {
    if (m_ready) inflateEnd(&m_strm);
  }

  bool TakesMoreStreams() const override { return m_members; }

  Result Feed(std::string_view coded, CSink& out) override {
    if (!m_ready) return Result::Error;
    while (!coded.empty()) {
      // avail_in is a uInt, so input longer than UINT_MAX bytes goes to zlib in pieces of at most
      // that size.
      const std::size_t piece = std::min<std::size_t>(coded.size(), UINT_MAX);
      const Result result = FeedPiece(coded.substr(0, piece), out);
      coded.remove_prefix(piece);
      // A single stream that ended exactly at the end of an earlier piece, with pieces still left,
      // is Trailing, since the bytes beyond it are not the stream's.
      if (result == Result::End && !m_members && !coded.empty()) return Result::Trailing;
      if (result != Result::More && result != Result::End) return result;
      if (coded.empty()) return result;
    }
    return Result::More;
  }

 private:
  Result FeedPiece(std::string_view coded, CSink& out) {
    m_strm.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(coded.data()));
    m_strm.avail_in = static_cast<uInt>(coded.size());
    std::array<unsigned char, kOutputSize> buffer;
    for (;;) {
      // A member ended with the last input: what follows starts the next one.
      if (m_memberEnded && m_strm.avail_in != 0) {
        inflateReset(&m_strm);
        m_memberEnded = false;
      }
      m_strm.next_out = buffer.data();
      m_strm.avail_out = buffer.size();
      const int ret = inflate(&m_strm, Z_NO_FLUSH);
      const std::size_t got = buffer.size() - m_strm.avail_out;
      if (got != 0 && !out.Write(Bytes(buffer.data(), got))) return Result::Refused;
      if (ret == Z_STREAM_END) {
        if (!m_members) return m_strm.avail_in == 0 ? Result::End : Result::Trailing;
        // The reset waits until input is left, so a member that ends exactly at the end of a Feed
        // reports End, and the next Feed starts a new member.
        m_memberEnded = true;
        if (m_strm.avail_in == 0) return Result::End;
        continue;
      }
      if (ret != Z_OK && ret != Z_BUF_ERROR) return Result::Error;
      // Z_BUF_ERROR means no progress was possible. Input all used with room left in the buffer
      // means nothing more can come out either. A full buffer loops to drain further output.
      if (ret == Z_BUF_ERROR || (m_strm.avail_in == 0 && m_strm.avail_out != 0)) return Result::More;
    }
  }

  z_stream m_strm{};
  bool m_ready = false;
  bool m_members;
  bool m_memberEnded = false;
};

class CBrotliInflater final : public CInflater {
 public:
  // A failed create leaves m_state null, and Feed then reports Error on every call.
  CBrotliInflater() : m_state(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)) {}
  ~CBrotliInflater() override {
    if (m_state) BrotliDecoderDestroyInstance(m_state);
  }

  Result Feed(std::string_view coded, CSink& out) override {
    if (!m_state) return Result::Error;
    auto next = reinterpret_cast<const uint8_t*>(coded.data());
    std::size_t available = coded.size();
    std::array<uint8_t, kOutputSize> buffer;
    for (;;) {
      uint8_t* to = buffer.data();
      std::size_t room = buffer.size();
      const BrotliDecoderResult ret = BrotliDecoderDecompressStream(m_state, &available, &next, &room, &to, nullptr);
      const std::size_t got = buffer.size() - room;
      if (got != 0 && !out.Write(Bytes(buffer.data(), got))) return Result::Refused;
      switch (ret) {
        // SUCCESS with input left over means bytes follow the stream. NEEDS_MORE_OUTPUT loops to
        // empty the decoder into a fresh buffer.
        case BROTLI_DECODER_RESULT_SUCCESS: return available == 0 ? Result::End : Result::Trailing;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT: return Result::More;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT: continue;
        default: return Result::Error;
      }
    }
  }

 private:
  BrotliDecoderState* m_state;
};

}  // namespace

std::unique_ptr<CInflater> MakeInflater(ContentCoding coding, int attempt) {
  switch (coding) {
    case ContentCoding::Gzip:
      // 15 + 16 makes zlib expect a gzip header and trailer. Only gzip is made with members on.
      if (attempt == 0) return std::make_unique<CZlibInflater>(15 + 16, true);
      break;
    case ContentCoding::Deflate:
      // Servers send both forms under this name, as browsers accept.
      if (attempt == 0) return std::make_unique<CZlibInflater>(15, false);
      // -15 is raw deflate with no zlib header. Any attempt past the listed ones gets null.
      if (attempt == 1) return std::make_unique<CZlibInflater>(-15, false);
      break;
    case ContentCoding::Brotli:
      if (attempt == 0) return std::make_unique<CBrotliInflater>();
      break;
  }
  return nullptr;
}

}  // namespace wirelens
