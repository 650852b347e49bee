#include "http/DecodeStage.h"

#include <utility>

#include "http/Inflater.h"

namespace wirelens {
namespace {

// Input is decoded in slices of this size; the first kHoldLimit bytes of input
// and output are kept back, for another way to read them.
constexpr std::size_t kSlice = 64 * 1024;
constexpr std::size_t kHoldLimit = 256 * 1024;

}  // namespace

CDecodeStage::CDecodeStage(ContentCoding coding, CSink& next)
    : m_coding(coding), m_next(next), m_inflater(MakeInflater(coding, 0)) {}

CDecodeStage::~CDecodeStage() = default;

bool CDecodeStage::Write(std::string_view coded) {
  while (!coded.empty()) {
    switch (m_mode) {
      case Mode::PassThrough: return m_next.Write(coded);
      case Mode::Stopped: return true;
      case Mode::Ended:
        // Bytes after the stream's end: once settled, they go where the new mode says.
        if (m_inflater->TakesMoreStreams()) m_mode = Mode::Decoding;
        else if (!Settle(false)) return false;
        continue;
      case Mode::Decoding: break;
    }
    const std::string_view slice = coded.substr(0, kSlice);
    coded.remove_prefix(slice.size());
    if (!WriteSlice(slice)) return false;
  }
  return true;
}

bool CDecodeStage::WriteSlice(std::string_view slice) {
  if (m_holding && m_held.size() + slice.size() > kHoldLimit && !Commit()) return false;
  if (m_holding) m_held.append(slice);
  return Feed(slice);
}

// Stops holding: what was decoded so far goes on.
bool CDecodeStage::Commit() {
  if (!m_holding) return true;
  m_holding = false;
  std::string().swap(m_held);
  const std::string out = std::exchange(m_pending, {});
  return out.empty() || m_next.Write(out);
}

bool CDecodeStage::Finish() {
  // Cut short inside the stream: settled like a break, maybe more than once
  // as each other way of reading the held input is cut short too.
  while (m_mode == Mode::Decoding && m_holding) {
    if (!Settle(true)) return false;
  }
  if (m_mode == Mode::PassThrough) return true;
  m_mode = Mode::Stopped;
  return Commit();
}

// Output kept back stays under kHoldLimit, however far a slice expands.
bool CDecodeStage::Output(std::string_view decoded) {
  if (!m_holding) return m_next.Write(decoded);
  m_pending.append(decoded);
  return m_pending.size() <= kHoldLimit || Commit();
}

bool CDecodeStage::Feed(std::string_view coded) {
  switch (m_inflater->Feed(coded, m_output)) {
    case CInflater::Result::More: return true;
    case CInflater::Result::End:
      m_mode = m_holding || m_inflater->TakesMoreStreams() ? Mode::Ended : Mode::Stopped;
      return true;
    case CInflater::Result::Trailing: m_mode = Mode::Ended; return Settle(false);
    case CInflater::Result::Refused: m_mode = Mode::Stopped; return false;
    case CInflater::Result::Error: return Settle(true);
  }
  return false;
}

// The stream broke, ended before its input or was cut short.
bool CDecodeStage::Settle(bool damaged) {
  if (!m_holding || m_pending.size() >= m_held.size()) {
    m_damaged = damaged;
    m_mode = Mode::Stopped;
    return Commit();
  }
  return TryNextWay();
}

// Not coded this way: the held input is read the coding's other way, if any,
// else shown as captured.
bool CDecodeStage::TryNextWay() {
  m_pending.clear();
  m_inflater = MakeInflater(m_coding, ++m_attempt);
  if (m_inflater) {
    m_mode = Mode::Decoding;
    const std::string held = m_held;
    return Feed(held);
  }
  m_mode = Mode::PassThrough;
  m_holding = false;
  const std::string held = std::exchange(m_held, {});
  return m_next.Write(held);
}

}  // namespace wirelens
