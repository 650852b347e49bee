/*
 * Tests CGrpcBodyReader, which splits a body into gRPC frames, each a flag byte and a 4-byte
 * length followed by the data, and writes a text account of every message or trailer to a sink.
 * Compressed messages are decompressed by the given encoding, and protobuf fields are dumped.
 * Write may be fed any cuts, and Finish reports a frame left incomplete. WriteMessageGrpc is also
 * tested: it writes the header, then this account of the decoded body, but only for gRPC content
 * types.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "http/ContentDecoding.h"
#include "http/GrpcBodyReader.h"
#include "http/GrpcMessage.h"
#include "HttpTestData.h"
#include "ProtobufWire.h"

using namespace wirelens;
using namespace wirelens::testdata;

namespace {

// Produces a zlib-wrapped deflate stream: out starts at compressBound's size, and compress sets
// size to the bytes actually written.
std::string Deflate(std::string_view data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
           static_cast<uLong>(data.size()));
  out.resize(size);
  return out;
}

// The reader's text for body, fed whole.
std::string Read(std::string_view body, const std::string& encoding = "") {
  CStringSink out;
  CGrpcBodyReader reader(encoding, out);
  // Both calls are expected to succeed even for damaged bodies, because the reader reports
  // problems in its text and not through the return value.
  EXPECT_TRUE(reader.Write(body));
  EXPECT_TRUE(reader.Finish());
  return out.m_text;
}

// Field 1 varint 1 takes 2 bytes and field 2 with "hello" takes 1 + 1 + 5 = 7, so the message is
// the 9 bytes the expected texts name.
const std::string kHello = VarintField(1, 1) + LenField(2, "hello");
// Varint 1 is also shown zigzag-decoded, which is -1, and every field line is indented by two
// blanks.
const std::string kHelloDump = "  1 varint: 1 (zigzag -1)\r\n  2 len 5: \"hello\"\r\n";

struct BodyCase {
  const char* name;
  std::string body;
  std::string encoding;
  std::string expected;
};

class GrpcBodyReaderTest : public ::testing::TestWithParam<BodyCase> {};

TEST_P(GrpcBodyReaderTest, ShowsFrames) {
  const BodyCase& c = GetParam();
  EXPECT_EQ(Read(c.body, c.encoding), c.expected);
}

// Fed a byte at a time, the text is the same as fed whole.
TEST_P(GrpcBodyReaderTest, SameTextWhateverTheCuts) {
  const BodyCase& c = GetParam();
  CStringSink out;
  CGrpcBodyReader reader(c.encoding, out);
  // Feeding one byte per Write forces every frame prefix and message to be put together across
  // calls.
  for (char byte : c.body) ASSERT_TRUE(reader.Write(std::string_view(&byte, 1)));
  EXPECT_TRUE(reader.Finish());
  EXPECT_EQ(out.m_text, c.expected);
}

// One byte over the shown limit, so 65537 bytes is the smallest size reported as over 64 KiB.
const std::string kBig(kGrpcShownMessageLimit + 1, '\x01');

// Flag 1 marks a compressed message and 0x80 a trailer frame. The trailer text is 16 + 18 = 34
// bytes. GrpcFrame(kHello) takes 5 + 9 = 14 bytes, so its first 8 bytes leave 3 bytes of data, and
// later problems are placed at byte 14. Length bytes 80 00 00 00 read as 2147483648. '{' is 0x7b:
// as flags it starts no frame, and as a protobuf tag it is field 15 with wire type 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, GrpcBodyReaderTest,
    ::testing::Values(
        BodyCase{"Empty", "", "", ""},
        BodyCase{"TwoMessages", GrpcFrame(kHello) + GrpcFrame(""), "",
                 "Message 1: 9 bytes\r\n" + kHelloDump + "Message 2: 0 bytes\r\n"},
        BodyCase{"Gzip", GrpcFrame(Gzip(kHello), 1) + GrpcFrame(kHello), "gzip",
                 "Message 1: " + std::to_string(Gzip(kHello).size()) +
                     " bytes, compressed (gzip), 9 decompressed\r\n" + kHelloDump + "Message 2: 9 bytes\r\n" +
                     kHelloDump},
        BodyCase{"Deflate", GrpcFrame(Deflate(kHello), 1), "deflate",
                 "Message 1: " + std::to_string(Deflate(kHello).size()) +
                     " bytes, compressed (deflate), 9 decompressed\r\n" + kHelloDump},
        BodyCase{"CompressedWithoutEncoding", GrpcFrame("abc", 1) + GrpcFrame(kHello), "identity",
                 "Message 1: 3 bytes, compressed, but no grpc-encoding says how: not shown\r\n"
                 "Message 2: 9 bytes\r\n" + kHelloDump},
        BodyCase{"UnknownEncoding", GrpcFrame("abc", 1), "snappy",
                 "Message 1: 3 bytes, compressed with \"snappy\", which is not read here\r\n"},
        BodyCase{"DamagedGzip", GrpcFrame(Gzip(kHello).substr(0, 12), 1), "gzip",
                 "Message 1: 12 bytes, compressed (gzip), but it does not decompress: not shown\r\n"},
        BodyCase{"DecompressesPastTheLimit", GrpcFrame(Gzip(kBig), 1), "gzip",
                 "Message 1: " + std::to_string(Gzip(kBig).size()) +
                     " bytes, compressed (gzip), over 64 KiB decompressed: not shown\r\n"},
        BodyCase{"LargeMessageNamedOnly", GrpcFrame(kBig) + GrpcFrame(kHello), "",
                 "Message 1: 65537 bytes, not shown (over 64 KiB)\r\nMessage 2: 9 bytes\r\n" + kHelloDump},
        BodyCase{"WebTrailer", GrpcFrame(kHello) + GrpcFrame("grpc-status: 0\r\ngrpc-message: ok\r\n", 0x80), "",
                 "Message 1: 9 bytes\r\n" + kHelloDump +
                     "Trailer: 34 bytes\r\n  grpc-status: 0\r\n  grpc-message: ok\r\n"},
        BodyCase{"BinaryTrailer", GrpcFrame("\x01\x02", 0x80), "", "Trailer: 2 bytes\r\n  01 02\r\n"},
        BodyCase{"TruncatedMessage", GrpcFrame(kHello) + GrpcFrame(kHello).substr(0, 8), "",
                 "Message 1: 9 bytes\r\n" + kHelloDump +
                     "Message 2: 9 bytes, but the content ends after 3: cut short\r\n"},
        BodyCase{"TruncatedPrefix", GrpcFrame(kHello) + std::string("\0\0", 2), "",
                 "Message 1: 9 bytes\r\n" + kHelloDump +
                     "(at byte 14: the content ends inside a frame's 5-byte prefix)\r\n"},
        BodyCase{"BadLength", GrpcFrame(kHello) + std::string("\0\x80\0\0\0", 5) + GrpcFrame(kHello), "",
                 "Message 1: 9 bytes\r\n" + kHelloDump +
                     "(at byte 14: length 2147483648 is past gRPC's limit; the rest is not read)\r\n"},
        BodyCase{"NotGrpcAtAll", "{\"error\": \"not found\"}", "",
                 "(at byte 0: flags 0x7b do not begin a gRPC frame; the rest is not read)\r\n"},
        BodyCase{"MessageThatIsNotProtobuf", GrpcFrame("{}"), "",
                 "Message 1: 2 bytes\r\n  (at byte 0: field 15 is a group (wire type 3); the rest is not read)\r\n"}),
    [](const ::testing::TestParamInfo<BodyCase>& info) { return std::string(info.param.name); });

// Takes a few bytes, then refuses.
class CRefusingSink final : public CSink {
 public:
  // Accepts only the first write, and only when that write is under 64 bytes, so a reader that
  // keeps writing after a refusal is caught.
  bool Write(std::string_view bytes) override {
    ++m_writes;
    return m_writes == 1 && bytes.size() < 64;
  }
  int m_writes = 0;
};

// The empty frame's short line is taken; the next write is refused, and from then on every call
// returns false without writing again, as m_writes == 2 confirms.
TEST(GrpcBodyReaderStopTest, StopsWhenTheOutputRefuses) {
  CRefusingSink out;
  CGrpcBodyReader reader("", out);
  EXPECT_TRUE(reader.Write(GrpcFrame("")));
  EXPECT_FALSE(reader.Write(GrpcFrame(kHello) + GrpcFrame(kHello)));
  EXPECT_FALSE(reader.Write(GrpcFrame(kHello)));
  EXPECT_FALSE(reader.Finish());
  EXPECT_EQ(out.m_writes, 2);
}

// Builds a response header with the given type, any extra header lines, and the closing blank
// line.
std::string GrpcHeader(std::string_view type, std::string_view extra = "") {
  return "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(type) + "\r\n" + std::string(extra) + "\r\n";
}

// The whole body is gzip-coded and then chunked, and the second message is also compressed on its
// own. "grpc-encoding: deflate" appears only inside the X-Note value, and the expected text says
// gzip, so only a real grpc-encoding header counts.
TEST(GrpcMessageTest, WritesHeaderThenFramesOfTheDecodedContent) {
  // Chunked and gzip-coded as a whole, the second message compressed on its own.
  const std::string body = GrpcFrame(kHello) + GrpcFrame(Gzip(kHello), 1);
  const std::string header = GrpcHeader("application/grpc-web+proto",
                                        "Transfer-Encoding: chunked\r\nContent-Encoding: gzip\r\n"
                                        "X-Note: grpc-encoding: deflate\r\ngrpc-encoding: gzip\r\n");
  const std::string wire = ChunkFrame(Gzip(body), {5, 11});
  CStringSink sink;
  // The cuts fall inside the chunk framing, so dechunking, gunzip and frame reading must all carry
  // state across blocks.
  EXPECT_TRUE(WriteMessageGrpc(header, ToBlocks(CutAt(wire, {3, 9, 20})), sink));
  EXPECT_EQ(sink.m_text, header + "Message 1: 9 bytes\r\n" + kHelloDump + "Message 2: " +
                             std::to_string(Gzip(kHello).size()) +
                             " bytes, compressed (gzip), 9 decompressed\r\n" + kHelloDump);
}

// The grpc and grpc-web types are read whatever their case, suffix or parameters; the other types
// must give exactly what WriteMessage writes with the arguments shown.
TEST(GrpcMessageTest, ReadsOnlyGrpcTypes) {
  const std::string body = GrpcFrame(kHello);
  ContentBlocks blocks;
  blocks.emplace_back(body);
  for (const char* type : {"application/grpc", "application/GRPC+proto; charset=x", "application/grpc-web",
                           "application/grpc-web+proto"}) {
    CStringSink sink;
    WriteMessageGrpc(GrpcHeader(type), blocks, sink);
    EXPECT_EQ(sink.m_text, GrpcHeader(type) + "Message 1: 9 bytes\r\n" + kHelloDump) << type;
  }
  for (const char* type : {"application/grpc+json", "application/grpc-web-text", "application/octet-stream"}) {
    CStringSink sink;
    CStringSink plain;
    WriteMessageGrpc(GrpcHeader(type), blocks, sink);
    WriteMessage(GrpcHeader(type), blocks, plain, true, true);
    EXPECT_EQ(sink.m_text, plain.m_text) << type;
  }
}

}  // namespace
