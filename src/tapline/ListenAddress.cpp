/*
 * Parses the listen option into an asio endpoint, and formats an endpoint back with IPv6 addresses
 * in brackets, as the parser expects them.
 */
#include "tapline/ListenAddress.h"

#include <charconv>

namespace tapline {

bool ParseListenAddress(std::string_view text, asio::ip::tcp::endpoint& out, std::string& error) {
  // Set up front so every early false return carries it; it is cleared only on success.
  error = "malformed listen address \"" + std::string(text) + "\" (expected HOST:PORT, [IPv6]:PORT)";
  // The last colon splits host from port, so "[::1]:8888" splits after the bracket; a leading
  // colon leaves no host.
  std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string_view host = text.substr(0, colon), port = text.substr(colon + 1);
  if (host.front() == '[') {
    // The size check refuses "[]", so an empty address never reaches make_address.
    if (host.size() < 3 || host.back() != ']') return false;
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return false;  // a bare IPv6 literal needs brackets
  }
  unsigned value = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  // from_chars refuses a sign, and the end check refuses trailing bytes such as "80x"; 65536
  // parses and is then caught by the bound.
  if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value > 65535) return false;
  asio::error_code bad;
  asio::ip::address address = host == "localhost" ? asio::ip::address_v4::loopback()
                                                  : asio::ip::make_address(std::string(host), bad);
  if (bad) return false;
  out = {address, static_cast<unsigned short>(value)};
  error.clear();
  return true;
}

std::string FormatEndpoint(const asio::ip::tcp::endpoint& e) {
  std::string host = e.address().to_string();
  if (e.address().is_v6()) host = "[" + host + "]";
  return host + ":" + std::to_string(e.port());
}

}  // namespace tapline
