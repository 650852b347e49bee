// Replays a HAR file as capture events: one exchange per entry, in file order,
// as fast as possible or at the pace the file records.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "tapline/EventEmitter.h"
#include "tapline/HarWireForm.h"

namespace tapline {

class CExchangeEmitter;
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
  // A body's blocks, paced over [from, to], each carrying its recorded time.
  // ends: the last block ends the exchange.
  bool EmitBody(CExchangeEmitter& out, std::string_view body, int32_t kind, double from, double to,
                CHarPacer& pacer, bool ends);
  // Each returns false when stopped or the host is gone.
  // Waits for atMs of the entry, which the next events then carry.
  static bool WaitUntil(CExchangeEmitter& out, CHarPacer& pacer, double atMs);

  std::string m_path;
  bool m_recordedPace;
  EmitEvent m_emit;
  std::function<void(const std::string&)> m_warn;
};

}  // namespace tapline
