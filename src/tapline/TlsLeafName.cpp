/*
 * Turns a CONNECT or SNI host into a leaf name: lower-cased, brackets dropped, marked as an IP
 * literal when it parses as one, and otherwise checked as a DNS name.
 */
#include "tapline/TlsLeafName.h"

#include <arpa/inet.h>

namespace tapline {
namespace {

constexpr std::size_t kMaxDnsName = 253;

bool IsIpLiteral(const std::string& text, bool& v6) {
  unsigned char address[16];
  if (text.find('\0') != std::string::npos) return false;
  v6 = inet_pton(AF_INET6, text.c_str(), address) == 1;
  return v6 || inet_pton(AF_INET, text.c_str(), address) == 1;
}

// Upper case is absent because Lower runs first.
bool IsNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_' || c == '*';
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Null when text may be a leaf's DNS name, else why not. Messages never quote
// the text: it comes from the network.
const char* NameProblem(const std::string& text, bool bracketed) {
  if (text.empty()) return "no host name for a certificate";
  if (bracketed) return "not an IPv6 address in brackets";
  if (text.size() > kMaxDnsName) return "host name longer than 253 bytes";
  for (char c : text) {
    if (!IsNameByte(c)) return "host name with a byte not allowed in DNS names";
  }
  return nullptr;
}

}  // namespace

bool ParseLeafName(std::string_view host, CLeafName& name, std::string& error) {
  bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  std::string text = Lower(bracketed ? host.substr(1, host.size() - 2) : host);
  bool v6 = false;
  if (IsIpLiteral(text, v6) && (v6 || !bracketed)) {
    name = {std::move(text), true};
    return true;
  }
  if (const char* problem = NameProblem(text, bracketed)) {
    error = problem;
    return false;
  }
  name = {std::move(text), false};
  return true;
}

}  // namespace tapline
