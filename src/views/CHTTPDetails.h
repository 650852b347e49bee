// One side of one exchange as read-only text: the header as captured, then the
// decoded content when it is text. Follows the item the frame hands it; a burst
// of changes to the shown item refreshes it once, half a second after the last.
#pragma once

#include <QPlainTextEdit>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <cstddef>
#include <cstdint>

class QAction;
class QMenu;

namespace wirelens {

struct CHTTPItem;

class CHTTPDetails : public QPlainTextEdit {
  Q_OBJECT

 public:
  static constexpr int kRefreshDelayMs = 500;
  static constexpr int kFocusDelayMs = 300;
  // Content from this size on is decoded on a worker, so the window stays live.
  static constexpr std::size_t kBackgroundBytes = std::size_t{1} << 20;
  // Command ids of the view's commands (context menu 135).
  static constexpr int kCmdFind = 57636;
  static constexpr int kCmdCopy = 57634;
  static constexpr int kCmdSelectAll = 32806;

  // side 0 shows the request, 1 the response.
  explicit CHTTPDetails(int side, QWidget* parent = nullptr);
  ~CHTTPDetails() override;

  int Side() const { return m_nSide; }
  const CHTTPItem* Item() const { return m_pItem; }

  // Makes item current (none blanks the view) and refreshes at once; large
  // content shows when its worker is done (refreshed()).
  void SetItem(const CHTTPItem* item);
  // A capture notification touched item: refresh 500 ms after the last one for
  // the shown item while visible; any other item drops a pending refresh.
  void NotifyItemChanged(const CHTTPItem& item);
  // The item is about to be destroyed: never read it again; blanks the view
  // when it is the one shown.
  void ForgetItem(const CHTTPItem* item);
  bool IsRefreshPending() const { return m_refreshTimer.isActive(); }
  // Finishes a background decode and shows its text now (screenshots, tests).
  void WaitForDecoding();

  // Menu 135's "EDIT" popup, owned by the frame; shown on the context-menu
  // request with this view's "Pretty JSON" toggle below it.
  void SetContextMenu(QMenu* menu) { m_pContextMenu = menu; }
  // JSON content indented (off at first); switching refreshes the text.
  bool PrettyJson() const;
  void SetPrettyJson(bool on);
  QAction* PrettyJsonAction() const { return m_pPrettyJson; }
  // Find (57636), Copy (57634), Select All (32806); false for other ids.
  bool HandleCommand(int id);

 signals:
  // Ctrl+F or the Find command: the frame opens the Find dialog for this view.
  void findRequested();
  // The text was replaced by a refresh.
  void refreshed();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void Refresh();
  void RefreshInBackground(uint64_t generation);
  bool DecodesInBackground() const;
  QMenu* BuildContextMenu();
  void ApplyText(const QString& text);

  const int m_nSide;
  const CHTTPItem* m_pItem = nullptr;  // not owned
  QMenu* m_pContextMenu = nullptr;     // not owned
  QAction* m_pPrettyJson = nullptr;    // the view's own toggle
  QTimer m_refreshTimer;
  QTimer m_focusTimer;
  QThreadPool m_decoder;
  std::atomic<uint64_t> m_nGeneration{0};
  // The shown item changed since its text was made: handing it again redoes it.
  bool m_bItemChanged = false;
};

}  // namespace wirelens
