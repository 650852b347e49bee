/*
 * Splits an HTTP/1.x byte stream into messages by driving http_parser in two ways: the header is
 * gathered in m_strHeader up to its empty line, then checked and parsed whole, while body bytes go
 * straight through. Parser callbacks find the framer through p->data and record start-line fields,
 * and OnMessageComplete pauses the parser so a call stops at the message's last byte. Consume acts
 * on m_ePhase, and Finish settles it when the peer closes. Failed stays until Reset, which calls
 * BeginMessage and so returns to Header.
 */
#include "tapline/HttpFramer.h"

#include <algorithm>

#include "tapline/RequestHeaderCheck.h"

namespace tapline {
namespace {

CHttpFramer& Self(http_parser* p) { return *static_cast<CHttpFramer*>(p->data); }

// Position just past the first empty line (LF LF or LF CR LF) at or after from.
std::size_t FindHeaderEnd(std::string_view text, std::size_t from) {
  // Each LF is tested for a following LF or CR LF; for "a\n\nb" the LF at 1 is followed by one at
  // 2, so 3 is returned.
  for (std::size_t i = text.find('\n', from); i != std::string_view::npos; i = text.find('\n', i + 1)) {
    if (i + 1 < text.size() && text[i + 1] == '\n') return i + 2;
    if (i + 2 < text.size() && text[i + 1] == '\r' && text[i + 2] == '\n') return i + 3;
  }
  return std::string_view::npos;
}

}  // namespace

// The callbacks are registered once, and the same settings serve every message.
CHttpFramer::CHttpFramer(Side side) : m_eSide(side) {
  http_parser_settings_init(&m_settings);
  m_settings.on_url = &CHttpFramer::OnUrl;
  m_settings.on_status = &CHttpFramer::OnStatus;
  m_settings.on_headers_complete = &CHttpFramer::OnHeadersComplete;
  m_settings.on_message_complete = &CHttpFramer::OnMessageComplete;
  BeginMessage();
}

void CHttpFramer::BeginMessage() {
  // The parser starts afresh for each message, and data is set after init so the static callbacks
  // can reach this framer.
  http_parser_init(&m_parser, m_eSide == Side::Request ? HTTP_REQUEST : HTTP_RESPONSE);
  m_parser.data = this;
  m_ePhase = Phase::Header;
  m_strHeader.clear();
  m_strUrl.clear();
  m_strReason.clear();
  m_nMethod = 0;
  m_nStatus = 0;
  m_nVersion = 11;
  m_bMessageDone = false;
  m_bHeaderDone = false;
}

std::string CHttpFramer::StatusText() const {
  std::string text = std::to_string(m_nStatus);
  if (!m_strReason.empty()) text += ' ' + m_strReason;
  return text;
}

int CHttpFramer::OnUrl(http_parser* p, const char* at, std::size_t n) {
  Self(p).m_strUrl.append(at, n);
  return 0;
}

int CHttpFramer::OnStatus(http_parser* p, const char* at, std::size_t n) {
  Self(p).m_strReason.append(at, n);
  return 0;
}

int CHttpFramer::OnHeadersComplete(http_parser* p) {
  CHttpFramer& self = Self(p);
  self.m_bHeaderDone = true;
  self.m_nMethod = p->method;
  // HTTP/1.0 gives 10 and HTTP/1.1 gives 11, matching IsHttp10OrOlder's test of m_nVersion < 11.
  self.m_nVersion = p->http_major * 10u + p->http_minor;
  self.m_nStatus = self.m_eSide == Side::Response ? p->status_code : 0;
  self.m_bKeepAlive = http_should_keep_alive(p) != 0;
  if (self.m_eSide == Side::Request) return 0;
  // These responses never carry a body, whatever their length fields say.
  unsigned s = self.m_nStatus;
  bool noBody = self.m_bNoBodyExpected || (s >= 100 && s < 200) || s == 204 || s == 304;
  // A return of 1 from on_headers_complete makes http_parser treat the message as having no body.
  return noBody ? 1 : 0;
}

int CHttpFramer::OnMessageComplete(http_parser* p) {
  CHttpFramer& self = Self(p);
  self.m_bMessageDone = true;
  self.m_bKeepAlive = self.m_bKeepAlive && http_should_keep_alive(p) != 0;
  // Stop at the message's last byte so pipelined bytes stay with the next one.
  http_parser_pause(p, 1);
  return 0;
}

std::size_t CHttpFramer::Execute(const char* data, std::size_t n) {
  std::size_t used = http_parser_execute(&m_parser, &m_settings, data, n);
  // Clearing the pause lets the next Execute go on; otherwise HPE_PAUSED would stay set and read
  // as an error.
  if (HTTP_PARSER_ERRNO(&m_parser) == HPE_PAUSED) http_parser_pause(&m_parser, 0);
  return used;
}

CHttpFramer::Result CHttpFramer::Fail(std::string message) {
  m_ePhase = Phase::Failed;
  m_strError = std::move(message);
  return {Step::Error, 0};
}

CHttpFramer::Result CHttpFramer::Consume(std::string_view in) {
  switch (m_ePhase) {
    case Phase::Header: return ConsumeHeader(in);
    case Phase::Body: return ConsumeBody(in);
    case Phase::Interim:  // the final response follows; a HEAD's stays bodiless
      BeginMessage();
      return ConsumeHeader(in);
    case Phase::Complete:
      m_bNoBodyExpected = false;
      BeginMessage();
      return {Step::End, 0};
    case Phase::Failed: break;
  }
  return {Step::Error, 0};
}

CHttpFramer::Result CHttpFramer::ConsumeHeader(std::string_view in) {
  std::size_t skipped = 0;
  if (m_strHeader.empty()) {  // blank lines between messages are not part of either
    while (skipped < in.size() && (in[skipped] == '\r' || in[skipped] == '\n')) ++skipped;
    in.remove_prefix(skipped);
  }
  std::size_t old = m_strHeader.size();
  // Up to three bytes past the limit are kept so that an empty line straddling the limit can still
  // be found and end measured exactly. Once old reaches kMaxHeaderSize, at most three more bytes
  // are taken.
  std::size_t take = std::min(in.size(), kMaxHeaderSize + 3 - std::min(old, kMaxHeaderSize));
  m_strHeader.append(in.data(), take);
  // The search starts two bytes back because the empty line may begin in earlier input: old ending
  // in "\n\r" with the new input starting at "\n".
  std::size_t end = FindHeaderEnd(m_strHeader, old >= 2 ? old - 2 : 0);
  if (end == std::string::npos) {
    if (m_strHeader.size() > kMaxHeaderSize) return Fail("header longer than 64 KiB");
    return {Step::NeedMore, skipped + take};
  }
  if (end > kMaxHeaderSize) return Fail("header longer than 64 KiB");
  // Bytes past the header's end are dropped here and left out of the count returned, so the caller
  // passes them in again as body.
  m_strHeader.resize(end);
  std::string refused;
  if (m_eSide == Side::Request && !CheckRequestHeader(m_strHeader, refused)) return Fail("malformed header: " + refused);
  std::size_t parsed = Execute(m_strHeader.data(), m_strHeader.size());
  if (HTTP_PARSER_ERRNO(&m_parser) != HPE_OK || parsed != m_strHeader.size()) {
    return Fail(std::string("malformed header: ") +
                http_errno_description(HTTP_PARSER_ERRNO(&m_parser)));
  }
  // The lenient parser can take a cut-short start line ("HTT\n\n") without
  // reaching the header's end; what follows would then be parsed as body.
  if (!m_bHeaderDone) return Fail("malformed header: incomplete start line");
  m_bFinalOwed = IsInterim();
  // A 1xx waits for the final response. A message already complete (no body, or zero length) skips
  // Body.
  m_ePhase = m_bFinalOwed ? Phase::Interim : m_bMessageDone ? Phase::Complete : Phase::Body;
  return {Step::Header, skipped + (end - old)};
}

CHttpFramer::Result CHttpFramer::ConsumeBody(std::string_view in) {
  if (in.empty()) return {Step::NeedMore, 0};
  std::size_t used = Execute(in.data(), in.size());
  if (HTTP_PARSER_ERRNO(&m_parser) != HPE_OK) {
    return Fail(std::string("malformed body: ") + http_errno_description(HTTP_PARSER_ERRNO(&m_parser)));
  }
  if (m_bMessageDone) m_ePhase = Phase::Complete;
  // With no bytes used but the message done, the recursive Consume reaches Complete and returns
  // End. Otherwise the parser is stuck.
  if (used == 0) return m_bMessageDone ? Consume(in) : Fail("malformed body: no progress");
  return {Step::Body, used};
}

CHttpFramer::Result CHttpFramer::Finish() {
  switch (m_ePhase) {
    case Phase::Header:
      // A close with no message begun and no final response owed is not an error.
      if (m_strHeader.empty() && !m_bFinalOwed) return {Step::NeedMore, 0};
      return Fail(m_strHeader.empty() ? "connection closed before the final response"
                                      : "connection closed inside a header");
    case Phase::Interim: return Fail("connection closed before the final response");
    case Phase::Body:
      // An empty call tells http_parser the stream ended, which completes a body delimited by the
      // close.
      Execute(nullptr, 0);
      if (HTTP_PARSER_ERRNO(&m_parser) == HPE_OK && m_bMessageDone) {
        m_ePhase = Phase::Complete;
        return Consume({});
      }
      return Fail("connection closed inside a body");
    case Phase::Complete: return Consume({});
    case Phase::Failed: break;
  }
  return {Step::Error, 0};
}

}  // namespace tapline
