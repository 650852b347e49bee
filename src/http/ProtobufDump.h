// Protobuf wire format read without its .proto files: one line per field with
// its number, wire type and value, nested messages indented below their field.
#pragma once

#include <string>
#include <string_view>

namespace wirelens {

// A length-delimited field this deep (top-level fields are depth 0) is shown
// as bytes, never read as a message.
inline constexpr int kProtobufMaxDepth = 16;

// Whether bytes are a whole sequence of well-formed fields (groups excluded).
// Only the top level is checked: the fields' own bytes may be anything.
bool ParsesAsProtobuf(std::string_view bytes);

// The fields of message, two spaces of indent per level from indentLevel. A
// field that cannot be read ends the dump with a line saying where and why.
void DumpProtobuf(std::string_view message, std::string& out, int indentLevel = 1);

}  // namespace wirelens
