/*
 * Prints protobuf wire-format bytes with no schema. CFieldReader reads one tag and value at a time
 * and moves its position only when a whole field was read; DumpFields drives it and DumpField
 * prints each field. For length-delimited bytes, DumpField calls ParsesAsProtobuf to decide
 * between recursing into them as a nested message and showing them with AppendShownBytes.
 * Recursion stops at kProtobufMaxDepth, and the first unreadable field ends its level with an
 * error line.
 */
#include "http/ProtobufDump.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <utility>

#include "http/PrintableText.h"

namespace wirelens {
namespace {

enum WireType : uint8_t { kVarint = 0, kI64 = 1, kLen = 2, kGroupStart = 3, kGroupEnd = 4, kI32 = 5 };

// One decoded field. value is filled for the varint and fixed wire types, bytes for
// length-delimited ones. The same object is reused across Next calls, so the member a wire type
// does not use keeps an earlier field's content.
struct Field {
  uint32_t number = 0;
  uint8_t wireType = 0;
  uint64_t value = 0;      // varint, i64 and i32
  std::string_view bytes;  // len
};

// Reads fields one after the other; after a failure Error() says why and
// Position() is where the field that failed began.
class CFieldReader {
 public:
  explicit CFieldReader(std::string_view bytes) : m_bytes(bytes) {}
  bool AtEnd() const { return m_pos == m_bytes.size(); }
  std::size_t Position() const { return m_pos; }
  const std::string& Error() const { return m_error; }

  bool Next(Field& field) {
    // The reader works on a copy of the position, so a failed field leaves m_pos, and thus
    // Position(), at that field's first byte.
    std::size_t pos = m_pos;
    uint64_t tag = 0;
    if (const Varint read = ReadVarint(pos, tag); read != Varint::Ok) return FailVarint(read, "the field tag");
    // A tag is field number << 3 | wire type: 0x08 is field 1 varint, 0x12 is field 2 len. Field
    // number 0 and tags above 32 bits are refused.
    if (tag > UINT32_MAX || (tag >> 3) == 0) return Fail("field number " + std::to_string(tag >> 3) + " is not valid");
    field.number = static_cast<uint32_t>(tag >> 3);
    field.wireType = static_cast<uint8_t>(tag & 7);
    if (!ReadValue(pos, field)) return false;
    m_pos = pos;
    return true;
  }

 private:
  enum class Varint : uint8_t { Ok, PastEnd, TooLong };

  bool Fail(std::string error) {
    m_error = std::move(error);
    return false;
  }

  bool FailVarint(Varint read, const std::string& what) {
    return Fail(what + (read == Varint::PastEnd ? " runs past the end" : " does not fit in 64 bits"));
  }

  static std::string Name(uint32_t number) { return "field " + std::to_string(number); }

  Varint ReadVarint(std::size_t& pos, uint64_t& value) const {
    value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (pos == m_bytes.size()) return Varint::PastEnd;
      const auto byte = static_cast<unsigned char>(m_bytes[pos++]);
      // The tenth byte may carry only the top bit of 64.
      if (shift == 63 && byte > 1) return Varint::TooLong;
      // Seven bits per byte, lowest group first: 96 01 gives 0x16 | 1 << 7 = 150.
      value |= uint64_t{byte & 0x7Fu} << shift;
      if (!(byte & 0x80)) return Varint::Ok;
    }
    return Varint::TooLong;
  }

  bool ReadFixed(std::size_t& pos, std::size_t size, Field& field) {
    // pos never passes m_bytes.size(), so this subtraction cannot wrap.
    const std::size_t left = m_bytes.size() - pos;
    if (left < size) {
      return Fail(Name(field.number) + " needs " + std::to_string(size) + " bytes, " + std::to_string(left) +
                  " are left");
    }
    field.value = 0;
    for (std::size_t i = 0; i < size; ++i) {
      // Little-endian: the first byte is the lowest.
      field.value |= uint64_t{static_cast<unsigned char>(m_bytes[pos + i])} << (8 * i);
    }
    pos += size;
    return true;
  }

  bool ReadLength(std::size_t& pos, Field& field) {
    uint64_t length = 0;
    if (const Varint read = ReadVarint(pos, length); read != Varint::Ok) {
      return FailVarint(read, Name(field.number) + "'s length");
    }
    const std::size_t left = m_bytes.size() - pos;
    // The length is compared as 64 bits before anything is cut, so a huge length is reported in
    // full rather than truncated.
    if (length > left) {
      return Fail(Name(field.number) + "'s length " + std::to_string(length) + " runs past the end (" +
                  std::to_string(left) + " bytes left)");
    }
    // field.bytes is a view into the input, so it is valid only while the reader's bytes are.
    field.bytes = m_bytes.substr(pos, length);
    pos += length;
    return true;
  }

