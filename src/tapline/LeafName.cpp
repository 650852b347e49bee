/*
 * Normalises a host from CONNECT or SNI into a leaf name. Brackets are stripped and the text is
 * lowercased, and an IP literal is accepted as it is. Otherwise one trailing dot is dropped and
 * each dot-separated label is checked for length and allowed bytes. ChooseLeafHost parses both
 * hosts and takes the SNI name only when the CONNECT host is an address or names the same host.
 */
#include "tapline/LeafName.h"

#include <arpa/inet.h>

namespace tapline {
namespace {

constexpr std::size_t kMaxDnsName = 253;
constexpr std::size_t kMaxLabel = 63;

bool IsIpLiteral(const std::string& text, bool& v6) {
  unsigned char address[16];
  // inet_pton reads a C string, so an embedded NUL would hide the bytes after it; such text is
  // never taken as an IP literal.
  if (text.find('\0') != std::string::npos) return false;
  v6 = inet_pton(AF_INET6, text.c_str(), address) == 1;
  return v6 || inet_pton(AF_INET, text.c_str(), address) == 1;
}

bool IsLabelByte(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'; }

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

const char* LabelProblem(std::string_view label) {
  if (label.empty()) return "host name with an empty label";
  if (label.size() > kMaxLabel) return "host name with a label longer than 63 bytes";
  for (char c : label) {
    if (!IsLabelByte(c)) return "host name with a byte not allowed in DNS names";
  }
  return nullptr;
}

// Null when text (without its trailing dot) may be a leaf's DNS name, else
// why not. Messages never quote the text: it comes from the network.
const char* NameProblem(std::string_view text, bool bracketed) {
  if (text.empty()) return "no host name for a certificate";
  if (bracketed) return "not an IPv6 address in brackets";
  if (text.size() > kMaxDnsName) return "host name longer than 253 bytes";
  // For the last label end is npos and substr takes the rest; "a..b" yields an empty middle label.
  for (std::size_t begin = 0;;) {
    std::size_t end = text.find('.', begin);
    if (const char* problem = LabelProblem(text.substr(begin, end - begin))) return problem;
    if (end == std::string_view::npos) return nullptr;
    begin = end + 1;
  }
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
  // size > 1 keeps a lone "." intact, so NameProblem reports it as an empty label.
  if (text.size() > 1 && text.back() == '.') text.pop_back();  // the root's label, as in "example.test."
  if (const char* problem = NameProblem(text, bracketed)) {
    error = problem;
    return false;
  }
  name = {std::move(text), false};
  return true;
}

std::string ChooseLeafHost(std::string_view connectHost, std::string_view sni) {
  CLeafName connect, named;
  std::string error;
  // When the CONNECT host is no host name, it comes back untouched and the SNI is not looked at.
  if (!ParseLeafName(connectHost, connect, error)) return std::string(connectHost);
  // An SNI that is missing, malformed or an IP literal never takes the place of the CONNECT host.
  if (sni.empty() || !ParseLeafName(sni, named, error) || named.ip) return connect.text;
  return connect.ip || named.text == connect.text ? named.text : connect.text;
}

}  // namespace tapline
