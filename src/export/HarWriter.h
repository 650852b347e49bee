// The traffic log as a HAR 1.2 file, streamed item by item: memory holds one
// entry's text (and one decoded body up to a bound), never the whole file.
//
// content.text and postData.text hold the decoded content (no chunk framing,
// gzip/deflate/br undone) while the headers still say how it was sent, which
// is what the replay rebuilds its wire form from. Content that is not valid
// UTF-8 or not of a text type goes as base64 ("encoding": "base64"; on
// postData too, which HAR 1.2 lacks and our reader takes). Sizes are the
// item's shown sizes; the whole time is "wait", so a replay ends each entry
// when the item ended. _user and _program carry the client's user and program,
// response._error why a failed item failed, response._trailers the trailer
// fields sent after the body. HTTP/2 goes as "httpVersion": "HTTP/2.0". A body the content store could not
// keep all of goes as far as it was kept, marked "_truncated": true with a
// comment saying so, on response.content or request.postData. A header whose
// bytes are not UTF-8 goes one code point per byte (\u0080 to \u00ff) and
// marked "_latin1": true, so the replay gives back the bytes as captured.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "capture/CHTTPItem.h"
#include "capture/CTrafficLog.h"
#include "http/Sink.h"

namespace wirelens {

// Item ticks are a 32-bit monotonic millisecond count: one pair of (wall
// time, tick) taken when saving dates every item that is less than 49 days old.
struct HarClock {
  int64_t wallMsNow = 0;  // Unix time in ms
  uint32_t tickNow = 0;
  static HarClock Now();
  int64_t WallMsOf(uint32_t tick) const { return wallMsNow - static_cast<uint32_t>(tickNow - tick); }
};

// "2026-12-13T20:25:02.123Z"
std::string IsoUtcTime(int64_t unixMs);

// Items whose content the file does not hold whole.
struct HarGaps {
  std::size_t notKept = 0;    // part of a body was not kept (no room beyond the memory budget)
  std::size_t undecoded = 0;  // a body could not be decoded
  bool None() const { return notKept == 0 && undecoded == 0; }
};

class CHarWriter {
 public:
  // Decoded bodies up to this size are held in memory; larger ones are decoded
  // twice (checked, then written) so memory stays flat.
  static constexpr std::size_t kBodyInMemory = std::size_t{32} << 20;

  CHarWriter(CSink& sink, HarClock clock, std::size_t bodyInMemory = kBodyInMemory);
  // The opening of the file, up to the entries.
  bool Begin();
  // One entry; false when the sink refused bytes.
  bool Add(const CHTTPItem& item);
  // The closing brackets and the last bytes to the sink.
  bool End();
  // Whether every item's content was kept and could be decoded.
  bool Complete() const { return m_gaps.None(); }
  const HarGaps& Gaps() const { return m_gaps; }

 private:
  void Request(const CHTTPItem& item);
  void Response(const CHTTPItem& item);
  void Body(std::string_view header, const ContentBlocks& blocks, bool response);
  void StreamBody(std::string_view header, const ContentBlocks& blocks, bool response);
  void MarkIfNotKept(const ContentBlocks& blocks);
  bool FlushIfFull();
  bool Flush();

  CSink& m_sink;
  HarClock m_clock;
  std::size_t m_bodyInMemory;
  std::string m_out;
  std::string m_body;
  std::size_t m_entries = 0;
  HarGaps m_gaps;
  bool m_entryNotKept = false;
  bool m_entryUndecoded = false;
  bool m_failed = false;
};

// Progress of a whole-log write: items written and all of them.
using HarProgress = std::function<void(std::size_t done, std::size_t total)>;

// Every item of the log, first to last. False when the sink refused bytes or
// some content was not kept or could not be decoded (the file is written all
// the same).
bool WriteHar(const CTrafficLog& log, CSink& sink, HarClock clock, const HarProgress& progress = {});
// Written beside path and renamed over it (export/ReplacingFile.h). False
// (errno set) when the file could not be written; gaps, when given, counts the
// items whose content the file does not hold whole.
bool WriteHarFile(const std::string& path, const CTrafficLog& log, const HarProgress& progress = {},
                  HarGaps* gaps = nullptr);

}  // namespace wirelens
