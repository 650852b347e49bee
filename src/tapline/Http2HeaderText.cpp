/*
 * Turns a decoded HTTP/2 field list into display text: a start line built from the pseudo-fields,
 * then each regular field as a "name: value" line. Every other function looks values up through
 * FieldValue, which returns the first match, so a repeated name shows only its first value in
 * start lines and URLs. FieldError lets a caller detect CR, LF or NUL, and BlankLineBytes replaces
 * them, so that each field stays on one text line.
 */
#include "tapline/Http2HeaderText.h"

namespace tapline::h2 {
namespace {

// A field is a pseudo-field when its name begins with ':'; an empty name counts as regular and is
// printed as a line.
bool IsPseudo(const CHeaderField& f) { return !f.name.empty() && f.name[0] == ':'; }

// The explicit length 3 keeps the NUL in the set; built from the literal alone, the view would end
// at the NUL and hold only CR and LF.
bool HasLineBytes(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos; }

void AppendField(std::string& text, std::string_view name, std::string_view value) {
  text.append(name).append(": ").append(value).append("\r\n");
}

std::string_view Authority(const Fields& fields) {
  std::string_view authority = FieldValue(fields, ":authority");
  // An empty :authority, whether absent or with an empty value, falls back to the host field.
  return authority.empty() ? FieldValue(fields, "host") : authority;
}

}  // namespace

std::string_view FieldValue(const Fields& fields, std::string_view name) {
  for (const CHeaderField& f : fields)
    if (f.name == name) return f.value;
  // An absent field and a field with an empty value both give an empty view, so callers cannot
  // tell the two apart.
  return {};
}

bool IsRequest(const Fields& fields) { return !FieldValue(fields, ":method").empty(); }

std::string FieldError(const Fields& fields) {
  for (const CHeaderField& f : fields)
    if (HasLineBytes(f.name) || HasLineBytes(f.value)) return "a header field holds CR, LF or NUL";
  return {};
}

Fields BlankLineBytes(Fields fields) {
  auto blank = [](std::string& s) {
    for (char& c : s)
      if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  };
  for (CHeaderField& f : fields) {
    blank(f.name);
    blank(f.value);
  }
  return fields;
}

std::string FieldLines(const Fields& fields) {
  std::string text;
  for (const CHeaderField& f : fields)
    if (!IsPseudo(f)) AppendField(text, f.name, f.value);
  return text;
}

std::string RequestText(const Fields& fields) {
  const std::string_view method = FieldValue(fields, ":method");
  std::string text(method);
  text += ' ';
  // For example, CONNECT with :authority "example.com:443" gives "CONNECT example.com:443 HTTP/2";
  // any other method uses :path, even when it is empty.
  text += method == "CONNECT" ? FieldValue(fields, ":authority") : FieldValue(fields, ":path");
  text += " HTTP/2\r\n";
  const std::string_view authority = FieldValue(fields, ":authority");
  // The host line comes right after the start line, and only when no host field exists, so host is
  // never shown twice.
  if (!authority.empty() && FieldValue(fields, "host").empty()) AppendField(text, "host", authority);
  return text + FieldLines(fields) + "\r\n";
}

std::string ResponseText(const Fields& fields) {
  return "HTTP/2 " + std::string(FieldValue(fields, ":status")) + "\r\n" + FieldLines(fields) + "\r\n";
}

std::string RequestUrl(const Fields& fields, std::string_view fallbackAuthority, bool tls) {
  std::string_view authority = Authority(fields);
  if (authority.empty()) authority = fallbackAuthority;
  if (FieldValue(fields, ":method") == "CONNECT") return std::string(authority);
  std::string url = tls ? "https://" : "";
  url += authority;
  std::string_view path = FieldValue(fields, ":path");
  // A slash is added when the path is empty or does not start with one: authority "example.com"
  // and path "x" give "example.com/x", and an empty path gives "example.com/". No scheme is
  // written when tls is false.
  if (path.empty() || path[0] != '/') url += '/';
  return url.append(path);
}

}  // namespace tapline::h2
