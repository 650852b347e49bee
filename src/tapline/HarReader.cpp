#include "tapline/HarReader.h"

#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "tapline/JsonTokenizer.h"

namespace tapline {
namespace {

// The calls a JSON reader makes on its handler, in document order; each
// returns false to stop reading. Tracks where the reader is above the entries
// (root object, log, entries) and ignores everything it is not told about.
class CHarSaxBase {
 public:
  virtual ~CHarSaxBase() = default;

  // mended: what the tokenizer mended in the value (CJsonTokenizer::Mended), or null.
  virtual bool null() { return Scalar(); }
  virtual bool boolean(bool) { return Scalar(); }
  virtual bool number(double, const char* /*mended*/) { return Scalar(); }
  virtual bool string(std::string&, const char* /*mended*/) { return Scalar(); }
  bool start_object() { return Open(false); }
  bool start_array() { return Open(true); }
  virtual bool key(std::string& val) {
    m_outer.back().key = val;
    return true;
  }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }
  // what says why and at which byte the file stops being JSON.
  virtual void parse_error(const std::string&) {}

 protected:
  struct Level {
    bool array = false;
    std::string key;
  };

  virtual bool Scalar() { return true; }
  virtual bool Open(bool array) {
    m_outer.push_back({array, {}});
    return true;
  }
  virtual bool Close() {
    m_outer.pop_back();
    return true;
  }
  // The next value sits at root.log.<key> when the path matches.
  bool AtLogKey(std::string_view key) const {
    return m_outer.size() == 2 && !m_outer[0].array && m_outer[0].key == "log" && !m_outer[1].array &&
           m_outer[1].key == key;
  }
  bool InEntriesArray() const { return m_outer.size() == 3 && AtLogKeyBelow("entries") && m_outer[2].array; }

  std::vector<Level> m_outer;

 private:
  bool AtLogKeyBelow(std::string_view key) const {
    return !m_outer[0].array && m_outer[0].key == "log" && !m_outer[1].array && m_outer[1].key == key;
  }
};

class CCreatorHandler : public CHarSaxBase {
 public:
  std::string name;

