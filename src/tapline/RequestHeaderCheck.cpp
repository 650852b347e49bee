/*
 * Checks a request header before it is forwarded: the request line's shape, field names as tokens,
 * no folded lines, and framing fields that allow one reading of the body. CheckRequestHeader walks
 * the lines, checks the first as the request line and each non-empty later one as a field,
 * counting Transfer-Encoding, Content-Length and Host in a CFraming that CheckFraming then judges.
 * The first failure's message is what error holds.
 */
#include "tapline/RequestHeaderCheck.h"

#include <cstring>

#include "tapline/HeaderLines.h"

namespace tapline {
namespace {

// c != 0 is needed because strchr finds the string's terminating NUL when asked for '\0'.
bool IsTokenChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

bool IsToken(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!IsTokenChar(c)) return false;
  return true;
}

using wirelens::IsDigit;

// METHOD SP target SP HTTP/d.d and nothing else; sets old for HTTP/1.0 and older.
bool CheckRequestLine(std::string_view line, bool& old, std::string& error) {
  // Set first so every early false below reports it.
  error = "malformed request line";
  std::size_t sp1 = line.find(' ');
  if (sp1 == std::string_view::npos || !IsToken(line.substr(0, sp1))) return false;
  std::string_view rest = line.substr(sp1 + 1);
  std::size_t sp2 = rest.find(' ');
  // sp2 of 0 means two spaces in a row, an empty target.
  if (sp2 == 0 || sp2 == std::string_view::npos) return false;
  for (char c : rest.substr(0, sp2))
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  std::string_view version = rest.substr(sp2 + 1);
  // Exactly eight characters, so "HTTP/11.1" is refused.
  if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || !IsDigit(version[5]) || version[6] != '.' ||
      !IsDigit(version[7]))
    return false;
  // Same length and single digits make the string compare exact: "HTTP/1.0" and "HTTP/0.9" are
  // old, "HTTP/2.0" is not.
  old = version < "HTTP/1.1";
  return true;
}

struct CFraming {
  int transferEncodings = 0, contentLengths = 0, hosts = 0;
};

bool CheckField(std::string_view line, CFraming& framing, std::string& error) {
  std::string_view name, value;
  // Lines reach here non-empty, as CheckRequestHeader skips empty ones.
  if (line.front() == ' ' || line.front() == '\t') {
    error = "folded header line";
    return false;
  }
  if (!SplitField(line, name, value) || !IsToken(name)) {
    error = "malformed header field name";
    return false;
  }
  if (EqualsNoCase(name, "transfer-encoding")) {
    ++framing.transferEncodings;
    // Only a value of exactly "chunked" passes; "gzip, chunked" is refused.
    if (!EqualsNoCase(value, "chunked")) {
      error = "unsupported Transfer-Encoding";
      return false;
    }
  } else if (EqualsNoCase(name, "content-length")) {
    ++framing.contentLengths;
    // Digits only and at least one: "", "+5" and "10, 10" are refused.
    bool digits = !value.empty();
    for (char c : value) digits = digits && IsDigit(c);
    if (!digits) {
      error = "malformed Content-Length";
      return false;
    }
  } else if (EqualsNoCase(name, "host")) {
    ++framing.hosts;
  }
  return true;
}

bool CheckFraming(const CFraming& f, bool old, std::string& error) {
  // The order picks the message when several faults apply at once.
  if (f.transferEncodings > 1) error = "more than one Transfer-Encoding";
  else if (f.transferEncodings && old) error = "Transfer-Encoding in an HTTP/1.0 request";
  else if (f.transferEncodings && f.contentLengths) error = "both Transfer-Encoding and Content-Length";
  else if (f.contentLengths > 1) error = "more than one Content-Length";
  else if (f.hosts > 1) error = "more than one Host";
  else return true;
  return false;
}

}  // namespace

bool CheckRequestHeader(std::string_view header, std::string& error) {
  bool first = true, old = false, ok = true;
  CFraming framing;
  ForEachLine(header, [&](std::string_view line) {
    // After a failure later lines are skipped, so the first error stays.
    if (!ok) return;
    if (first) {
      first = false;
      ok = CheckRequestLine(line, old, error);
    } else if (!line.empty()) {
      ok = CheckField(line, framing, error);
    }
  });
  return ok && CheckFraming(framing, old, error);
}

}  // namespace tapline
