// Replays a HAR file as capture events: one exchange per entry, in file order,
// as fast as possible or at the pace the file records.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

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
  // error set ("FILE: entry N: what is wrong") on a malformed file or entry; the
  // valid entries before it have been delivered.
  bool Run(const std::atomic<bool>& stop, std::string& error);

 private:
  bool Deliver(const HarExchange& x, uint32_t id, CHarPacer& pacer);
  bool Emit();
  bool EmitBlocks(const std::string& body, int32_t kind, double from, double to, CHarPacer& pacer);

  std::string m_path;
  bool m_recordedPace;
  EmitEvent m_emit;
  std::unique_ptr<CAPTURE_EVENT> m_event;  // one record, reused for every event
  bool m_hostGone = false;
};

}  // namespace tapline
