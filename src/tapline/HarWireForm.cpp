#include "tapline/HarWireForm.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <initializer_list>

#include <zlib.h>

#include "base/AsciiText.h"

namespace tapline {
namespace {

using wirelens::EqualsNoCase;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

const HarHeader* FindHeader(const HarMessage& m, std::string_view name) {
  for (const HarHeader& h : m.headers)
    if (EqualsNoCase(h.name, name)) return &h;
  return nullptr;
}

bool SaysGzip(const HarMessage& m) {
  const HarHeader* h = FindHeader(m, "content-encoding");
  if (!h) return false;
  std::string_view v = Trim(h->value);
  return EqualsNoCase(v, "gzip") || EqualsNoCase(v, "x-gzip");
}

// Chunked is always the last transfer coding when present.
bool SaysChunked(const HarMessage& m) {
  const HarHeader* h = FindHeader(m, "transfer-encoding");
  if (!h) return false;
  std::string_view v = h->value;
  std::size_t comma = v.rfind(',');
  if (comma != std::string_view::npos) v.remove_prefix(comma + 1);
  return EqualsNoCase(Trim(v), "chunked");
}

// Browsers record "", "unknown", "1.1", "h2", "http/2.0", "h3" or "spdy/3.1".
// HTTP/2 is rebuilt as HTTP/2; of the rest, anything but 1.0 becomes HTTP/1.1.
bool IsHttp2(std::string_view v) {
  return EqualsNoCase(v, "h2") || EqualsNoCase(v, "HTTP/2") || EqualsNoCase(v, "HTTP/2.0");
}
std::string WireVersion(std::string_view v, bool http2) {
  if (http2) return "HTTP/2";
  return EqualsNoCase(v, "HTTP/1.0") ? "HTTP/1.0" : "HTTP/1.1";
}

constexpr std::array<bool, 256> kTokenChars = [] {
  std::array<bool, 256> t{};
  for (int c = '0'; c <= '9'; ++c) t[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = t[c - 'a' + 'A'] = true;
  for (char c : std::string_view("!#$%&'*+-.^_`|~")) t[static_cast<unsigned char>(c)] = true;
  return t;
}();

// Methods and header names: anything else would split or bend the header text.
bool IsToken(std::string_view s) {
  auto tokenChar = [](char c) { return kTokenChars[static_cast<unsigned char>(c)]; };
  return !s.empty() && std::all_of(s.begin(), s.end(), tokenChar);
}

// Controls, spaces and DEL would end the request line early: they are
// percent-encoded, in the target and in the URL shown alike; in a message,
// bytes from 0x80 up too, which a terminal may take as controls.
std::string EncodeUrlControls(std::string_view url, bool nonAscii = false) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(url.size());
  for (char ch : url) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c > 0x20 && c != 0x7F && (c < 0x80 || !nonAscii)) {
      out.push_back(ch);
    } else {
      out.append({'%', kHex[c >> 4], kHex[c & 15]});
    }
  }
  return out;
}

// A URL in a warning is cut to about this many bytes.
constexpr std::size_t kUrlInMessage = 200;

// CR, LF and NUL inside a field value or reason become spaces, as HTTP asks of a recipient.
void AppendSpacedOut(std::string& out, std::string_view text) {
  auto isBreak = [](char c) { return c == '\r' || c == '\n' || c == '\0'; };
  bool breaks = false;
  for (char c : text) breaks |= (c == '\r') | (c == '\n') | (c == '\0');  // no branch: it vectorises
  std::size_t from = out.size();
  out.append(text);
  if (breaks) std::replace_if(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(), isBreak, ' ');
}

// "200 OK"; "200" alone when the reason is empty (HTTP/2 and later have none).
std::string StatusText(int64_t code, std::string_view reason) {
  std::string text = std::to_string(code);
  if (reason.empty()) return text;
  text.push_back(' ');
  AppendSpacedOut(text, reason);
  return text;
}

// One line per header; a value recorded with embedded newlines (browsers join
// repeated fields such as set-cookie that way) becomes one line per part.
void AppendHeaderLines(std::string& out, std::string_view name, std::string_view value) {
  while (true) {
    std::size_t nl = value.find('\n');
    std::string_view part = value.substr(0, nl);
    if (!part.empty() && part.back() == '\r') part.remove_suffix(1);
    out.append(name).append(": ");
    AppendSpacedOut(out, part);
    out.append("\r\n");
    if (nl == std::string_view::npos) return;
    value.remove_prefix(nl + 1);
  }
}