  bool string(std::string& val, const char*) override {
    bool atName = m_outer.size() == 3 && !m_outer[0].array && m_outer[0].key == "log" &&
                  m_outer[1].key == "creator" && !m_outer[2].array && m_outer[2].key == "name";
    if (!atName) return true;
    name = std::move(val);
    return false;  // found: stop reading
  }
};

// Where a value inside an entry sits.
enum class Ctx : uint8_t {
  Entry, Request, Response, RequestHeaders, ResponseHeaders, RequestHeader, ResponseHeader,
  ResponseTrailers, ResponseTrailer, PostData, Content, Timings, Other,
};

// StringOrSkip, BoolOrSkip, ArrayOrSkip: a string, a boolean or an array is
// read, any other value skipped (a field other tools fill with values of
// their own shape).
enum class Want : uint8_t { Ignore, String, Number, Object, Array, Bool, StringOrSkip, BoolOrSkip, ArrayOrSkip };

struct Expectation {
  Want want = Want::Ignore;
  Ctx child = Ctx::Other;
};

bool IsOneOf(std::string_view key, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (key == n) return true;
  return false;
}

// The fields the replay reads, by context and key; everything else is skipped.
Expectation Expect(Ctx ctx, std::string_view key) {
  switch (ctx) {
    case Ctx::Entry:
      if (key == "request") return {Want::Object, Ctx::Request};
      if (key == "response") return {Want::Object, Ctx::Response};
      if (key == "timings") return {Want::Object, Ctx::Timings};
      if (key == "time") return {Want::Number};
      if (IsOneOf(key, {"startedDateTime", "_user", "_program"})) return {Want::String};
      break;
    case Ctx::Request:
      if (key == "headers") return {Want::Array, Ctx::RequestHeaders};
      if (key == "postData") return {Want::Object, Ctx::PostData};
      if (IsOneOf(key, {"method", "url", "httpVersion"})) return {Want::String};
      if (IsOneOf(key, {"headersSize", "bodySize"})) return {Want::Number};
      break;
    case Ctx::Response:
      if (key == "headers") return {Want::Array, Ctx::ResponseHeaders};
      if (key == "content") return {Want::Object, Ctx::Content};
      if (IsOneOf(key, {"status", "headersSize", "bodySize"})) return {Want::Number};
      if (IsOneOf(key, {"statusText", "httpVersion"})) return {Want::String};
      if (key == "_error") return {Want::StringOrSkip};
      if (key == "_trailers") return {Want::ArrayOrSkip, Ctx::ResponseTrailers};
      break;
    case Ctx::RequestHeaders: return {Want::Object, Ctx::RequestHeader};
    case Ctx::ResponseHeaders: return {Want::Object, Ctx::ResponseHeader};
    case Ctx::ResponseTrailers: return {Want::Object, Ctx::ResponseTrailer};
    case Ctx::RequestHeader:
    case Ctx::ResponseHeader:
    case Ctx::ResponseTrailer:
      if (IsOneOf(key, {"name", "value"})) return {Want::String};
      if (key == "_latin1") return {Want::BoolOrSkip};
      break;
    case Ctx::PostData:
    case Ctx::Content:
      if (IsOneOf(key, {"text", "encoding"})) return {Want::String};
      if (ctx == Ctx::Content && key == "size") return {Want::Number};
      break;
    case Ctx::Timings:
      if (IsOneOf(key, {"blocked", "dns", "connect", "send", "wait", "receive"})) return {Want::Number};
      break;
    case Ctx::Other: break;
  }
  return {};
}

// Beyond any recording; such a value is taken as not recorded.
constexpr double kMaxRecordedMs = 7 * 24 * 3600e3;
constexpr double kMaxRecordedSize = 9007199254740992.0;  // 2^53: every integer below is exact

double RecordedMs(double v) { return v >= 0 && v <= kMaxRecordedMs ? v : -1; }

int64_t RecordedSize(double v) {
  bool whole = v >= 0 && v <= kMaxRecordedSize && v == static_cast<double>(static_cast<int64_t>(v));
  return whole ? static_cast<int64_t>(v) : -1;
}

// The bytes a "_latin1" text stands for, one per code point up to U+00FF;
// left as it is when it holds anything else (a mark our writer did not set).
void ToLatin1Bytes(std::string& text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      bytes.push_back(static_cast<char>(c));
      continue;
    }
    if ((c != 0xC2 && c != 0xC3) || i + 1 == text.size()) return;
    const auto next = static_cast<unsigned char>(text[++i]);
    if ((next & 0xC0) != 0x80) return;
    bytes.push_back(static_cast<char>((c & 0x03) << 6 | (next & 0x3F)));
  }
  text = std::move(bytes);
}

void GiveBackLatin1(HarHeader& header) {
  if (!header.latin1) return;
  ToLatin1Bytes(header.name);
  ToLatin1Bytes(header.value);
}

const char* WantName(Want w) {
  switch (w) {
    case Want::String: return "a string";
    case Want::Number: return "a number";
    case Want::Object: return "an object";
    case Want::Array: return "an array";
    case Want::Bool: return "true or false";
    case Want::Ignore:
    case Want::StringOrSkip:
    case Want::BoolOrSkip:
    case Want::ArrayOrSkip: break;
  }
  return "a value";
}

class CEntriesHandler : public CHarSaxBase {
 public:
  explicit CEntriesHandler(const HarEntrySink& sink) : m_sink(sink) {}

  std::string error;       // without the file name
  bool sawEntries = false;
  bool sinkStopped = false;
  std::size_t index = 0;   // 1-based index of the entry being read
  bool inEntry() const { return !m_ctx.empty(); }

  void parse_error(const std::string& what) override {
    if (inEntry()) error = "entry " + std::to_string(index) + ": not valid JSON: " + what;
    else error = "not valid JSON: " + what;
  }

  bool key(std::string& val) override {
    if (!inEntry()) return CHarSaxBase::key(val);
    m_key = val;
    return true;
  }
  bool string(std::string& val, const char* mended) override {
    if (!inEntry()) return Scalar();
    Expectation e = CurrentFor(Want::String);
    if (e.want == Want::Ignore) return true;
    if (e.want != Want::String) return WrongType(e.want);
    if (mended) NoteMended(mended);
    StringSlot() = std::move(val);
    return true;
  }
  bool number(double v, const char* mended) override { return Number(v, mended != nullptr); }
  // null counts as not recorded; other stray types on known fields make the
  // entry unreadable.
  bool null() override { return inEntry() ? true : Scalar(); }
  bool boolean(bool v) override {
    if (!inEntry()) return Scalar();
    Expectation e = CurrentFor(Want::Bool);
    if (e.want == Want::Ignore) return true;
    if (e.want != Want::Bool) return WrongType(e.want);
    HeaderSlot().latin1 = v;  // the only flag read
    return true;
  }

