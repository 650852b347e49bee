/*
 * Checks DumpProtobuf and IsPrintableUtf8. DumpProtobuf reads bytes as protobuf wire format
 * without a schema and writes one CR LF line per field; IsPrintableUtf8 decides whether bytes may
 * be shown as text. Test messages come from the ProtobufWire.h builders, plus one hex string
 * written by a protobuf library. A varint also shows its int64 reading when the top bit is set and
 * its zigzag reading when nonzero. A length field shows as a nested message indented two spaces,
 * as quoted text or as hex, and a top-level read error ends the dump with a line giving the byte
 * offset and the reason.
 */
#include <gtest/gtest.h>

#include <string>

#include "http/PrintableText.h"
#include "http/ProtobufDump.h"
#include "ProtobufWire.h"

using namespace wirelens;
using namespace wirelens::testdata;

namespace {

// Dumps from the top level, with 0 as the third argument, and returns only the text written.
std::string Dump(std::string_view bytes) {
  std::string out;
  DumpProtobuf(bytes, out, 0);
  return out;
}

// Field 1 escaped; text in field 2 cut between characters; 100 bytes of 0x01
// in field 3 cut after 64 bytes of hex.
std::string EscapedAndCutLines() {
  // Quotes, backslashes, tab, CR and LF inside text are written as escapes, so the ten raw bytes
  // become a longer quoted line.
  std::string lines = "1 len 10: \"{\\\"a\\\\b\\\"\\t\\r\\n}\"\r\n";
  lines += "2 len 1029: \"{";
  lines.append(1022, 'a');
  // Field 2 holds 1 + 1022 + 2 + 4 = 1029 bytes; the shown text ends after the a's at 1023 bytes,
  // just before the two-byte sequence.
  lines += "\" ... (first 1023 of 1029 bytes)\r\n3 len 100: 01";
  // Sixty-four hex pairs in all: one before the loop and 63 from it.
  for (int i = 1; i < 64; ++i) lines += " 01";
  lines += " ... (first 64 of 100 bytes)\r\n";
  return lines;
}

struct DumpCase {
  const char* name;
  std::string bytes;
  std::string expected;
};

class ProtobufDumpTest : public ::testing::TestWithParam<DumpCase> {};

TEST_P(ProtobufDumpTest, ShowsFields) { EXPECT_EQ(Dump(GetParam().bytes), GetParam().expected); }

// Worked numbers: 150 is even, so its zigzag is 75, while 3 is odd, so its zigzag is -2.
// 0x3FC00000 read as a float is 1.5, and the all-ones i32 shows int32 -1. Nine 0xff bytes carry 63
// bits, so a tenth byte of 2 would need bit 64. Tag(2, 7) is the byte 0x17, and a nested field
// that fails to read shows as hex with no error line. Group and bad-wire-type errors stop the
// whole dump at the offset of their tag.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProtobufDumpTest,
    ::testing::Values(
        DumpCase{"ScalarsTextAndNested",
                 VarintField(1, 150) + LenField(2, "testing") +
                     LenField(3, VarintField(1, 1) + LenField(2, "\xC3\xA9")) + Fixed32Field(4, 0x3FC00000) +
                     Fixed64Field(5, 0xC000000000000000),
                 "1 varint: 150 (zigzag 75)\r\n"
                 "2 len 7: \"testing\"\r\n"
                 "3 len 6, message:\r\n"
                 "  1 varint: 1 (zigzag -1)\r\n"
                 "  2 len 2: \"\xC3\xA9\"\r\n"
                 "4 i32: 1069547520 (float 1.5)\r\n"
                 "5 i64: 13835058055282163712 (int64 -4611686018427387904, double -2)\r\n"},
        DumpCase{"ZigzagAndNegative",
                 VarintField(1, 0) + VarintField(2, 3) + VarintField(3, UINT64_MAX) + Fixed32Field(4, 0xFFFFFFFF),
                 "1 varint: 0\r\n"
                 "2 varint: 3 (zigzag -2)\r\n"
                 "3 varint: 18446744073709551615 (int64 -1, zigzag -9223372036854775808)\r\n"
                 "4 i32: 4294967295 (int32 -1, float -nan)\r\n"},
        // Bytes that begin like fields but do not end as a message.
        DumpCase{"AlmostMessages",
                 LenField(1, "\x08\x96") + LenField(2, "hello") + LenField(3, "\x0a\x05" "ab") + LenField(4, ""),
                 "1 len 2: 08 96\r\n"
                 "2 len 5: \"hello\"\r\n"
                 "3 len 4: 0a 05 61 62\r\n"
                 "4 len 0: \"\"\r\n"},
        DumpCase{"TextEscapedAndCut",
                 LenField(1, "{\"a\\b\"\t\r\n}") +
                     LenField(2, std::string("{").append(1022, 'a').append("\xC3\xA9tail")) +
                     LenField(3, std::string(100, '\x01')),
                 EscapedAndCutLines()},
        DumpCase{"Group", VarintField(1, 1) + Tag(2, 3) + Tag(2, 4),
                 "1 varint: 1 (zigzag -1)\r\n(at byte 2: field 2 is a group (wire type 3); the rest is not read)\r\n"},
        DumpCase{"BadWireType", Tag(7, 6) + "\x01",
                 "(at byte 0: wire type 6 is not a protobuf wire type; the rest is not read)\r\n"},
        DumpCase{"FieldNumberZero", std::string("\x00\x01", 2),
                 "(at byte 0: field number 0 is not valid; the rest is not read)\r\n"},
        DumpCase{"VarintCut", VarintField(1, 5) + Tag(2, 0) + "\x80",
                 "1 varint: 5 (zigzag -3)\r\n"
                 "(at byte 2: field 2's varint runs past the end; the rest is not read)\r\n"},
        DumpCase{"VarintTooLong", Tag(2, 0) + std::string(9, '\xff') + "\x02",
                 "(at byte 0: field 2's varint does not fit in 64 bits; the rest is not read)\r\n"},
        DumpCase{"TagCut", std::string("\x88"),
                 "(at byte 0: the field tag runs past the end; the rest is not read)\r\n"},
        DumpCase{"LengthPastEnd", Tag(2, 2) + Varint(10) + "abc",
                 "(at byte 0: field 2's length 10 runs past the end (3 bytes left); the rest is not read)\r\n"},
        DumpCase{"FixedCut", Tag(3, 5) + "ab",
                 "(at byte 0: field 3 needs 4 bytes, 2 are left; the rest is not read)\r\n"},
        DumpCase{"ErrorInsideNestedIsNotAMessage", LenField(1, VarintField(1, 1) + Tag(2, 7)),
                 "1 len 3: 08 01 17\r\n"}),
    [](const ::testing::TestParamInfo<DumpCase>& info) { return std::string(info.param.name); });

