// Shared by the HAR replay tests: small HAR files written on the fly, a replay
// whose events are copied (with their extension) as the host would see them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "capture/CaptureEvent.h"

namespace hartest {

using Json = nlohmann::json;

struct Event {
  uint32_t id = 0;
  int32_t kind = 0;
  std::string user, program, urlOrStatus, data;
  int32_t headerSize = 0, contentSize = 0;
  bool extended = false;  // an extension was published for the record
  std::string wholeText, wholeUrl;
  int64_t exHeaderSize = 0, exContentSize = 0, elapsedMs = -1;
  uint32_t flags = 0;
  std::string trailers;  // the extension's trailer fields
};

// The sizes a direction showed last: in the record and in the extension.
struct ShownSizes {
  int32_t header = 0, content = 0;
  int64_t exHeader = 0, exContent = 0;
};

// What one capture id received, with the sizes checked as they grew.
struct Exchange {
  std::string user, program, url, requestHeader, requestBody, status, responseHeader, responseBody;
  std::string wholeUrl, wholeStatus, wholeRequestHeader, wholeResponseHeader;
  bool failed = false;
  std::string failReason;  // the failure's extension text
  bool ended = false;  // an event said the exchange is complete
  std::string trailers;  // carried by the event that ended it
  std::vector<int32_t> kinds;
  std::vector<int64_t> elapsed;  // per event, in order
  ShownSizes request, response;
};

Event Copy(const CAPTURE_EVENT& e);

struct Replay {
  bool ok = false;
  std::string error;
  std::vector<Event> events;
  std::vector<std::string> warnings;

  std::map<uint32_t, Exchange> Exchanges() const;
};

Replay RunReplay(const std::string& path, bool recorded = false, int32_t result = 1);
std::string WriteTemp(const std::string& name, const std::string& text);

Json Har(Json entries, std::string creator = "Tester");
Json Entry(std::string url, int status = 200);
Json& Header(Json& message, std::string name, std::string value);

std::string Dechunk(std::string_view wire);
std::string Gunzip(std::string_view in);

}  // namespace hartest
