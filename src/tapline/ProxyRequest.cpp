#include "tapline/ProxyRequest.h"

#include <http_parser.h>

#include <algorithm>
#include <string_view>

#include "tapline/HttpFramer.h"

namespace tapline {
namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

std::string_view Field(std::string_view url, const http_parser_url& u, int field) {
  if (!(u.field_set & (1 << field))) return {};
  return url.substr(u.field_data[field].off, u.field_data[field].len);
}

// Splits the header text into its lines without line ends; calls f(line).
template <typename F>
void ForEachLine(std::string_view text, F f) {
  while (!text.empty()) {
    std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    f(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
}

bool ParseTarget(std::string_view target, bool connect, http_parser_url& u) {
  http_parser_url_init(&u);
  return http_parser_parse_url(target.data(), target.size(), connect ? 1 : 0, &u) == 0 &&
         (u.field_set & (1 << UF_HOST));
}

}  // namespace

bool MakeUpstreamRequest(const CHttpFramer& request, CUpstreamRequest& out, std::string& error) {
  std::string_view target = request.Url();
  http_parser_url u;
  if (!StartsWithNoCase(target, "http://") || !ParseTarget(target, false, u)) {
    error = "the request target is not an absolute http:// URL";
    return false;
  }
  out.host = std::string(Field(target, u, UF_HOST));
  out.port = (u.field_set & (1 << UF_PORT)) ? u.port : 80;
  out.url = std::string(target.substr(7));
  // Origin form: path and query, nothing of the fragment.
  std::size_t begin = target.size(), end = begin;
  for (int f : {UF_PATH, UF_QUERY}) {
    if (!(u.field_set & (1 << f))) continue;
    std::size_t off = u.field_data[f].off;
    begin = std::min<std::size_t>(begin, off - (f == UF_QUERY ? 1 : 0));
    end = off + u.field_data[f].len;
  }
  std::string origin = begin < end ? std::string(target.substr(begin, end - begin)) : std::string();
  if (origin.empty() || origin[0] != '/') origin = "/" + origin;

  std::string& h = out.header;
  h.clear();
  h.reserve(request.HeaderText().size() + 32);
  bool first = true, hasHost = false;
  ForEachLine(request.HeaderText(), [&](std::string_view line) {
    if (first) {
      first = false;
      std::size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
      h.append(line.substr(0, sp1 + 1)).append(origin).append(line.substr(sp2)).append("\r\n");
      return;
    }
    if (line.empty() || StartsWithNoCase(line, "proxy-connection:")) return;
    if (StartsWithNoCase(line, "host:")) hasHost = true;
    h.append(line).append("\r\n");
  });
  if (!hasHost) {
    std::string_view authority = target.substr(7, target.find_first_of("/?#", 7) - 7);
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    h.insert(h.find('\n') + 1, "Host: " + std::string(authority) + "\r\n");
  }
  h.append("\r\n");
  return true;
}

bool MakeTunnelRequest(const CHttpFramer& request, CUpstreamRequest& out, std::string& error) {
  std::string_view target = request.Url();
  http_parser_url u;
  if (!ParseTarget(target, true, u) || !(u.field_set & (1 << UF_PORT))) {
    error = "the CONNECT target is not host:port";
    return false;
  }
  out.host = std::string(Field(target, u, UF_HOST));
  out.port = u.port;
  out.url = std::string(target);
  out.header = request.HeaderText();
  return true;
}

}  // namespace tapline
