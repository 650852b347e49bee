// Reads the input as a gRPC body, under one of several grpc-encoding values,
// fed whole and again in blocks cut at points taken from the input: the text
// is the same both ways and stays UTF-8 the details view can show. The input
// is also dumped as one protobuf message, which stops with a note exactly when
// it does not parse and stays within a bound of the input's size.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/GrpcBodyReader.h"
#include "http/PrintableText.h"
#include "http/ProtobufDump.h"

using namespace wirelens;

namespace {

constexpr std::array<const char*, 5> kEncodings{"", "gzip", "deflate", "identity", "sn\xC3ppy\x01"};

// Lines of the dump of one message, fields at indent 0, cannot start with "(":
// such a line is the note of a field that could not be read.
bool HasTopLevelNote(std::string_view dump) {
  if (dump.starts_with("(at byte ")) return true;
  return dump.find("\r\n(at byte ") != std::string_view::npos;
}

std::string ReadWhole(std::string_view body, const char* encoding) {
  CStringSink out;
  CGrpcBodyReader reader(encoding, out);
  if (!reader.Write(body) || !reader.Finish()) std::abort();
  return out.m_text;
}

std::string ReadInBlocks(std::string_view body, const char* encoding, uint32_t seed) {
  CStringSink out;
  CGrpcBodyReader reader(encoding, out);
  while (!body.empty()) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t length = std::min<std::size_t>((seed >> 16) % 40, body.size());
    if (!reader.Write(body.substr(0, length))) std::abort();
    body.remove_prefix(length);
  }
  if (!reader.Finish()) std::abort();
  return out.m_text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const char* encoding = kEncodings[data[0] % kEncodings.size()];
  const std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);

  const std::string whole = ReadWhole(body, encoding);
  if (ReadInBlocks(body, encoding, data[1]) != whole) std::abort();
  if (!IsPrintableUtf8(whole)) std::abort();

  std::string dump;
  DumpProtobuf(body, dump, 0);
  if (!IsPrintableUtf8(dump)) std::abort();
  if (HasTopLevelNote(dump) == ParsesAsProtobuf(body)) std::abort();
  // The smallest field, two bytes, makes a line of at most about 60
  // characters (indent included); one note ends a dump that fails.
  if (dump.size() > 40 * body.size() + 512) std::abort();
  return 0;
}