// The fields whose names are tokens, one line each.
void AppendFieldLines(std::string& out, const std::vector<HarHeader>& fields) {
  for (const HarHeader& h : fields)
    if (IsToken(h.name)) AppendHeaderLines(out, h.name, h.value);
}

// Names that are not tokens have no place in the header text: HTTP/2
// pseudo-headers (":authority" stands in for Host when the request records no
// Host of its own; "host" in an HTTP/2 text, as its fields are lower case) and
// names that would split or bend a line.
std::string HeaderText(std::string startLine, const HarMessage& m, bool request, bool http2) {
  std::string out = std::move(startLine);
  out.append("\r\n");
  if (request && !FindHeader(m, "host")) {
    if (const HarHeader* authority = FindHeader(m, ":authority"))
      AppendHeaderLines(out, http2 ? "host" : "Host", authority->value);
  }
  AppendFieldLines(out, m.headers);
  out.append("\r\n");
  return out;
}

// The first size the entry records, else the rebuilt one.
int64_t ShownSize(std::initializer_list<int64_t> recorded, std::size_t rebuilt) {
  for (int64_t n : recorded)
    if (n >= 0) return n;
  return static_cast<int64_t>(rebuilt);
}

double NonNegative(double v) { return v > 0 ? v : 0; }

HarSchedule ScheduleOf(const HarEntry& e) {
  const HarTimings& t = e.timings;
  HarSchedule s;
  s.startedMs = ParseHarTime(e.startedDateTime);
  s.requestDataAt = NonNegative(t.blocked) + NonNegative(t.dns) + NonNegative(t.connect);
  s.responseHeaderAt = s.requestDataAt + NonNegative(t.send) + NonNegative(t.wait);
  s.responseEndAt = s.responseHeaderAt + NonNegative(t.receive);
  if (s.responseEndAt == 0 && e.time > 0) s.responseHeaderAt = s.responseEndAt = e.time;
  return s;
}

constexpr std::array<int8_t, 256> kBase64Values = [] {
  std::array<int8_t, 256> t{};
  t.fill(-1);
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
  return t;
}();

int Base64Value(unsigned char c) { return kBase64Values[c]; }

bool ParseDigits(std::string_view& s, std::size_t n, int& out) {
  if (s.size() < n) return false;
  out = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    out = out * 10 + (s[i] - '0');
  }
  s.remove_prefix(n);
  return true;
}

