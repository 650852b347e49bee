/*
 * Finds the HTTP version named on a header's first line. A response line starts with it and a
 * request line ends with it. KnownVersion maps the word to one of three constants, so the returned
 * view never points into the header. ExchangeProtocol prefers the response's version.
 */
#include "http/StartLineProtocol.h"

#include "base/AsciiText.h"

namespace wirelens {
namespace {

std::string_view KnownVersion(std::string_view word) {
  if (EqualsNoCase(word, kProtocolHttp11)) return kProtocolHttp11;
  if (EqualsNoCase(word, kProtocolHttp10)) return kProtocolHttp10;
  if (EqualsNoCase(word, kProtocolHttp2) || EqualsNoCase(word, "HTTP/2.0")) return kProtocolHttp2;
  return {};
}

}  // namespace

std::string_view StartLineProtocol(std::string_view header) {
  // The line ends at the first CR, LF or NUL, or is the whole header.
  const std::string_view line = header.substr(0, header.find_first_of(std::string_view("\r\n\0", 3)));
  // A response starts with its version, a request ends with it.
  if (StartsWithNoCase(line, "HTTP/")) return KnownVersion(line.substr(0, line.find(' ')));
  const std::size_t space = line.rfind(' ');
  return space == std::string_view::npos ? std::string_view() : KnownVersion(line.substr(space + 1));
}

std::string_view ExchangeProtocol(std::string_view requestHeader, std::string_view responseHeader) {
  const std::string_view response = StartLineProtocol(responseHeader);
  return response.empty() ? StartLineProtocol(requestHeader) : response;
}

}  // namespace wirelens
