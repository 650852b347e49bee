#include "export/HarWriter.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>

#include "capture/Tick.h"
#include "capture/UrlSplit.h"
#include "export/HarFields.h"
#include "export/JsonText.h"
#include "export/ReplacingFile.h"
#include "http/ContentDecoding.h"
#include "http/HeaderAccess.h"
#include "http/StartLineProtocol.h"
#include "http/UrlParameters.h"

namespace wirelens {
namespace {

// Output goes to the sink in pieces of about this size.
constexpr std::size_t kFlushAt = std::size_t{1} << 20;
// A streamed body is escaped this much at a time, so the output stays bounded.
constexpr std::size_t kStreamSlice = std::size_t{256} << 10;

void AppendNumber(std::string& out, int64_t n) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, result.ptr);
}

// ,"name":
void Key(std::string& out, std::string_view name, bool first = false) {
  if (!first) out.push_back(',');
  out.push_back('"');
  out.append(name);
  out.append("\":");
}

void StringField(std::string& out, std::string_view name, std::string_view value, bool first = false) {
  Key(out, name, first);
  AppendJsonString(out, value);
}

void NumberField(std::string& out, std::string_view name, int64_t value, bool first = false) {
  Key(out, name, first);
  AppendNumber(out, value);
}

// Headers (latin1Marks): one whose name or value is not UTF-8 goes with both
// one code point per byte and "_latin1": true, so our reader gives back the
// bytes as captured; other readers see Latin-1 text, as HTTP fields
// historically are.
void Pairs(std::string& out, std::string_view name, const std::vector<HarField>& pairs, bool latin1Marks = false) {
  Key(out, name);
  out.push_back('[');
  for (const HarField& pair : pairs) {
    if (&pair != &pairs.front()) out.push_back(',');
    const bool latin1 = latin1Marks && !(IsValidUtf8(pair.name) && IsValidUtf8(pair.value));
    const auto text = latin1 ? AppendJsonLatin1String : AppendJsonString;
    out.push_back('{');
    Key(out, "name", true);
    text(out, pair.name);
    Key(out, "value");
    text(out, pair.value);
    if (latin1) out.append(",\"_latin1\":true");
    out.push_back('}');
  }
  out.push_back(']');
}

std::vector<HarField> QueryPairs(const CHTTPItem& item, std::vector<std::pair<std::string, std::string>>& store) {
  // From the URL itself: the item's split parts stay empty for a very long query.
  std::string_view url = item.m_strUrl.view();
  url = url.substr(0, url.find('#'));
  const std::size_t query = url.find('?');
  store.clear();
  if (query != std::string_view::npos) store = SplitUrlParameters(url.substr(query)).parameters;
  std::vector<HarField> pairs;
  pairs.reserve(store.size());
  for (const auto& [name, value] : store) pairs.push_back({name, value});
  return pairs;
}

// HAR names HTTP/2 "HTTP/2.0" on both sides; other versions go as the start
// line wrote them.
std::string_view HarVersion(const CHTTPItem& item, std::string_view startLineVersion) {
  return item.Protocol() == kProtocolHttp2 && !startLineVersion.empty() ? "HTTP/2.0" : startLineVersion;
}

// A saved (decoded) body is text when a reader could take it as such.
bool IsTextBody(std::string_view header, bool validUtf8) {
  if (!validUtf8) return false;
  return IsTextContent(header) || GetHeaderValue("content-type:", header).empty();
}

// Bytes kept up to a limit; beyond it the sink refuses and notes it.
class CBoundedBuffer final : public CSink {
 public:
  CBoundedBuffer(std::string& text, std::size_t limit) : m_text(text), m_limit(limit) { m_text.clear(); }
  bool Write(std::string_view bytes) override {
    if (m_text.size() + bytes.size() > m_limit) {
      m_overflowed = true;
      return false;
    }
    m_text.append(bytes);
    return true;
  }
  bool Overflowed() const { return m_overflowed; }

 private:
  std::string& m_text;
  std::size_t m_limit;
  bool m_overflowed = false;
};

// Counts and checks a body too large to hold.
class CBodyCheck final : public CSink {
 public:
  bool Write(std::string_view bytes) override {
    m_size += bytes.size();
    m_utf8.Add(bytes);
    return true;
  }
  int64_t Size() const { return static_cast<int64_t>(m_size); }
  bool Utf8() const { return m_utf8.Valid(); }

 private:
  std::size_t m_size = 0;
  CUtf8Check m_utf8;
};

}  // namespace

HarClock HarClock::Now() {
  using namespace std::chrono;
  HarClock clock;
  clock.tickNow = GetTickCount();
  clock.wallMsNow = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return clock;
}