 protected:
  bool Scalar() override {
    if (!InEntriesArray()) return CheckOuterValue(false, false);
    StartEntry();
    NoteUnreadable("not an object");
    return FinishEntry();
  }
  bool Open(bool array) override {
    if (inEntry()) return OpenInEntry(array);
    if (InEntriesArray()) {
      StartEntry();
      // An array in the entries' place is read past, as an entry that is not one.
      if (array) NoteUnreadable("not an object");
      m_ctx.push_back(array ? Ctx::Other : Ctx::Entry);
      return true;
    }
    if (!CheckOuterValue(true, array)) return false;
    if (array && AtLogKey("entries")) sawEntries = true;
    return CHarSaxBase::Open(array);
  }
  bool Close() override {
    if (!inEntry()) return CHarSaxBase::Close();
    const Ctx closed = m_ctx.back();
    m_ctx.pop_back();
    if (closed == Ctx::RequestHeader || closed == Ctx::ResponseHeader || closed == Ctx::ResponseTrailer)
      GiveBackLatin1(HeaderOf(closed));
    if (inEntry()) return true;
    return FinishEntry();
  }

 private:
  // The shape above the entries: an object root, an object log, an array of entries.
  bool CheckOuterValue(bool container, bool array) {
    if (m_outer.empty() && (!container || array)) return FailFile("not a HAR file (no log.entries)");
    if (m_outer.size() == 1 && !m_outer[0].array && m_outer[0].key == "log" && (!container || array))
      return FailFile("log is not an object");
    if (AtLogKey("entries") && (!container || !array)) return FailFile("log.entries is not an array");
    return true;
  }

  Expectation Current() const {
    Ctx ctx = m_ctx.back();
    return ctx == Ctx::Other ? Expectation{} : Expect(ctx, m_key);
  }
  // What a value of type given is read as: the fields that take one type
  // skip values of another.
  Expectation CurrentFor(Want given) const {
    Expectation e = Current();
    if (e.want == Want::StringOrSkip) e.want = given == Want::String ? Want::String : Want::Ignore;
    if (e.want == Want::BoolOrSkip) e.want = given == Want::Bool ? Want::Bool : Want::Ignore;
    if (e.want == Want::ArrayOrSkip) e.want = given == Want::Array ? Want::Array : Want::Ignore;
    return e;
  }

  // One note per kind of mending, naming the first field it was in.
  void NoteMended(const char* what) {
    std::vector<std::string>& notes = m_entry.mended;
    const std::string suffix = std::string(": ") + what;
    for (const std::string& note : notes)
      if (note.ends_with(suffix)) return;
    notes.push_back(FieldName() + suffix);
  }

  void StartEntry() {
    ++index;
    m_entry = HarEntry{};
  }

  // The first problem that leaves no exchange to make of the entry; the rest
  // of it is still read, for its URL and to reach the next entry.
  void NoteUnreadable(const std::string& why) {
    if (m_entry.unreadable.empty()) m_entry.unreadable = why;
  }

  bool OpenInEntry(bool array) {
    const Want given = array ? Want::Array : Want::Object;
    Expectation e = CurrentFor(given);
    if (e.want != given) {
      if (e.want != Want::Ignore) WrongType(e.want);
      m_ctx.push_back(Ctx::Other);  // read past
      return true;
    }
    Begin(e.child);
    m_ctx.push_back(e.child);
    return true;
  }

  void Begin(Ctx child) {
    switch (child) {
      case Ctx::Request: m_entry.request.present = true; break;
      case Ctx::Response: m_entry.response.present = true; break;
      case Ctx::RequestHeader: m_entry.request.headers.emplace_back(); break;
      case Ctx::ResponseHeader: m_entry.response.headers.emplace_back(); break;
      case Ctx::ResponseTrailer: m_entry.response.trailers.emplace_back(); break;
      default: break;
    }
  }

