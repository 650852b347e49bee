// The passive capture's HTTP/2 decoding fed both directions of a made-up
// connection. The input is a run of records: a control byte (bit 0 the
// direction; bits 1-2: bytes, a gap, a close; bit 3 on the first record: the
// capture joined mid-connection) and a length byte, then that many bytes.
// Checks that every exchange opens before anything else of its id, that
// nothing comes after its end or failure, and that a header text is whole
// lines ending with a blank one.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "capture/CaptureEvent.h"
#include "tapline/EventExtension.h"
#include "tapline/Http2StreamPair.h"

using tapline::CHttp2StreamPair;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

enum class State { Open, Done };

void CheckHeaderText(std::string_view text) {
  Check(text.size() >= 4 && text.substr(text.size() - 4) == "\r\n\r\n");
  // Every line break is a CRLF: no field put a line of its own into the text.
  for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1))
    Check(at > 0 && text[at - 1] == '\r');
  Check(text.find(std::string_view("\0", 1)) == std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::map<uint32_t, State> exchanges;
  tapline::EmitEvent emit = [&exchanges](const CAPTURE_EVENT& e) {
    const CAPTURE_EVENT_EX* ex = tapline::CurrentEventEx(&e);
    Check(ex != nullptr);
    auto it = exchanges.find(e.nCaptureId);
    if (e.nKind == CE_REQUEST_HEADER) {
      Check(it == exchanges.end());
      CheckHeaderText(wirelens::EventHeaderText(e, ex));
      exchanges[e.nCaptureId] = State::Open;
      return 1;
    }
    Check(it != exchanges.end() && it->second == State::Open);
    if (e.nKind == CE_RESPONSE_HEADER) CheckHeaderText(wirelens::EventHeaderText(e, ex));
    if (e.nKind == CE_FAILED || (ex->nFlags & CAPTURE_EX_EXCHANGE_END)) it->second = State::Done;
    return 1;
  };
  std::atomic<uint32_t> nextId{1};
  tapline::CClientIdentity who{"user", "program"};
  const bool midStream = size > 0 && (data[0] & 8);
  CHttp2StreamPair pair(emit, nextId, [&who]() -> const tapline::CClientIdentity& { return who; }, "192.0.2.1",
                        midStream);
  std::size_t at = 0;
  while (at + 2 <= size) {
    const uint8_t control = data[at];
    const std::size_t n = std::min<std::size_t>(data[at + 1], size - at - 2);
    const auto dir = (control & 1) ? CHttp2StreamPair::Dir::Server : CHttp2StreamPair::Dir::Client;
    // Its own allocation, so a read past the bytes given is caught.
    std::string bytes(reinterpret_cast<const char*>(data + at + 2), n);
    at += 2 + n;
    switch ((control >> 1) & 3) {
      case 1: pair.Gap(dir); break;
      case 2: pair.Close(dir); break;
      default: pair.Feed(dir, bytes); break;
    }
  }
  pair.Abort("the capture ended");
  for (const auto& [id, state] : exchanges) Check(state == State::Done);
  return 0;
}