std::string IsoUtcTime(int64_t unixMs) {
  int64_t days = unixMs / 86400000;
  int64_t msOfDay = unixMs % 86400000;
  if (msOfDay < 0) {
    msOfDay += 86400000;
    --days;
  }
  // Civil date from days since 1970-01-01 (proleptic Gregorian).
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2);
  char text[96];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day),
                static_cast<long long>(msOfDay / 3600000), static_cast<long long>(msOfDay / 60000 % 60),
                static_cast<long long>(msOfDay / 1000 % 60), static_cast<long long>(msOfDay % 1000));
  return text;
}

CHarWriter::CHarWriter(CSink& sink, HarClock clock, std::size_t bodyInMemory)
    : m_sink(sink), m_clock(clock), m_bodyInMemory(bodyInMemory) {}

bool CHarWriter::Begin() {
  m_out.append("{\"log\":{\"version\":\"1.2\",\"creator\":{\"name\":\"Wirelens\",\"version\":\"0.1\"},\"entries\":[");
  return Flush();
}

bool CHarWriter::End() {
  m_out.append("]}}\n");
  return Flush();
}

bool CHarWriter::Add(const CHTTPItem& item) {
  if (m_entries++ > 0) m_out.push_back(',');
  m_entryNotKept = m_entryUndecoded = false;
  const int64_t ms = static_cast<uint32_t>(item.m_dwLastTick - item.m_dwStartTick);
  m_out.push_back('{');
  StringField(m_out, "startedDateTime", IsoUtcTime(m_clock.WallMsOf(item.m_dwStartTick)), true);
  NumberField(m_out, "time", ms);
  StringField(m_out, "_user", item.m_strUser.view());
  StringField(m_out, "_program", item.m_strProgram.view());
  Request(item);
  Response(item);
  Key(m_out, "cache");
  m_out.append("{}");
  // The replay sends the request at the start, its body after "connect" and
  // the response's last bytes after send + wait + receive: the item's whole
  // time is "wait", or "connect" for an item that got no response (it ended
  // with its request's last bytes).
  const bool answered = !item.m_strResponseHeader.empty();
  Key(m_out, "timings");
  m_out.append("{\"blocked\":-1,\"dns\":-1,\"connect\":");
  AppendNumber(m_out, answered ? -1 : ms);
  m_out.append(",\"send\":0,\"wait\":");
  AppendNumber(m_out, answered ? ms : 0);
  m_out.append(",\"receive\":0}}");
  m_gaps.notKept += m_entryNotKept;
  m_gaps.undecoded += m_entryUndecoded;
  return FlushIfFull();
}

void CHarWriter::Request(const CHTTPItem& item) {
  const std::string_view header = item.m_strRequestHeader.view();
  const HarHeaderParts parts = SplitHeader(header);
  Key(m_out, "request");
  m_out.push_back('{');
  StringField(m_out, "method", parts.first, true);
  StringField(m_out, "url", FullUrl(item.m_strUrl.view()));
  StringField(m_out, "httpVersion", HarVersion(item, parts.third));
  Key(m_out, "cookies");
  m_out.append("[]");
  Pairs(m_out, "headers", parts.fields, true);
  std::vector<std::pair<std::string, std::string>> store;
  Pairs(m_out, "queryString", QueryPairs(item, store));
  if (!item.m_lstRequestContent.empty()) {
    Key(m_out, "postData");
    m_out.push_back('{');
    StringField(m_out, "mimeType", FieldValue(parts, "content-type"), true);
    Body(header, item.m_lstRequestContent, false);
    m_out.push_back('}');
  }
  NumberField(m_out, "headersSize", item.m_nRequestHeaderSize);
  NumberField(m_out, "bodySize", item.m_nRequestContentSize);
  m_out.push_back('}');
}

void CHarWriter::Response(const CHTTPItem& item) {
  const std::string_view header = item.m_strResponseHeader.view();
  const HarHeaderParts parts = SplitHeader(header);
  const bool answered = !header.empty();
  Key(m_out, "response");
  m_out.push_back('{');
  NumberField(m_out, "status", answered ? StatusCode(parts.second) : 0, true);
  StringField(m_out, "statusText", parts.third);
  StringField(m_out, "httpVersion", HarVersion(item, parts.first));
  Key(m_out, "cookies");
  m_out.append("[]");
  Pairs(m_out, "headers", parts.fields, true);
  Key(m_out, "content");
  m_out.push_back('{');
  if (item.m_lstResponseContent.empty()) {
    NumberField(m_out, "size", 0, true);
    StringField(m_out, "mimeType", FieldValue(parts, "content-type"));
  } else {
    Body(header, item.m_lstResponseContent, true);
  }
  m_out.push_back('}');
  StringField(m_out, "redirectURL", FieldValue(parts, "location"));
  NumberField(m_out, "headersSize", answered ? item.m_nResponseHeaderSize : -1);
  NumberField(m_out, "bodySize", answered ? item.m_nResponseContentSize : -1);
  if (!item.m_strTrailers.empty()) Pairs(m_out, "_trailers", SplitFields(item.m_strTrailers), true);
  // Where browsers' devtools put why an entry failed; the replay takes it back.
  if (!item.m_strFailReason.empty()) StringField(m_out, "_error", item.m_strFailReason.view());
  m_out.push_back('}');
}

