// The "listen" option: HOST:PORT with an address literal, [IPv6]:PORT, or localhost.
#pragma once

#include <asio/ip/tcp.hpp>
#include <string>
#include <string_view>

namespace tapline {

bool ParseListenAddress(std::string_view text, asio::ip::tcp::endpoint& out, std::string& error);
// "127.0.0.1:8888", "[::1]:8888"
std::string FormatEndpoint(const asio::ip::tcp::endpoint& e);

}  // namespace tapline