bool Expect(std::string_view& s, char c) {
  if (s.empty() || s.front() != c) return false;
  s.remove_prefix(1);
  return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

// Stored (uncompressed) deflate blocks: any gzip reader takes them, and the
// replay spends its time on a checksum and a copy instead of on compression.
struct CHarWireForm::Gzip {
  z_stream stream{};
  bool ready = false;

  Gzip() { ready = deflateInit2(&stream, Z_NO_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
  ~Gzip() {
    if (ready) deflateEnd(&stream);
  }

  bool Encode(std::string_view in, std::string& out) {
    if (!ready || deflateReset(&stream) != Z_OK) return false;
    out.resize(deflateBound(&stream, static_cast<uLong>(in.size())));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    stream.avail_in = static_cast<uInt>(in.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) return false;
    out.resize(stream.total_out);
    return true;
  }
};

CHarWireForm::CHarWireForm() : m_gzip(std::make_unique<Gzip>()) {}
CHarWireForm::~CHarWireForm() = default;

CHarWireForm::HarBody CHarWireForm::BuildBody(HarMessage& message, std::string& out, int64_t& textBytes) {
  out.clear();
  textBytes = -1;
  if (!message.bodyText) return HarBody::Built;
  std::string bytes;
  if (message.bodyEncoding == "base64") {
    const bool decoded = DecodeBase64(*message.bodyText, bytes);
    message.bodyText.reset();
    // What a part of it would be is anybody's guess: the entry goes without.
    if (!decoded) return HarBody::NotBase64;
  } else {
    bytes = std::move(*message.bodyText);
    message.bodyText.reset();
  }
  textBytes = static_cast<int64_t>(bytes.size());
  return Frame(message, std::move(bytes), out) ? HarBody::Built : HarBody::Failed;
}

// The wire form the message's headers describe: gzip, then chunked.
bool CHarWireForm::Frame(const HarMessage& message, std::string bytes, std::string& out) {
  if (SaysGzip(message)) {
    std::string zipped;
    if (!m_gzip->Encode(bytes, zipped)) return false;
    bytes = std::move(zipped);
  }
  out = SaysChunked(message) ? ChunkFrame(bytes) : std::move(bytes);
  return true;
}

bool CHarWireForm::BuildBodyOf(HarMessage& message, const char* field, std::string& out, int64_t& textBytes,
                               std::string& error) {
  switch (BuildBody(message, out, textBytes)) {
    case HarBody::Built: return true;
    case HarBody::NotBase64:
      // The rest of the entry still tells the exchange; its body is empty.
      if (!Frame(message, {}, out)) break;
      m_notes.push_back(std::string(field) + " is not valid base64: the body is left out");
      return true;
    case HarBody::Failed: break;
  }
  error = std::string(field) + " cannot be rebuilt";
  return false;
}

HarBuild CHarWireForm::Build(HarEntry&& entry, std::string_view creatorName, HarExchange& out,
                             std::string& error) {
  if (!entry.unreadable.empty()) {
    error = std::move(entry.unreadable);
    return HarBuild::Skipped;
  }
  if (!IsToken(*entry.method)) {
    error = "request.method is not a token";
    return HarBuild::Skipped;
  }
  out.user = entry.user.value_or(std::string());
  out.program = entry.program ? std::move(*entry.program) : std::string(creatorName);
  m_notes = std::move(entry.mended);
  const bool http2 = IsHttp2(entry.request.httpVersion) || IsHttp2(entry.response.httpVersion);
  if (!BuildRequest(entry, http2, out, error) || !BuildResponse(entry, http2, out, error)) return HarBuild::Failed;
  out.schedule = ScheduleOf(entry);
  error.clear();
  for (const std::string& note : m_notes) error += (error.empty() ? "" : "; ") + note;
  return HarBuild::Built;
}

bool CHarWireForm::BuildRequest(HarEntry& entry, bool http2, HarExchange& out, std::string& error) {
  const std::string url = EncodeUrlControls(*entry.url);
  out.url = ItemUrl(url);
  std::string target = EqualsNoCase(*entry.method, "CONNECT") ? std::string(UrlWithoutScheme(url))
                                                               : OriginForm(url);
  HarMessage& m = entry.request;
  out.requestHeader = HeaderText(*entry.method + " " + target + " " + WireVersion(m.httpVersion, http2), m, true, http2);
  int64_t textBytes;
  if (!BuildBodyOf(m, "request.postData.text", out.requestBody, textBytes, error)) return false;
  out.requestSizes = {ShownSize({m.headersSize}, out.requestHeader.size()),
                      ShownSize({m.bodySize, textBytes}, out.requestBody.size())};
  return true;
}

bool CHarWireForm::BuildResponse(HarEntry& entry, bool http2, HarExchange& out, std::string& error) {
  int64_t code = entry.status.value_or(0);
  out.responded = code != 0;
  out.status = StatusText(code, http2 ? std::string_view() : entry.statusText);
  out.responseHeader.clear();
  out.responseBody.clear();
  out.trailers.clear();
  out.responseSizes = {};
  out.failReason = std::move(entry.error);
  if (!out.responded) return true;
  HarMessage& m = entry.response;
  out.responseHeader = HeaderText(WireVersion(m.httpVersion, http2) + " " + out.status, m, false, http2);
  AppendFieldLines(out.trailers, m.trailers);
  int64_t textBytes;
  if (!BuildBodyOf(m, "response.content.text", out.responseBody, textBytes, error)) return false;
  out.responseSizes = {ShownSize({m.headersSize}, out.responseHeader.size()),
                       ShownSize({m.bodySize, m.contentSize}, out.responseBody.size())};
  return true;
}

bool DecodeBase64(std::string_view text, std::string& out) {
  out.resize(text.size() / 4 * 3 + 3);
  char* o = out.data();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  // Whole groups of four without padding or line breaks: almost all of a body.
  for (; end - p >= 4; p += 4) {
    int a = Base64Value(p[0]), b = Base64Value(p[1]), c = Base64Value(p[2]), d = Base64Value(p[3]);
    if ((a | b | c | d) < 0) break;
    uint32_t v = static_cast<uint32_t>(a << 18 | b << 12 | c << 6 | d);
    *o++ = static_cast<char>(v >> 16);
    *o++ = static_cast<char>(v >> 8);
    *o++ = static_cast<char>(v);
  }
  uint32_t acc = 0;
  int bits = 0;
  std::size_t padding = 0;
  for (; p < end; ++p) {
    unsigned char c = *p;
    if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    int v = Base64Value(c);
    if (v < 0 || padding > 0) return false;  // nothing but padding after padding
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      *o++ = static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return padding <= 2 && bits < 6;
}

std::string UrlForMessage(std::string_view url) {
  if (url.size() <= kUrlInMessage) return EncodeUrlControls(url, true);
  return EncodeUrlControls(url.substr(0, kUrlInMessage), true) + "...";
}

std::string ChunkFrame(std::string_view body) {
  constexpr std::size_t kChunk = 4096;
  std::string out;
  out.reserve(body.size() + (body.size() / kChunk + 1) * 8 + 5);
  char line[16];
  for (std::size_t at = 0; at < body.size(); at += kChunk) {
    std::size_t n = std::min(kChunk, body.size() - at);
    int len = std::snprintf(line, sizeof line, "%zx\r\n", n);
    out.append(line, static_cast<std::size_t>(len)).append(body.substr(at, n)).append("\r\n");
  }
  out.append("0\r\n\r\n");
  return out;
}

std::string_view UrlWithoutScheme(std::string_view url) {
  std::size_t sep = url.find("://");
  if (sep == std::string_view::npos) return url;
  for (std::size_t i = 0; i < sep; ++i) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return url;
  }
  return url.substr(sep + 3);
}

std::string ItemUrl(std::string_view url) {
  std::string_view rest = UrlWithoutScheme(url);
  const bool https = rest.size() + 8 == url.size() && EqualsNoCase(url.substr(0, 8), "https://");
  return https ? "https://" + std::string(rest) : std::string(rest);
}

std::string OriginForm(std::string_view url) {
  std::string_view rest = UrlWithoutScheme(url);
  rest = rest.substr(0, rest.find('#'));
  std::size_t start = rest.find_first_of("/?");
  if (start == std::string_view::npos) return "/";
  std::string target;
  if (rest[start] == '?') target.push_back('/');
  target.append(rest.substr(start));
  return target;
}

double ParseHarTime(std::string_view s) {
  int year, month, day, hour, minute, second;
  if (!ParseDigits(s, 4, year) || !Expect(s, '-') || !ParseDigits(s, 2, month) || !Expect(s, '-') ||
      !ParseDigits(s, 2, day) || !Expect(s, 'T') || !ParseDigits(s, 2, hour) || !Expect(s, ':') ||
      !ParseDigits(s, 2, minute) || !Expect(s, ':') || !ParseDigits(s, 2, second))
    return -1;
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return -1;
  double fraction = 0;
  if (Expect(s, '.')) {
    double scale = 0.1;
    while (!s.empty() && std::isdigit(static_cast<unsigned char>(s.front()))) {
      fraction += (s.front() - '0') * scale;
      scale /= 10;
      s.remove_prefix(1);
    }
  }
  int offsetMinutes = 0;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    int sign = s.front() == '-' ? -1 : 1;
    s.remove_prefix(1);
    int oh, om = 0;
    if (!ParseDigits(s, 2, oh)) return -1;
    Expect(s, ':');
    if (!s.empty() && !ParseDigits(s, 2, om)) return -1;
    offsetMinutes = sign * (oh * 60 + om);
  } else {
    Expect(s, 'Z');
  }
  if (!s.empty()) return -1;
  int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  double secs = static_cast<double>(days * 86400 + hour * 3600 + minute * 60 + second - offsetMinutes * 60);
  return (secs + fraction) * 1000.0;
}

}  // namespace tapline