// The decoded content as "text" (with "size" and "mimeType" first on a
// response's content, which the caller opened).
void CHarWriter::Body(std::string_view header, const ContentBlocks& blocks, bool response) {
  CBoundedBuffer decoded(m_body, m_bodyInMemory);
  const bool complete = DecodeContentTo(header, blocks, decoded);
  if (decoded.Overflowed()) return StreamBody(header, blocks, response);
  m_entryUndecoded = m_entryUndecoded || !complete;
  const bool text = IsTextBody(header, IsValidUtf8(m_body));
  if (response) {
    NumberField(m_out, "size", static_cast<int64_t>(m_body.size()), true);
    StringField(m_out, "mimeType", FieldValue(SplitHeader(header), "content-type"));
  }
  Key(m_out, "text");
  m_out.push_back('"');
  if (text) AppendJsonEscaped(m_out, m_body);
  else AppendBase64(m_out, m_body);
  m_out.push_back('"');
  if (!text) StringField(m_out, "encoding", "base64");
  MarkIfNotKept(blocks);
}

// A body too large to hold: decoded once to learn its size and whether it is
// UTF-8, then again into the output in slices.
void CHarWriter::StreamBody(std::string_view header, const ContentBlocks& blocks, bool response) {
  m_body.clear();
  m_body.shrink_to_fit();
  CBodyCheck check;
  m_entryUndecoded = !DecodeContentTo(header, blocks, check) || m_entryUndecoded;
  const bool text = IsTextBody(header, check.Utf8());
  if (response) {
    NumberField(m_out, "size", check.Size(), true);
    StringField(m_out, "mimeType", FieldValue(SplitHeader(header), "content-type"));
  }
  Key(m_out, "text");
  m_out.push_back('"');
  CBase64Stream base64;
  class CSlices final : public CSink {
   public:
    CSlices(CHarWriter& writer, bool text, CBase64Stream& base64) : m_writer(writer), m_text(text), m_base64(base64) {}
    bool Write(std::string_view bytes) override {
      for (std::size_t at = 0; at < bytes.size(); at += kStreamSlice) {
        const std::string_view slice = bytes.substr(at, kStreamSlice);
        if (m_text) AppendJsonEscaped(m_writer.m_out, slice);
        else m_base64.Add(m_writer.m_out, slice);
        if (!m_writer.FlushIfFull()) return false;
      }
      return true;
    }

   private:
    CHarWriter& m_writer;
    bool m_text;
    CBase64Stream& m_base64;
  } slices(*this, text, base64);
  DecodeContentTo(header, blocks, slices);
  if (!text) base64.Finish(m_out);
  m_out.push_back('"');
  if (!text) StringField(m_out, "encoding", "base64");
  MarkIfNotKept(blocks);
}

// Blocks the store had no room for are empty: the text holds the rest, and
// says it is not the whole body.
void CHarWriter::MarkIfNotKept(const ContentBlocks& blocks) {
  if (AllKept(blocks)) return;
  m_entryNotKept = true;
  Key(m_out, "_truncated");
  m_out.append("true");
  StringField(m_out, "comment", "The body is incomplete: part of it was not kept (no room for it beyond the memory budget).");
}

bool CHarWriter::FlushIfFull() { return m_out.size() < kFlushAt ? !m_failed : Flush(); }

bool CHarWriter::Flush() {
  if (!m_failed && !m_sink.Write(m_out)) m_failed = true;
  m_out.clear();
  return !m_failed;
}

namespace {

// Every item through writer; false when the sink refused bytes.
bool WriteItems(const CTrafficLog& log, CHarWriter& writer, const HarProgress& progress) {
  bool ok = writer.Begin();
  const std::size_t total = log.m_arrItems.size();
  for (std::size_t i = 0; i < total && ok; ++i) {
    ok = writer.Add(*log.m_arrItems[i]);
    if (progress && (i % 1024 == 1023 || i + 1 == total)) progress(i + 1, total);
  }
  return writer.End() && ok;
}

}  // namespace

bool WriteHar(const CTrafficLog& log, CSink& sink, HarClock clock, const HarProgress& progress) {
  CHarWriter writer(sink, clock);
  return WriteItems(log, writer, progress) && writer.Complete();
}

bool WriteHarFile(const std::string& path, const CTrafficLog& log, const HarProgress& progress, HarGaps* gaps) {
  CReplacingFile file;
  if (!file.Open(path)) return false;
  CHarWriter writer(file.Sink(), HarClock::Now());
  const bool written = WriteItems(log, writer, progress);
  if (gaps) *gaps = writer.Gaps();
  if (written) return file.Commit();
  const int error = errno;
  file.Abandon();
  errno = error;
  return false;
}

}  // namespace wirelens