// Turns each pair of hex digits into a byte; a lone last digit is dropped by the i + 1 bound, and
// std::stoi throws on a pair that is not hex.
std::string FromHex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return bytes;
}

// Written by Python's protobuf library from a message of int32 count = -5,
// sint64 delta = -3, float ratio = 0.25, double mean = 3.5, string name,
// bytes raw, sfixed32 offset = -2 and a nested message with int64 id = 42.
TEST(ProtobufDumpReadTest, ReadsWhatALibraryWrote) {
  // A negative int32 is sign-extended to 64 bits on the wire, so it shows as 2^64 - 5 with int64
  // -5; the sfixed32 -2 likewise shows as 4294967294.
  const std::string bytes = FromHex(
      "08fbffffffffffffffff0110051d0000803e210000000000000c402a0668c3a96c6c6f320200ff3dfeffffff4202082a");
  EXPECT_EQ(Dump(bytes),
            "1 varint: 18446744073709551611 (int64 -5, zigzag -9223372036854775806)\r\n"
            "2 varint: 5 (zigzag -3)\r\n"
            "3 i32: 1048576000 (float 0.25)\r\n"
            "4 i64: 4615063718147915776 (double 3.5)\r\n"
            "5 len 6: \"h\xC3\xA9llo\"\r\n"
            "6 len 2: 00 ff\r\n"
            "7 i32: 4294967294 (int32 -2, float -nan)\r\n"
            "8 len 2, message:\r\n"
            "  1 varint: 42 (zigzag 21)\r\n");
}

TEST(ProtobufDumpDepthTest, DeepNestingEndsInBytes) {
  // Wraps a two-byte text in 21 length fields, more levels than the count below lets the dump
  // expand as messages.
  std::string message = LenField(1, "{x");
  for (int i = 0; i < 20; ++i) message = LenField(1, message);
  const std::string out = Dump(message);
  std::size_t nested = 0;
  // Counts nested-message headers by searching for each ", message:" after the previous one.
  for (std::size_t at = out.find(", message:"); at != std::string::npos; at = out.find(", message:", at + 1)) ++nested;
  EXPECT_EQ(nested, static_cast<std::size_t>(kProtobufMaxDepth - 1));
  // The deepest line shown is a field at the limit, its value the rest as bytes.
  const std::size_t lastLine = out.rfind("\r\n", out.size() - 3) + 2;
  const std::string indent(2 * (kProtobufMaxDepth - 1), ' ');
  EXPECT_EQ(out.compare(lastLine, indent.size() + 6, indent + "1 len "), 0) << out;
  // 0a is the tag byte of field 1 with wire type 2, so the deepest value is the next level's
  // encoding shown as hex.
  EXPECT_NE(out.find("0a ", lastLine), std::string::npos) << out;
}

TEST(ProtobufDumpReadTest, TopLevelIsDumpedUpToTheError) {
  // A top-level message is dumped as far as it reads, with the reason after.
  const std::string out = Dump(LenField(1, VarintField(2, 7)) + LenField(3, "{}") + Tag(4, 2) + Varint(50));
  EXPECT_EQ(out,
            "1 len 2, message:\r\n"
            "  2 varint: 7 (zigzag -4)\r\n"
            "3 len 2: \"{}\"\r\n"
            "(at byte 8: field 4's length 50 runs past the end (0 bytes left); the rest is not read)\r\n");
}

struct Utf8Case {
  std::string bytes;
  bool printable;
};

class PrintableUtf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(PrintableUtf8Test, Classifies) {
  // PrintToString escapes the bytes in the failure message.
  EXPECT_EQ(IsPrintableUtf8(GetParam().bytes), GetParam().printable) << ::testing::PrintToString(GetParam().bytes);
}

// Only well-formed UTF-8 whose only control characters are tab, CR and LF counts as printable; the
// empty string does count.
INSTANTIATE_TEST_SUITE_P(Cases, PrintableUtf8Test,
                         ::testing::Values(Utf8Case{"", true}, Utf8Case{"a\tb\r\n", true},
                                           Utf8Case{"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
                                           Utf8Case{"\xC3", false},              // cut sequence
                                           Utf8Case{"\xC0\xAF", false},          // overlong
                                           Utf8Case{"\xED\xA0\x80", false},      // surrogate
                                           Utf8Case{"\xF4\x90\x80\x80", false},  // past U+10FFFF
                                           Utf8Case{"\xFF", false}, Utf8Case{"a\x01", false},
                                           Utf8Case{"\x7F", false},
                                           Utf8Case{"\xC2\x85", false}));  // C1 control

}  // namespace
