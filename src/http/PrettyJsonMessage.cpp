/*
 * Builds the details view's text for one side: the header first, then the content read as gRPC
 * frames, indented as JSON, or written as WriteMessage writes it. Pretty JSON decodes into a
 * capped buffer first. Anything that is not valid JSON is written as decoded, after a note giving
 * the reason. WriteDetailsText collects all of its text in a capped buffer, so the cut note can go
 * between the header and the content.
 */
#include "http/PrettyJsonMessage.h"

#include <algorithm>

#include "http/ContentDecoding.h"
#include "http/GrpcMessage.h"
#include "http/JsonIndent.h"

namespace wirelens {
namespace {

constexpr std::string_view kTooLargeNote = "(Pretty JSON: the content is too large to indent; shown as received.)\r\n";
constexpr std::string_view kCutNote =
    "(Showing the first 16 MB of the decoded content: Save Content Decoded writes all of it.)\r\n";

std::string ParseErrorNote(std::string_view text, std::size_t offset) {
  const std::string_view before = text.substr(0, offset);
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t lineStart = before.rfind('\n');
  const std::size_t column = offset - (lineStart == std::string_view::npos ? 0 : lineStart + 1) + 1;
  return "(Pretty JSON: the content is not valid JSON at line " + std::to_string(line) + ", column " +
         std::to_string(column) + "; shown as received.)\r\n";
}

// The decoded content indented, or the note and the content as it is.
void WriteIndented(const std::string& decoded, CSink& sink) {
  std::string pretty;
  const JsonIndentResult result = IndentJson(decoded, pretty);
  if (result.ok) {
    sink.Write(pretty);
    return;
  }
  sink.Write(result.tooLarge ? std::string(kTooLargeNote) : ParseErrorNote(decoded, result.errorOffset));
  sink.Write(decoded);
}

}  // namespace

bool WriteMessagePrettyJson(std::string_view headerText, const ContentBlocks& blocks, CSink& sink) {
  if (!IsJsonContent(headerText) || !HasContent(blocks)) return WriteMessage(headerText, blocks, sink, true, true);
  sink.Write(headerText.substr(0, headerText.find('\0')));
  CCappedSink decoded(kPrettyJsonMaxInput);
  // Only when the capped buffer overflowed is the content decoded again, straight to the sink,
  // after the too-large note. Other failures write no content.
  if (DecodeContentTo(headerText, blocks, decoded)) {
    WriteIndented(decoded.m_text, sink);
  } else if (decoded.Overflowed()) {
    sink.Write(kTooLargeNote);
    DecodeContentTo(headerText, blocks, sink);
  }
  return true;
}

std::string_view DetailsCutNote() { return kCutNote; }

bool WriteDetailsText(std::string_view headerText, const ContentBlocks& blocks, CSink& sink, bool prettyJson) {
  const std::size_t headerBytes = headerText.substr(0, headerText.find('\0')).size();
  // The writers put the header first, then the content: only the content is cut.
  CCappedSink text(headerBytes + kDetailsContentLimit);
  // gRPC is checked first, so gRPC content shows as frames whether Pretty JSON is on or not.
  const bool wrote = IsGrpcContent(headerText) ? WriteMessageGrpc(headerText, blocks, text)
                     : prettyJson                ? WriteMessagePrettyJson(headerText, blocks, text)
                                                 : WriteMessage(headerText, blocks, text, true, true);
  const std::string_view all = text.m_text;
  bool ok = sink.Write(all.substr(0, headerBytes));
  // The cap leaves room for the whole header, so overflow cuts only content, and the note sits
  // between the two.
  if (text.Overflowed()) ok = sink.Write(kCutNote) && ok;
  ok = sink.Write(all.substr(std::min(headerBytes, all.size()))) && ok;
  return ok && wrote;
}

}  // namespace wirelens