  // A number out of a double's range is infinite: the time or size it stands
  // for is not recorded, as for other absurd values.
  bool Number(double v, bool mended) {
    if (!inEntry()) return Scalar();
    Expectation e = CurrentFor(Want::Number);
    if (e.want == Want::Ignore) return true;
    if (e.want != Want::Number) return WrongType(e.want);
    if (mended) NoteMended("a number out of range, taken as not recorded");
    switch (m_ctx.back()) {
      case Ctx::Entry: m_entry.time = RecordedMs(v); return true;
      case Ctx::Timings: TimingSlot() = RecordedMs(v); return true;
      case Ctx::Response:
        if (m_key == "status") return SetStatus(v);
        [[fallthrough]];
      default: SizeSlot() = RecordedSize(v); return true;
    }
  }

  bool SetStatus(double v) {
    // 0 is what browsers record for a request that got no response.
    if (!(v >= 0 && v <= 999) || v != static_cast<double>(static_cast<int64_t>(v)))
      NoteUnreadable("response.status is not a status code");
    else
      m_entry.status = static_cast<int64_t>(v);
    return true;
  }

  std::string& StringSlot() {
    HarEntry& en = m_entry;
    switch (m_ctx.back()) {
      case Ctx::Entry:
        if (m_key == "_user") return en.user.emplace();
        if (m_key == "_program") return en.program.emplace();
        return en.startedDateTime;
      case Ctx::Request:
        if (m_key == "method") return en.method.emplace();
        if (m_key == "url") return en.url.emplace();
        return en.request.httpVersion;
      case Ctx::Response:
        if (m_key == "_error") return en.error;
        return m_key == "statusText" ? en.statusText : en.response.httpVersion;
      case Ctx::RequestHeader:
      case Ctx::ResponseHeader:
      case Ctx::ResponseTrailer:
        return m_key == "name" ? HeaderSlot().name : HeaderSlot().value;
      case Ctx::PostData:
        return m_key == "text" ? en.request.bodyText.emplace() : en.request.bodyEncoding;
      default:
        return m_key == "text" ? en.response.bodyText.emplace() : en.response.bodyEncoding;
    }
  }

  HarHeader& HeaderOf(Ctx ctx) {
    if (ctx == Ctx::ResponseTrailer) return m_entry.response.trailers.back();
    return ctx == Ctx::RequestHeader ? m_entry.request.headers.back() : m_entry.response.headers.back();
  }
  HarHeader& HeaderSlot() { return HeaderOf(m_ctx.back()); }

  int64_t& SizeSlot() {
    HarMessage& m = m_ctx.back() == Ctx::Request ? m_entry.request : m_entry.response;
    if (m_key == "headersSize") return m.headersSize;
    return m_key == "bodySize" ? m.bodySize : m.contentSize;
  }

  double& TimingSlot() {
    HarTimings& t = m_entry.timings;
    if (m_key == "blocked") return t.blocked;
    if (m_key == "dns") return t.dns;
    if (m_key == "connect") return t.connect;
    if (m_key == "send") return t.send;
    if (m_key == "wait") return t.wait;
    return t.receive;
  }

  std::string FieldName() const {
    auto headerName = [&](const char* list, std::size_t n) {
      return std::string(list) + "[" + std::to_string(n) + "]";
    };
    std::string base;
    switch (m_ctx.back()) {
      case Ctx::Request: base = "request"; break;
      case Ctx::Response: base = "response"; break;
      case Ctx::RequestHeaders: return headerName("request.headers", m_entry.request.headers.size() + 1);
      case Ctx::ResponseHeaders: return headerName("response.headers", m_entry.response.headers.size() + 1);
      case Ctx::ResponseTrailers: return headerName("response._trailers", m_entry.response.trailers.size() + 1);
      case Ctx::RequestHeader: base = headerName("request.headers", m_entry.request.headers.size()); break;
      case Ctx::ResponseHeader: base = headerName("response.headers", m_entry.response.headers.size()); break;
      case Ctx::ResponseTrailer: base = headerName("response._trailers", m_entry.response.trailers.size()); break;
      case Ctx::PostData: base = "request.postData"; break;
      case Ctx::Content: base = "response.content"; break;
      case Ctx::Timings: base = "timings"; break;
      default: break;
    }
    return base.empty() ? m_key : base + "." + m_key;
  }

  // The value is read past.
  bool WrongType(Want want) {
    NoteUnreadable(FieldName() + " is not " + WantName(want));
    return true;
  }

  // What the replay cannot do without.
  const char* MissingField() const {
    const HarEntry& en = m_entry;
    if (!en.request.present) return "request";
    if (!en.response.present) return "response";
    if (!en.method) return "request.method";
    if (!en.url) return "request.url";
    if (!en.status) return "response.status";
    return nullptr;
  }

