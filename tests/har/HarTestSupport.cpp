/*
 * Runs a HAR replay and turns what it delivers into plain values that tests can compare. RunReplay
 * copies each capture event, together with its published extension, inside the callback, and
 * collects warnings through a sink. Replay::Exchanges then walks those copies in order and groups
 * them by capture id. While grouping it checks several rules: each extension agrees with its
 * record, nothing follows an exchange's end, elapsed times never fall, and sizes hold or grow
 * within each direction. The rest builds HAR JSON, writes it to a temp file and decodes chunked or
 * gzip bodies for assertions.
 */
#include "HarTestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "tapline/EventExtension.h"
#include "tapline/HarReplay.h"

namespace hartest {

namespace fs = std::filesystem;

// Header events take their header text as data; every other kind takes its raw block. The whole
// texts, exact sizes, elapsed time, flags and trailers come only from the extension.
Event Copy(const CAPTURE_EVENT& e) {
  bool header = e.nKind == CE_REQUEST_HEADER || e.nKind == CE_RESPONSE_HEADER;
  Event out;
  out.id = e.nCaptureId;
  out.kind = e.nKind;
  out.user = wirelens::EventUser(e);
  out.program = wirelens::EventProgram(e);
  out.urlOrStatus = wirelens::EventUrlOrStatus(e);
  out.data = header ? wirelens::EventHeaderText(e) : wirelens::EventBlock(e);
  out.headerSize = e.nHeaderSize;
  out.contentSize = e.nContentSize;
  // With no extension for this record, extended stays false and elapsedMs stays at -1, so
  // CheckExtension later fails on this event.
  if (const CAPTURE_EVENT_EX* ex = tapline::CurrentEventEx(&e)) {
    out.extended = true;
    out.wholeText = std::string(wirelens::EventHeaderText(e, ex));
    out.wholeUrl = std::string(wirelens::EventUrlOrStatus(e, ex));
    // A null pointer in the extension means the text is absent, so whatever the helper returned
    // for it is dropped rather than compared.
    if (!ex->pText) out.wholeText.clear();
    if (!ex->pUrl) out.wholeUrl.clear();
    out.exHeaderSize = ex->nHeaderSize;
    out.exContentSize = ex->nContentSize;
    out.elapsedMs = ex->nElapsedMs;
    out.flags = ex->nFlags;
    out.trailers = std::string(wirelens::EventTrailers(e, ex));
  }
  return out;
}

namespace {

// Record sizes are 32-bit while extension sizes are 64-bit, so the record must show the clamped
// value: 5000000000 becomes INT32_MAX and -1 becomes 0.
int32_t ClampToRecord(int64_t n) { return static_cast<int32_t>(std::clamp<int64_t>(n, 0, INT32_MAX)); }

// What holds for every event: an extension that agrees with the record, the
// whole texts on header events only.
void CheckExtension(const Event& e) {
  ASSERT_TRUE(e.extended) << "kind " << e.kind;
  // A failed event only has to carry an extension; its sizes and texts are not compared.
  if (e.kind == CE_FAILED) return;
  EXPECT_EQ(e.headerSize, ClampToRecord(e.exHeaderSize));
  EXPECT_EQ(e.contentSize, ClampToRecord(e.exContentSize));
  EXPECT_GE(e.elapsedMs, 0);
  if (e.kind == CE_REQUEST_DATA || e.kind == CE_RESPONSE_DATA) {
    EXPECT_EQ(e.wholeText, "");
    EXPECT_EQ(e.wholeUrl, "");
    return;
  }
  // The record's url field must equal the whole url cut to CAPTURE_URL_SIZE - 1 bytes.
  EXPECT_EQ(e.urlOrStatus, e.wholeUrl.substr(0, CAPTURE_URL_SIZE - 1));
  // A whole text shorter than the record buffer must appear there unchanged. A longer one is cut,
  // and then the record text, minus its last two bytes, must start the whole text; rfind with
  // position 0 is a starts-with test.
  if (e.wholeText.size() < CAPTURE_DATA_SIZE) {
    EXPECT_EQ(e.data, e.wholeText);
  } else {
    ASSERT_GE(e.data.size(), 2u);
    EXPECT_EQ(e.wholeText.rfind(e.data.substr(0, e.data.size() - 2), 0), 0u);
  }
}

// Within a direction the header size holds and the content size only grows.
void Track(ShownSizes& shown, const Event& e, bool first) {
  // The first event of a direction sets the baseline. Later events must keep the extension header
  // size, and their content size may only grow: 10 then 25 passes, 25 then 10 fails.
  if (!first) {
    EXPECT_EQ(e.exHeaderSize, shown.exHeader);
    EXPECT_GE(e.exContentSize, shown.exContent);
  }
  shown.header = e.headerSize, shown.content = e.contentSize;
  shown.exHeader = e.exHeaderSize, shown.exContent = e.exContentSize;
}

}  // namespace

std::map<uint32_t, Exchange> Replay::Exchanges() const {
  std::map<uint32_t, Exchange> out;
  for (const Event& e : events) {
    CheckExtension(e);
    // operator[] creates an empty exchange the first time an id appears.
    Exchange& x = out[e.id];
    EXPECT_FALSE(x.ended) << "an event after the exchange's end";
    // Because of the check just above, only the last event may carry the end flag, and the
    // trailers are taken from that event alone.
    x.ended = (e.flags & CAPTURE_EX_EXCHANGE_END) != 0;
    if (x.ended) x.trailers = e.trailers;
    if (!x.elapsed.empty()) {
      EXPECT_GE(e.elapsedMs, x.elapsed.back());
    }
    x.kinds.push_back(e.kind);
    x.elapsed.push_back(e.elapsedMs);
    switch (e.kind) {
      case CE_REQUEST_HEADER:
        // A second request header event for the same id would overwrite these fields rather than
        // add to them.
        x.user = e.user, x.program = e.program, x.url = e.urlOrStatus, x.requestHeader = e.data;
        x.wholeUrl = e.wholeUrl, x.wholeRequestHeader = e.wholeText;
        Track(x.request, e, true);
        break;
      case CE_REQUEST_DATA:
        x.requestBody += e.data;
        Track(x.request, e, false);
        break;
      case CE_RESPONSE_HEADER:
        x.status = e.urlOrStatus, x.responseHeader = e.data;
        x.wholeStatus = e.wholeUrl, x.wholeResponseHeader = e.wholeText;
        Track(x.response, e, true);
        break;
      case CE_RESPONSE_DATA:
        x.responseBody += e.data;
        // Each response data event may carry at most CAPTURE_DATA_SIZE bytes, so longer bodies
        // must arrive split across events.
        EXPECT_LE(e.data.size(), std::size_t{CAPTURE_DATA_SIZE});
        Track(x.response, e, false);
        break;
      case CE_FAILED:
        x.failed = true;
        x.failReason = e.wholeText;
        break;
    }
  }
  return out;
}

// stop is never set here, so Run continues until the file is done or fails. Every event gets the
// same callback result, 1 unless the caller passes another.
Replay RunReplay(const std::string& path, bool recorded, int32_t result) {
  Replay r;
  std::atomic<bool> stop{false};
  tapline::CHarReplay replay(path, recorded, [&](const CAPTURE_EVENT& e) {
    r.events.push_back(Copy(e));
    return result;
  });
  // Warnings come from the reading thread; Run has joined it before they are read.
  replay.SetWarningSink([&](const std::string& warning) { r.warnings.push_back(warning); });
  r.ok = replay.Run(stop, r.error);
  return r;
}

std::string WriteTemp(const std::string& name, const std::string& text) {
  // The process id in the name keeps parallel test processes apart; the same name within one
  // process overwrites the earlier file.
  fs::path p = fs::temp_directory_path() / ("har_replay_test_" + std::to_string(::getpid()) + "_" + name);
  std::ofstream(p, std::ios::binary) << text;
  return p.string();
}

Json Har(Json entries, std::string creator) {
  return {{"log", {{"version", "1.2"}, {"creator", {{"name", creator}, {"version", "1"}}}, {"entries", entries}}}};
}

// A minimal GET entry with a single Host header, no response headers and empty content, for tests
// to adjust.
Json Entry(std::string url, int status) {
  return {{"startedDateTime", "2020-01-01T00:00:00.000Z"},
          {"time", 5},
          {"request", {{"method", "GET"}, {"url", url}, {"httpVersion", "HTTP/1.1"},
                       {"headers", Json::array({{{"name", "Host"}, {"value", "example.com"}}})}}},
          {"response", {{"status", status}, {"statusText", "OK"}, {"httpVersion", "HTTP/1.1"},
                        {"headers", Json::array()}, {"content", {{"size", 0}, {"mimeType", "text/plain"}}}}},
          {"timings", {{"send", 1}, {"wait", 2}, {"receive", 2}}}};
}

Json& Header(Json& message, std::string name, std::string value) {
  message["headers"].push_back({{"name", name}, {"value", value}});
  return message;
}

// Reads hexadecimal size lines until one reads 0, after which only a final CR LF may remain, so
// trailers count as a failure. For example, "3\r\nabc\r\n0\r\n\r\n" gives "abc". A missing CR LF
// records a failure and returns what was decoded so far.
std::string Dechunk(std::string_view wire) {
  std::string out;
  while (true) {
    std::size_t eol = wire.find("\r\n");
    if (eol == std::string_view::npos) ADD_FAILURE() << "size line without CR LF";
    if (eol == std::string_view::npos) return out;
    std::size_t n = std::stoul(std::string(wire.substr(0, eol)), nullptr, 16);
    wire.remove_prefix(eol + 2);
    if (n == 0) {
      EXPECT_EQ(wire, "\r\n");
      return out;
    }
    out.append(wire.substr(0, n));
    EXPECT_EQ(wire.substr(n, 2), "\r\n");
    wire.remove_prefix(n + 2);
  }
}

std::string Gunzip(std::string_view in) {
  z_stream s{};
  // A window value of 15 + 16 makes zlib expect a gzip wrapper rather than a raw zlib stream.
  EXPECT_EQ(inflateInit2(&s, 15 + 16), Z_OK);
  std::string out(in.size() * 8 + 1024, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  s.avail_in = static_cast<uInt>(in.size());
  int rc;
  do {
    // The output starts at eight times the input plus 1024 bytes and doubles only when it is
    // exactly full. The loop stops at the first return code other than Z_OK, which must be
    // Z_STREAM_END with all input consumed.
    if (s.total_out == out.size()) out.resize(out.size() * 2);
    s.next_out = reinterpret_cast<Bytef*>(out.data() + s.total_out);
    s.avail_out = static_cast<uInt>(out.size() - s.total_out);
    rc = inflate(&s, Z_NO_FLUSH);
  } while (rc == Z_OK);
  EXPECT_EQ(rc, Z_STREAM_END);
  EXPECT_EQ(s.avail_in, 0u);
  out.resize(s.total_out);
  inflateEnd(&s);
  return out;
}

}  // namespace hartest
