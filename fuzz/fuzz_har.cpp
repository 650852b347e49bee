// The input as a HAR file through the streaming reader (its own tokenizer,
// built here with a tiny read slice so tokens cross slice boundaries), and
// every entry it hands out through the wire-form rebuild.
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>

#include "tapline/HarReader.h"
#include "tapline/HarWireForm.h"

using namespace tapline;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// CR LF only as line ends and no NUL: one message, however hostile the fields.
void CheckOneMessage(std::string_view header) {
  Check(EndsWith(header, "\r\n\r\n"));
  header.remove_suffix(2);
  while (!header.empty()) {
    std::size_t end = header.find("\r\n");
    Check(end != std::string_view::npos && end > 0);
    std::string_view line = header.substr(0, end);
    Check(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos);
    header.remove_prefix(end + 2);
  }
}

bool Recorded(double ms) { return ms == -1 || (ms >= 0 && ms <= 7 * 24 * 3600e3); }

void CheckRead(const HarEntry& entry) {
  Check(entry.request.present && entry.response.present && entry.method && entry.url && entry.status);
  Check(*entry.status >= 0 && *entry.status <= 999);
  const HarTimings& t = entry.timings;
  for (double ms : {entry.time, t.blocked, t.dns, t.connect, t.send, t.wait, t.receive}) Check(Recorded(ms));
  for (const HarMessage* m : {&entry.request, &entry.response})
    Check(m->headersSize >= -1 && m->bodySize >= -1 && m->contentSize >= -1);
}

void Rebuild(CHarWireForm& wire, HarEntry&& entry, std::string_view creator) {
  HarExchange x;
  std::string error;
  // An entry the reader could not make whole is handed on only to be skipped with a warning.
  if (!entry.unreadable.empty()) {
    Check(wire.Build(std::move(entry), creator, x, error) == HarBuild::Skipped && !error.empty());
    return;
  }
  CheckRead(entry);
  int64_t status = *entry.status;
  HarBuild built = wire.Build(std::move(entry), creator, x, error);
  if (built != HarBuild::Built) {
    Check(!error.empty());
    return;
  }
  CheckOneMessage(x.requestHeader);
  Check(x.url.find_first_of(std::string_view(" \r\n\0", 4)) == std::string::npos);
  Check(x.responded == (status != 0));
  Check(x.status.compare(0, std::to_string(status).size(), std::to_string(status)) == 0);
  Check(x.status.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
  if (x.responded) CheckOneMessage(x.responseHeader);
  else Check(x.responseHeader.empty() && x.responseBody.empty());
  for (const HarSizes& sizes : {x.requestSizes, x.responseSizes}) Check(sizes.header >= 0 && sizes.content >= 0);
  const HarSchedule& s = x.schedule;
  Check(s.requestDataAt >= 0 && s.responseHeaderAt >= s.requestDataAt && s.responseEndAt >= s.responseHeaderAt);
  Check(s.responseEndAt <= 7 * 7 * 24 * 3600e3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::istringstream creatorIn(text);
  std::string creator = FindHarCreatorName(creatorIn);
  Check(creator.size() <= size);

  static CHarWireForm wire;  // reused across entries and inputs, as the replay does
  std::istringstream in(text);
  std::size_t expected = 1;
  std::string error;
  bool ok = ReadHarEntries(
      in, "fuzz.har",
      [&](HarEntry&& entry, std::size_t index) {
        Check(index == expected++);
        Rebuild(wire, std::move(entry), creator);
        return true;
      },
      error);
  if (!ok) Check(error.rfind("fuzz.har: ", 0) == 0);
  return 0;
}
