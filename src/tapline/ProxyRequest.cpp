#include "tapline/ProxyRequest.h"

#include <http_parser.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "tapline/HeaderLines.h"
#include "tapline/HttpFramer.h"

namespace tapline {
namespace {

// An unset part yields an empty view, so a missing port or query is told by field_set, not by the
// view.
std::string_view Field(std::string_view url, const http_parser_url& u, int field) {
  if (!(u.field_set & (1 << field))) return {};
  return url.substr(u.field_data[field].off, u.field_data[field].len);
}

// With is_connect set the parser takes only host:port; either way a target without a host is
// refused.
bool ParseTarget(std::string_view target, bool connect, http_parser_url& u) {
  http_parser_url_init(&u);
  return http_parser_parse_url(target.data(), target.size(), connect ? 1 : 0, &u) == 0 &&
         (u.field_set & (1 << UF_HOST));
}

// Path and query of an absolute URL, nothing of the fragment; "/" at least.
std::string OriginForm(std::string_view target, const http_parser_url& u) {
  std::size_t begin = target.size(), end = begin;
  for (int f : {UF_PATH, UF_QUERY}) {
    if (!(u.field_set & (1 << f))) continue;
    std::size_t off = u.field_data[f].off;
    // The '?' lies outside UF_QUERY's range, so one byte before the query is taken in.
    begin = std::min<std::size_t>(begin, off - (f == UF_QUERY ? 1 : 0));
    end = off + u.field_data[f].len;
  }
  std::string origin = begin < end ? std::string(target.substr(begin, end - begin)) : std::string();
  if (origin.empty() || origin[0] != '/') origin = "/" + origin;
  return origin;
}

// host[:port] of an http:// URL, without userinfo.
std::string_view Authority(std::string_view target) {
  std::string_view authority = target.substr(7, target.find_first_of("/?#", 7) - 7);
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  return authority;
}

bool IsHopByHop(std::string_view name) {
  for (std::string_view hop : {"connection", "keep-alive", "te", "trailer", "upgrade", "proxy-connection",
                               "proxy-authorization"})
    if (EqualsNoCase(name, hop)) return true;
  return false;
}

// Fields that frame the message or name its target stay, whatever Connection says.
bool IsEndToEndOnly(std::string_view name) {
  return EqualsNoCase(name, "host") || EqualsNoCase(name, "content-length") ||
         EqualsNoCase(name, "transfer-encoding");
}

struct CHopFields {
  std::vector<std::string_view> named;  // options listed in Connection
  bool upgrade = false;                 // Connection names upgrade and an Upgrade field is present
  bool connectionSent = false;
};

// Collects the options of every Connection field; upgrade counts only when Connection names it and
// an Upgrade field exists too.
CHopFields ReadHopFields(std::string_view header) {
  CHopFields hop;
  bool hasUpgrade = false;
  ForEachLine(header, [&](std::string_view line) {
    std::string_view name, value;
    if (!SplitField(line, name, value)) return;
    if (EqualsNoCase(name, "upgrade")) hasUpgrade = true;
    if (!EqualsNoCase(name, "connection")) return;
    ForEachListElement(value, [&](std::string_view option) { hop.named.push_back(option); });
  });
  bool asked = std::any_of(hop.named.begin(), hop.named.end(), [](auto o) { return EqualsNoCase(o, "upgrade"); });
  hop.upgrade = asked && hasUpgrade;
  return hop;
}

bool IsNamedIn(const CHopFields& hop, std::string_view name) {
  return std::any_of(hop.named.begin(), hop.named.end(), [name](auto o) { return EqualsNoCase(o, name); });
}

// One field line as sent upstream: appended to out, changed or left out. An
// empty authority keeps the Host field as it came.
void AppendField(std::string& out, std::string_view line, std::string_view authority, CHopFields& hop,
                 bool& hostDone) {
  std::string_view name, value;
  if (!SplitField(line, name, value)) return;
  // Host is matched without case; a value equal to the authority is kept byte for byte, any other
  // is replaced, and hostDone tells RewriteHeader not to add one.
  if (EqualsNoCase(name, "host")) {
    hostDone = true;
    if (authority.empty() || EqualsNoCase(value, authority)) out.append(line).append("\r\n");
    else out.append("Host: ").append(authority).append("\r\n");
    return;
  }
  if (hop.upgrade && EqualsNoCase(name, "upgrade")) {
    out.append(line).append("\r\n");
    return;
  }
  // Only the first Connection field becomes "Connection: upgrade"; later ones reach IsHopByHop
  // below and are dropped.
  if (hop.upgrade && !hop.connectionSent && EqualsNoCase(name, "connection")) {
    out.append("Connection: upgrade\r\n");  // in place of the first Connection field
    hop.connectionSent = true;
    return;
  }
  // A field Connection names is dropped unless it frames the message or is Host: "Connection:
  // content-length" keeps Content-Length.
  if (IsHopByHop(name) || (!IsEndToEndOnly(name) && IsNamedIn(hop, name))) return;
  out.append(line).append("\r\n");
}

// The header as sent upstream: the request line with originForm as its
// target, the fields of this hop left out, Host as AppendField decides
// (added with fallbackHost when missing).
void RewriteHeader(const CHttpFramer& request, std::string_view originForm, std::string_view authority,
                   std::string_view fallbackHost, std::string& h) {
  // The Connection options are gathered over the whole header first, since Connection may follow
  // the fields it names.
  CHopFields hop = ReadHopFields(request.HeaderText());
  h.clear();
  h.reserve(request.HeaderText().size() + 32);
  bool first = true, hostDone = false;
  ForEachLine(request.HeaderText(), [&](std::string_view line) {
    if (first) {  // METHOD SP target SP version, as the framer checked
      first = false;
      std::size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
      h.append(line.substr(0, sp1 + 1)).append(originForm).append(line.substr(sp2)).append("\r\n");
      return;
    }
    AppendField(h, line, authority, hop, hostDone);
  });
  // h.find('\n') + 1 is the start of the second line, so a missing Host goes right after the
  // request line.
  if (!hostDone) h.insert(h.find('\n') + 1, "Host: " + std::string(fallbackHost) + "\r\n");
  h.append("\r\n");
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
  // The parser fills u.port only when the target has a port; otherwise 80.
  out.port = (u.field_set & (1 << UF_PORT)) ? u.port : 80;
  // The recorded URL is everything after the scheme, userinfo and any fragment included.
  out.url = std::string(target.substr(7));
  std::string_view authority = Authority(target);
  // The authority both replaces a differing Host and stands in when Host is missing.
  RewriteHeader(request, OriginForm(target, u), authority, authority, out.header);
  return true;
}

bool MakeTunnelRequest(const CHttpFramer& request, CUpstreamRequest& out, std::string& error) {
  std::string_view target = request.Url();
  http_parser_url u;
  // A port is required: "h:443" passes, "h" is refused.
  if (!ParseTarget(target, true, u) || !(u.field_set & (1 << UF_PORT))) {
    error = "the CONNECT target is not host:port";
    return false;
  }
  out.host = std::string(Field(target, u, UF_HOST));
  out.port = u.port;
  out.url = std::string(target);
  out.header.clear();
  ForEachLine(request.HeaderText(), [&](std::string_view line) {
    // Only lines starting with "proxy-authorization:" are left out; every other line, the request
    // line included, is copied.
    if (!StartsWithNoCase(line, "proxy-authorization:")) out.header.append(line).append("\r\n");
  });
  return true;
}

bool MakeInterceptedRequest(const CHttpFramer& request, const std::string& host, uint16_t port, bool tls,
                            CUpstreamRequest& out, std::string& error) {
  const std::string& target = request.Url();
  // Only origin form passes; "*" or an absolute URL is refused.
  if (target.empty() || target[0] != '/') {
    error = tls ? "the request target inside the HTTPS tunnel is not a path"
                : "the request target inside the tunnel is not a path";
    return false;
  }
  // A host with ':' is taken as an IPv6 literal and bracketed; the port is added only when it
  // isn't the scheme's default: "::1", 8443, TLS gives "[::1]:8443".
  bool v6 = host.find(':') != std::string::npos;
  std::string authority;
  authority.append(v6 ? "[" : "").append(host).append(v6 ? "]" : "");
  if (port != (tls ? 443 : 80)) authority.append(":").append(std::to_string(port));
  out.host = host;
  out.port = port;
  // A plain tunnel's URL has no scheme, like MakeUpstreamRequest's.
  out.url = (tls ? "https://" : "") + authority + target;
  // An empty authority keeps the client's Host; the computed one is used only when Host is
  // missing.
  RewriteHeader(request, target, {}, authority, out.header);
  return true;
}

}  // namespace tapline
