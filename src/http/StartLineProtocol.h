// The protocol an exchange was carried in, as its header texts' start lines
// say: "GET /x HTTP/1.1", "HTTP/1.1 200 OK", "GET /x HTTP/2", "HTTP/2 200".
#pragma once

#include <string_view>

namespace wirelens {

inline constexpr std::string_view kProtocolHttp10 = "HTTP/1.0";
inline constexpr std::string_view kProtocolHttp11 = "HTTP/1.1";
inline constexpr std::string_view kProtocolHttp2 = "HTTP/2";

// kProtocolHttp10, kProtocolHttp11 or kProtocolHttp2 from the first line of
// a request or response header ("HTTP/2.0" reads as HTTP/2); empty when the
// line names none of them.
std::string_view StartLineProtocol(std::string_view header);
// The response's when it names one, else the request's: the response says
// what the server spoke.
std::string_view ExchangeProtocol(std::string_view requestHeader, std::string_view responseHeader);

}  // namespace wirelens