  bool FinishEntry() {
    if (const char* missing = MissingField()) NoteUnreadable(std::string(missing) + " is missing");
    if (!m_sink(std::move(m_entry), index)) {
      sinkStopped = true;
      return false;
    }
    return true;
  }
  bool FailFile(const std::string& what) {
    error = what;
    return false;
  }

  const HarEntrySink& m_sink;
  std::vector<Ctx> m_ctx;
  std::string m_key;
  HarEntry m_entry;
};

// Reads one JSON document from source into handler. Returns false when the
// handler stops it or the document is not JSON (then parse_error was called).
class CJsonReader {
 public:
  CJsonReader(CJsonTokenizer& source, CHarSaxBase& handler) : m_source(source), m_handler(handler) {}

  bool Read() {
    if (!Value(m_source.Next(), 0)) return false;
    JsonToken t = m_source.Next();
    return t == JsonToken::End || Unexpected(t, "data after the end of the document");
  }

 private:
  // Deeper than any HAR: a hostile file must not exhaust the stack.
  static constexpr int kMaxDepth = 512;

  bool Value(JsonToken t, int depth) {
    switch (t) {
      case JsonToken::BeginObject: return depth < kMaxDepth ? Object(depth + 1) : Syntax("nested too deeply");
      case JsonToken::BeginArray: return depth < kMaxDepth ? Array(depth + 1) : Syntax("nested too deeply");
      case JsonToken::String: return m_handler.string(m_source.Text(), m_source.Mended());
      case JsonToken::Number: return m_handler.number(m_source.Number(), m_source.Mended());
      case JsonToken::True: return m_handler.boolean(true);
      case JsonToken::False: return m_handler.boolean(false);
      case JsonToken::Null: return m_handler.null();
      default: return Unexpected(t, "a value");
    }
  }

  bool Object(int depth) {
    if (!m_handler.start_object()) return false;
    JsonToken t = m_source.Next();
    if (t == JsonToken::EndObject) return m_handler.end_object();
    while (true) {
      if (t != JsonToken::String) return Unexpected(t, "a key");
      if (!m_handler.key(m_source.Text())) return false;
      if ((t = m_source.Next()) != JsonToken::Colon) return Unexpected(t, "':'");
      if (!Value(m_source.Next(), depth)) return false;
      t = m_source.Next();
      if (t == JsonToken::EndObject) return m_handler.end_object();
      if (t != JsonToken::Comma) return Unexpected(t, "',' or '}'");
      t = m_source.Next();
    }
  }

  bool Array(int depth) {
    if (!m_handler.start_array()) return false;
    JsonToken t = m_source.Next();
    if (t == JsonToken::EndArray) return m_handler.end_array();
    while (true) {
      if (!Value(t, depth)) return false;
      t = m_source.Next();
      if (t == JsonToken::EndArray) return m_handler.end_array();
      if (t != JsonToken::Comma) return Unexpected(t, "',' or ']'");
      t = m_source.Next();
    }
  }

  bool Unexpected(JsonToken t, const char* wanted) {
    if (t == JsonToken::Error) return Syntax(m_source.Error());
    if (t == JsonToken::End) return Syntax(std::string("the file ends where ") + wanted + " should be");
    return Syntax(std::string("expected ") + wanted + " at byte " + std::to_string(m_source.Offset()));
  }

  bool Syntax(const std::string& what) {
    m_handler.parse_error(what);
    return false;
  }

  CJsonTokenizer& m_source;
  CHarSaxBase& m_handler;
};

}  // namespace

bool ReadHarEntries(std::istream& in, const std::string& name, const HarEntrySink& sink,
                    std::string& error) {
  CJsonTokenizer source(in);
  CEntriesHandler handler(sink);
  bool ok = CJsonReader(source, handler).Read();
  if (ok) {
    if (handler.sawEntries) return true;
    error = name + ": no log.entries";
    return false;
  }
  if (handler.sinkStopped) return true;
  error = name + ": " + (handler.error.empty() ? std::string("cannot be read") : handler.error);
  return false;
}

std::string FindHarCreatorName(std::istream& in) {
  CJsonTokenizer source(in);
  CCreatorHandler handler;
  CJsonReader(source, handler).Read();
  return handler.name;
}

}  // namespace tapline