  bool ReadValue(std::size_t& pos, Field& field) {
    switch (field.wireType) {
      case kVarint: {
        const Varint read = ReadVarint(pos, field.value);
        return read == Varint::Ok || FailVarint(read, Name(field.number) + "'s varint");
      }
      case kI64: return ReadFixed(pos, 8, field);
      case kI32: return ReadFixed(pos, 4, field);
      case kLen: return ReadLength(pos, field);
      // Wire types 3 and 4 are not read, so a message containing a group stops here.
      case kGroupStart:
      case kGroupEnd:
        return Fail(Name(field.number) + " is a group (wire type " + std::to_string(field.wireType) + ")");
      default: return Fail("wire type " + std::to_string(field.wireType) + " is not a protobuf wire type");
    }
  }

  std::string_view m_bytes;
  std::size_t m_pos = 0;
  std::string m_error;
};

void Indent(int level, std::string& out) { out.append(static_cast<std::size_t>(level) * 2, ' '); }

template <typename T>
void AppendNumber(T value, std::string& out) {
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  // When to_chars fails, nothing is appended.
  out.append(buffer, ec == std::errc() ? end : buffer);
}

void AppendVarint(uint64_t value, std::string& out) {
  AppendNumber(value, out);
  // Zero reads as zero every way, so no alternatives are shown.
  if (value == 0) return;
  out += " (";
  // Negative int32 and int64 values are sent as ten-byte two's complement.
  if (value >> 63) {
    out += "int64 ";
    AppendNumber(static_cast<int64_t>(value), out);
    out += ", ";
  }
  out += "zigzag ";
  // Zigzag maps odd values to negatives: 1 gives -1, 3 gives -2, 4 gives 2.
  AppendNumber(static_cast<int64_t>(value >> 1) ^ -static_cast<int64_t>(value & 1), out);
  out += ')';
}

void AppendFixed64(uint64_t value, std::string& out) {
  AppendNumber(value, out);
  out += " (";
  // The signed reading is shown only when the top bit is set, since it equals the unsigned value
  // otherwise.
  if (value >> 63) {
    out += "int64 ";
    AppendNumber(static_cast<int64_t>(value), out);
    out += ", ";
  }
  out += "double ";
  // bit_cast reads the same 8 bytes as an IEEE double.
  AppendNumber(std::bit_cast<double>(value), out);
  out += ')';
}

void AppendFixed32(uint32_t value, std::string& out) {
  AppendNumber(value, out);
  out += " (";
  if (value >> 31) {
    out += "int32 ";
    AppendNumber(static_cast<int32_t>(value), out);
    out += ", ";
  }
  out += "float ";
  AppendNumber(std::bit_cast<float>(value), out);
  out += ')';
}

void DumpFields(std::string_view bytes, int depth, int indentLevel, std::string& out);

void DumpField(const Field& field, int depth, int indentLevel, std::string& out) {
  Indent(indentLevel, out);
  AppendNumber(field.number, out);
  switch (field.wireType) {
    case kVarint: out += " varint: "; AppendVarint(field.value, out); break;
    case kI64: out += " i64: "; AppendFixed64(field.value, out); break;
    case kI32: out += " i32: "; AppendFixed32(static_cast<uint32_t>(field.value), out); break;
    // Only len reaches here, because the reader fails every other wire type.
    default:
      out += " len ";
      AppendNumber(field.bytes.size(), out);
      // Any non-empty bytes that parse as fields are shown as a message, even a string that
      // happens to parse. Because depth + 1 must stay below the limit, nested messages go no
      // deeper than depth 15.
      if (!field.bytes.empty() && depth + 1 < kProtobufMaxDepth && ParsesAsProtobuf(field.bytes)) {
        out += ", message:\r\n";
        DumpFields(field.bytes, depth + 1, indentLevel + 1, out);
        // This branch returns without a line end because the nested dump ends each of its own
        // lines.
        return;
      }
      out += ": ";
      AppendShownBytes(field.bytes, out);
  }
  out += "\r\n";
}

void DumpFields(std::string_view bytes, int depth, int indentLevel, std::string& out) {
  CFieldReader reader(bytes);
  Field field;
  while (!reader.AtEnd()) {
    if (!reader.Next(field)) {
      Indent(indentLevel, out);
      // The position counts from the start of this level's bytes, not from the start of the whole
      // message.
      out += "(at byte " + std::to_string(reader.Position()) + ": " + reader.Error() + "; the rest is not read)\r\n";
      return;
    }
    DumpField(field, depth, indentLevel, out);
  }
}

}  // namespace

bool ParsesAsProtobuf(std::string_view bytes) {
  CFieldReader reader(bytes);
  Field field;
  while (!reader.AtEnd()) {
    // This uses the same reader as the dump, so true here means DumpFields at this level reads
    // every field without an error line.
    if (!reader.Next(field)) return false;
  }
  return true;
}

void DumpProtobuf(std::string_view message, std::string& out, int indentLevel) {
  // Top-level fields start at depth 0.
  DumpFields(message, 0, indentLevel, out);
}

}  // namespace wirelens
