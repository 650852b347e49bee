/*
 * Reads a gRPC or gRPC-Web body as a series of frames and writes a text description of each frame
 * to the output sink. Write gathers each 5-byte prefix (a flags byte, then a big-endian length)
 * across calls, and StartFrame checks it. Message bytes are kept only up to
 * kGrpcShownMessageLimit. EndFrame describes each frame: trailers as header lines, messages
 * through DumpProtobuf, after decompressing them with the grpc-encoding when the frame is flagged.
 * A bad prefix or a cut-short end writes a note and stops reading, and once the sink refuses text,
 * Write and Finish return false.
 */
#include "http/GrpcBodyReader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "http/ContentCoding.h"
#include "http/Inflater.h"
#include "http/PrintableText.h"
#include "http/ProtobufDump.h"

namespace wirelens {
namespace {

// Bit 0 marks a compressed message and bit 7 a gRPC-Web trailer; StartFrame stops at any other
// bit.
constexpr uint8_t kCompressed = 0x01;
constexpr uint8_t kTrailer = 0x80;
// gRPC lengths are signed 32-bit numbers.
constexpr uint32_t kMaxLength = 0x7FFFFFFF;

// TooLarge means the output passed the shown limit; Damaged means no way of reading ended the
// stream.
enum class Inflated : uint8_t { Ok, TooLarge, Damaged };

// Only these two names are read, compared case by case exactly; anything else gets a note instead
// of the message.
std::optional<ContentCoding> CodingOf(std::string_view encoding) {
  if (encoding == "gzip") return ContentCoding::Gzip;
  if (encoding == "deflate") return ContentCoding::Deflate;
  return std::nullopt;
}

// The whole message decompressed, when it is one stream and no larger than
// what is shown.
Inflated Inflate(ContentCoding coding, std::string_view coded, std::string& out) {
  // Each attempt asks for the coding's next way of reading. More, Trailing and Error results move
  // on to the next attempt, so a message holding two streams is not Ok. A null inflater means
  // every way failed.
  for (int attempt = 0;; ++attempt) {
    const std::unique_ptr<CInflater> inflater = MakeInflater(coding, attempt);
    if (!inflater) return Inflated::Damaged;
    CCappedSink sink(kGrpcShownMessageLimit);
    const CInflater::Result result = inflater->Feed(coded, sink);
    if (result == CInflater::Result::Refused) return Inflated::TooLarge;
    if (result == CInflater::Result::End) {
      out = std::move(sink.m_text);
      return Inflated::Ok;
    }
  }
}

// A gRPC-Web trailer is a block of header lines: shown as lines when it is
// text.
void AppendTrailer(std::string_view trailer, std::string& out) {
  // Text that is not printable is shown as one indented line.
  if (!IsPrintableUtf8(trailer)) {
    out += "  ";
    AppendShownBytes(trailer, out);
    out += "\r\n";
    return;
  }
  while (!trailer.empty()) {
    // Taking the min turns npos into the size, so a last line with no LF is kept whole.
    const std::size_t end = std::min(trailer.find('\n'), trailer.size());
    std::string_view line = trailer.substr(0, end);
    trailer.remove_prefix(std::min(end + 1, trailer.size()));
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Blank lines, such as one left by a trailing CR LF, are dropped.
    if (line.empty()) continue;
    out += "  ";
    out += line;
    out += "\r\n";
  }
}

// For example, 200 gives "0xc8".
std::string HexByte(uint8_t value) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  return {'0', 'x', kDigits[value >> 4], kDigits[value & 0x0F]};
}

}  // namespace

CGrpcBodyReader::CGrpcBodyReader(std::string encoding, CSink& out) : m_encoding(std::move(encoding)), m_out(out) {}

bool CGrpcBodyReader::Write(std::string_view bytes) {
  // After a stop, the remaining bytes are consumed without output, and the call still returns true
  // unless the sink refused.
  while (!bytes.empty() && !m_refused && m_phase != Phase::Stopped) {
    if (m_phase == Phase::Prefix) {
      const std::size_t take = std::min(bytes.size(), m_prefix.size() - m_prefixBytes);
      std::memcpy(m_prefix.data() + m_prefixBytes, bytes.data(), take);
      m_prefixBytes += take;
      m_offset += take;
      bytes.remove_prefix(take);
      if (m_prefixBytes == m_prefix.size()) StartFrame();
      continue;
    }
    // A frame longer than the limit is counted byte by byte but never stored.
    const std::size_t take = std::min<std::size_t>(bytes.size(), m_length - m_got);
    if (m_length <= kGrpcShownMessageLimit) m_message.append(bytes.substr(0, take));
    m_got += static_cast<uint32_t>(take);
    m_offset += take;
    bytes.remove_prefix(take);
    if (m_got == m_length) EndFrame();
  }
  return !m_refused;
}

