// One HAR entry as recorded: only the fields the replay needs, with the
// recorded texts moved out of the parser (bodies are never copied here).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tapline {

// A header object marked "_latin1": true (our writer's mark for bytes that
// are not UTF-8) has its name and value given back as one byte per code point.
struct HarHeader {
  std::string name;
  std::string value;
  bool latin1 = false;
};

// Sizes in bytes; -1 when not recorded, or recorded as something that is not a size.
struct HarMessage {
  bool present = false;  // the "request" or "response" object was there
  std::string httpVersion;
  std::vector<HarHeader> headers;
  std::optional<std::string> bodyText;  // postData.text or content.text
  std::string bodyEncoding;              // "base64" or empty
  int64_t headersSize = -1;
  int64_t bodySize = -1;
  int64_t contentSize = -1;              // response.content.size
  std::vector<HarHeader> trailers;       // response._trailers: fields sent after the body
};

// Times in milliseconds; -1 when not recorded, or recorded as something no
// browser measures (negative, or longer than a week).
struct HarTimings {
  double blocked = -1, dns = -1, connect = -1, send = -1, wait = -1, receive = -1;
};

struct HarEntry {
  std::string startedDateTime;
  double time = -1;
  std::optional<std::string> user;
  std::optional<std::string> program;
  std::optional<std::string> method;
  std::optional<std::string> url;
  HarMessage request;
  HarMessage response;
  std::optional<int64_t> status;
  std::string statusText;
  std::string error;  // response._error when a string: why the exchange failed
  HarTimings timings;
  // What was mended while reading, so that one odd value need not drop the
  // entry ("request.url: a lone surrogate read as U+FFFD"); for a warning.
  std::vector<std::string> mended;
  // Why no exchange can be made of the entry ("request.url is missing", "not
  // an object"): the first such problem; empty when there is none. Such an
  // entry is skipped with a warning, and the file read on.
  std::string unreadable;
};

}  // namespace tapline
