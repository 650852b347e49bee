// Rebuilds a recorded HAR entry into the bytes a proxy would have seen: the
// header texts and the bodies in the wire form their headers describe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tapline/HarEntry.h"

namespace tapline {

// Milliseconds after the entry's start at which its events are due (recorded pace).
struct HarSchedule {
  double startedMs = -1;        // startedDateTime as Unix time in ms; negative when unknown
  double requestDataAt = 0;
  double responseHeaderAt = 0;
  double responseEndAt = 0;     // the response blocks are spread up to here
};

// The sizes one direction shows: the recorded ones where the HAR has them,
// else those of the rebuilt text. They need not match the rebuilt bytes.
struct HarSizes {
  int64_t header = 0;
  int64_t content = 0;
};

struct HarExchange {
  std::string user;
  std::string program;
  std::string url;              // the recorded URL without its scheme, controls and spaces percent-encoded
  std::string requestHeader;    // start line, header lines, empty line; each ends CR LF
  std::string requestBody;      // wire form
  HarSizes requestSizes;
  bool responded = true;        // false: status 0 was recorded (no response)
  std::string status;           // "200 OK"
  std::string responseHeader;
  std::string responseBody;     // wire form
  std::string trailers;         // the response's trailer fields, "name: value" CR LF each
  HarSizes responseSizes;
  std::string failReason;       // recorded why the exchange failed; empty: it did not
  HarSchedule schedule;
};

enum class HarBuild {
  Built,
  Skipped,  // the entry is unreadable (HarEntry::unreadable), or cannot be told
            // as HTTP/1 (its method is not a token)
  Failed,   // a body could not be put in its wire form
};

// Keeps the gzip encoder's state between entries: its set-up is costly.
class CHarWireForm {
 public:
  CHarWireForm();
  ~CHarWireForm();
  CHarWireForm(const CHarWireForm&) = delete;
  CHarWireForm& operator=(const CHarWireForm&) = delete;

  // The entry's bodies and notes are moved out; its URL stays (a skipped one
  // may have none). error says why an entry was skipped (what made it
  // unreadable, "request.method is not a token") or failed
  // ("request.postData.text cannot be rebuilt"), or, for one built, what was
  // mended in it (what the reader mended; a body that is not valid base64 is
  // left out), else it is empty. URLs have their control bytes and spaces
  // percent-encoded; header lines with a name that is not a token are left
  // out; CR, LF and NUL in header values and the reason become spaces. An
  // entry either side of which records HTTP/2 ("h2", "HTTP/2", "HTTP/2.0")
  // gets HTTP/2 start lines ("GET /p HTTP/2", "HTTP/2 200": no reason
  // phrase, also in the status), any other HTTP/1.x ones.
  HarBuild Build(HarEntry&& entry, std::string_view creatorName, HarExchange& out, std::string& error);

 private:
  bool BuildRequest(HarEntry& entry, bool http2, HarExchange& out, std::string& error);
  bool BuildResponse(HarEntry& entry, bool http2, HarExchange& out, std::string& error);
  enum class HarBody { Built, NotBase64, Failed };
  // textBytes: the body's size before any coding; -1 when the entry records no text.
  HarBody BuildBody(HarMessage& message, std::string& out, int64_t& textBytes);
  bool Frame(const HarMessage& message, std::string bytes, std::string& out);
  // BuildBody for the body named field, noting one left out; false with error set when it failed.
  bool BuildBodyOf(HarMessage& message, const char* field, std::string& out, int64_t& textBytes, std::string& error);
  struct Gzip;
  std::unique_ptr<Gzip> m_gzip;
  std::vector<std::string> m_notes;  // what was mended in the entry being built
};

// Pieces, exposed for tests.
bool DecodeBase64(std::string_view text, std::string& out);
std::string ChunkFrame(std::string_view body);
// A recorded URL for a warning: cut when long, every byte that is not
// printable ASCII percent-encoded so the file cannot drive a terminal.
std::string UrlForMessage(std::string_view url);
// "http://host/p?q" -> "host/p?q"
std::string_view UrlWithoutScheme(std::string_view url);
// The URL an item shows: HTTPS keeps its scheme, as the proxy's intercepted
// exchanges do; every other URL goes without one.
std::string ItemUrl(std::string_view url);
// "/p?q" from an absolute URL (no fragment); "/" when the URL has no path.
std::string OriginForm(std::string_view url);
// Unix time in ms of an ISO 8601 date-time with an offset or "Z"; negative when malformed.
double ParseHarTime(std::string_view text);

}  // namespace tapline
