/*
 * Only OnCountersChanged keeps state between calls: the value each pane last showed, so the log is
 * asked for new pane text only when that value changes.
 */
#include "app/WindowAnnouncements.h"

#include <algorithm>
#include <iterator>

#include "app/CMainFrame.h"
#include "views/CHTTPDetails.h"

namespace wirelens {

void CWindowAnnouncements::OnItemChanged(const CHTTPItem& item, bool rowWritten) {
  m_frame.Details(0)->NotifyItemChanged(item);
  m_frame.Details(1)->NotifyItemChanged(item);
  const std::size_t rows = m_frame.Table().RowCount();
  // Follows the newest row only when this event wrote a row, and never on an empty table, where
  // rows - 1 would wrap.
  if (rowWritten && rows > 0) m_frame.BringRowIntoView(rows - 1);
}

void CWindowAnnouncements::OnCountersChanged(const TrafficCounters& counters) {
  // What each pane shows: its number, or nothing for a zero counter.
  auto shown = [](int64_t counter, int64_t number) { return counter == 0 ? CounterPanes::kEmpty : number; };
  // Bytes are shown in thousands: 1500 and 1999 sent bytes both give 1, so no new text is
  // formatted between them.
  const int64_t now[3] = {shown(counters.filtered, counters.filtered),
                          shown(counters.sentBytes, counters.sentBytes / 1000),
                          shown(counters.receivedBytes, counters.receivedBytes / 1000)};
  const CTrafficLog& log = m_frame.Log();  // the texts' wording is the log's
  if (now[0] != m_panes.shown[0]) m_panes.text[0] = log.FilteredPaneText();
  if (now[1] != m_panes.shown[1]) m_panes.text[1] = log.SentPaneText();
  if (now[2] != m_panes.shown[2]) m_panes.text[2] = log.RecvPaneText();
  std::copy(std::begin(now), std::end(now), std::begin(m_panes.shown));
  m_frame.SetCounterPanes(m_panes.text[0], m_panes.text[1], m_panes.text[2]);
}

void CWindowAnnouncements::OnActivity() {
  // Each event restarts the activity timer, so the receiving text stays until 1500 ms pass without
  // an event.
  m_frame.SetTimer(CMainFrame::kActivityTimerId, kActivityTimerMs);
  m_frame.SetStatusText(kReceivingText);
}

void CWindowAnnouncements::OnQuiet() {
  m_frame.KillTimer(CMainFrame::kActivityTimerId);
  m_frame.SetStatusText(kReadyText);
}

}  // namespace wirelens
