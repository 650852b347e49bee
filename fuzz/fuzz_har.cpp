// The input as a HAR file through the streaming reader (its own tokenizer,
// built here with a tiny read slice so tokens cross slice boundaries), and
// every entry it hands out through the wire-form rebuild.
#include <cstdint>
#include <cstdlib>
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

void Rebuild(CHarWireForm& wire, HarEntry&& entry, std::string_view creator) {
  Check(entry.request.present && entry.response.present && entry.method && entry.url && entry.status);
  std::string method = *entry.method;
  int64_t status = *entry.status;
  Check(status >= 0 && status <= 999);
  HarExchange x;
  std::string error;
  if (!wire.Build(std::move(entry), creator, x, error)) {
    Check(!error.empty());
    return;
  }
  Check(x.requestHeader.compare(0, method.size() + 1, method + " ") == 0);
  Check(EndsWith(x.requestHeader, "\r\n\r\n"));
  Check(x.responded == (status != 0));
  Check(x.status.compare(0, std::to_string(status).size() + 1, std::to_string(status) + " ") == 0);
  if (x.responded) Check(EndsWith(x.responseHeader, "\r\n\r\n"));
  else Check(x.responseHeader.empty() && x.responseBody.empty());
  const HarSchedule& s = x.schedule;
  Check(s.requestDataAt >= 0 && s.responseHeaderAt >= s.requestDataAt && s.responseEndAt >= s.responseHeaderAt);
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
