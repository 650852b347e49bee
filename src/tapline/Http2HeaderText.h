// What the decoded fields of an HTTP/2 header block show as: an HTTP/1-style
// header text with an HTTP/2 start line, the URL of a request, and the text
// of trailer fields.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tapline/HpackInflater.h"

namespace tapline::h2 {

using Fields = std::vector<CHeaderField>;

// The value of the first field named name, or empty.
std::string_view FieldValue(const Fields& fields, std::string_view name);
// Whether the block asks something: it has a :method.
bool IsRequest(const Fields& fields);
// Why a field cannot be shown as a header line (a line break or NUL in it),
// or empty.
std::string FieldError(const Fields& fields);
// The fields with CR, LF and NUL made spaces.
Fields BlankLineBytes(Fields fields);
// "<:method> <:path> HTTP/2" (CONNECT: its :authority), a host line from
// :authority when there is no host field, then the regular fields in order.
std::string RequestText(const Fields& fields);
// "HTTP/2 <:status>", then the regular fields.
std::string ResponseText(const Fields& fields);
// The regular fields alone, "name: value\r\n" each, no blank line.
std::string FieldLines(const Fields& fields);
// The URL as the proxy shows it: the authority (else the host field, else
// fallbackAuthority) and the path, "https://" in front when the bytes came out
// of TLS; a CONNECT's authority alone.
std::string RequestUrl(const Fields& fields, std::string_view fallbackAuthority, bool tls = false);

}  // namespace tapline::h2
