// Replays a HAR file as capture events: one exchange per entry, in file order,
// as fast as possible or at the pace the file records.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tapline/EventEmitter.h"
#include "tapline/HarWireForm.h"

namespace tapline {

class CHarPacer;

class CHarReplay {
 public:
  CHarReplay(std::string path, bool recordedPace, EmitEvent emit);
  ~CHarReplay();

  // Runs on a library thread until every entry is delivered, stop becomes true,
  // the host is gone (the callback returned 0), or an error. Returns false with
  // error set ("FILE: what is wrong", "FILE: entry N: not valid JSON: ...") on
  // a file that is not JSON, is cut short or is not a HAR; the entries before
  // the fault have been delivered. An entry no exchange can be made of is
  // skipped with a warning.
  bool Run(const std::atomic<bool>& stop, std::string& error);

  // Where a skipped or mended entry is told ("FILE: entry N (URL): why; entry
  // skipped", "FILE: entry N (URL): what was mended"; without " (URL)" when
  // none was read); standard error unless set. Called on the replay's reading
  // thread, before Run returns.
  void SetWarningSink(std::function<void(const std::string&)> warn) { m_warn = std::move(warn); }

 private:
  bool Deliver(const HarExchange& x, uint32_t id, CHarPacer& pacer);
  // Every event goes with its extension: the whole texts, the 64-bit sizes and
  // the recorded ms since the entry began.
  // flags: CAPTURE_EX_EXCHANGE_END on an entry's last event.
  bool Emit(std::string_view text, std::string_view url, const HarSizes& sizes, int64_t content, double atMs,
            uint32_t flags = 0);
  bool EmitHeader(int32_t kind, std::string_view header, std::string_view urlOrStatus, const HarSizes& sizes,
                  std::size_t bodyBytes, double atMs);
  // ends: the last response block ends the exchange.
  bool EmitBlocks(std::string_view body, int32_t kind, const HarSizes& sizes, double from, double to,
                  CHarPacer& pacer, bool ends = true);
  // The failure that ends an entry, with its recorded reason (may be empty).
  bool EmitFailed(std::string_view reason, double atMs);

  std::string m_path;
  bool m_recordedPace;
  EmitEvent m_emit;
  std::function<void(const std::string&)> m_warn;
  std::unique_ptr<CAPTURE_EVENT> m_event;  // one record, reused for every event
  bool m_hostGone = false;
};

}  // namespace tapline