bool CGrpcBodyReader::Finish() {
  // An end that falls exactly between frames is clean and writes no note.
  if (m_phase == Phase::Prefix && m_prefixBytes != 0) {
    Stop("(at byte " + std::to_string(m_frameStart) + ": the content ends inside a frame's 5-byte prefix)\r\n");
  } else if (m_phase == Phase::Message) {
    Stop(FrameName() + ": " + std::to_string(m_length) + " bytes, but the content ends after " +
         std::to_string(m_got) + ": cut short\r\n");
  }
  m_phase = Phase::Stopped;
  return !m_refused;
}

bool CGrpcBodyReader::StartFrame() {
  m_flags = m_prefix[0];
  // For example, the prefix bytes 00 00 00 01 2c give flags 0 and length 300.
  m_length = uint32_t{m_prefix[1]} << 24 | uint32_t{m_prefix[2]} << 16 | uint32_t{m_prefix[3]} << 8 | m_prefix[4];
  const std::string at = "(at byte " + std::to_string(m_frameStart) + ": ";
  if (m_flags & ~(kCompressed | kTrailer)) {
    return Stop(at + "flags " + HexByte(m_flags) + " do not begin a gRPC frame; the rest is not read)\r\n");
  }
  if (m_length > kMaxLength) {
    return Stop(at + "length " + std::to_string(m_length) + " is past gRPC's limit; the rest is not read)\r\n");
  }
  // Trailers are not counted, so messages are numbered from 1 in the order they arrive.
  if (!(m_flags & kTrailer)) ++m_messages;
  m_phase = Phase::Message;
  m_got = 0;
  m_message.clear();
  if (m_length <= kGrpcShownMessageLimit) m_message.reserve(m_length);
  // A zero-length frame gets no bytes that could reach EndFrame in Write, so it ends here.
  return m_length != 0 || EndFrame();
}

bool CGrpcBodyReader::EndFrame() {
  m_phase = Phase::Prefix;
  m_prefixBytes = 0;
  // m_offset is already past this frame, so it marks where the next frame begins.
  m_frameStart = m_offset;
  return Emit(Describe());
}

bool CGrpcBodyReader::Stop(const std::string& note) {
  m_phase = Phase::Stopped;
  return Emit(note);
}

bool CGrpcBodyReader::Emit(const std::string& text) {
  // Refusal sticks: every later text is dropped.
  if (!m_refused && !m_out.Write(text)) m_refused = true;
  return !m_refused;
}

std::string CGrpcBodyReader::FrameName() const {
  return m_flags & kTrailer ? std::string("Trailer") : "Message " + std::to_string(m_messages);
}

std::string CGrpcBodyReader::Describe() {
  std::string text = FrameName() + ": " + std::to_string(m_length) + " bytes";
  if (m_length > kGrpcShownMessageLimit) return text + ", not shown (over 64 KiB)\r\n";
  std::string inflated;
  std::string_view shown = m_message;
  if (m_flags & kCompressed) {
    // On failure, text already says why the message is not shown.
    if (!Decompress(text, inflated)) return text + "\r\n";
    shown = inflated;
  }
  text += "\r\n";
  // A compressed trailer is decompressed first and then shown as lines.
  if (m_flags & kTrailer) {
    AppendTrailer(shown, text);
  } else {
    DumpProtobuf(shown, text);
  }
  return text;
}

// Adds what the compression is to text; false when the message is not shown.
bool CGrpcBodyReader::Decompress(std::string& text, std::string& inflated) const {
  if (m_encoding.empty() || m_encoding == "identity") {
    text += ", compressed, but no grpc-encoding says how: not shown";
    return false;
  }
  const std::optional<ContentCoding> coding = CodingOf(m_encoding);
  if (!coding) {
    text += ", compressed with ";
    AppendShownBytes(m_encoding, text);
    text += ", which is not read here";
    return false;
  }
  // m_encoding is gzip or deflate here, so it is appended as it stands.
  text += ", compressed (" + m_encoding + ")";
  switch (Inflate(*coding, m_message, inflated)) {
    case Inflated::TooLarge: text += ", over 64 KiB decompressed: not shown"; return false;
    case Inflated::Damaged: text += ", but it does not decompress: not shown"; return false;
    case Inflated::Ok: break;
  }
  // For example: "Message 1: 120 bytes, compressed (gzip), 300 decompressed".
  text += ", " + std::to_string(inflated.size()) + " decompressed";
  return true;
}

}  // namespace wirelens
