// The detail tabs: the traffic grid and the four views of one item, one page
// visible at a time, tab strip along the bottom. The tabs keep no item; the
// frame fills the active page when activePageChanged reaches its timer.
#pragma once

#include <QTabWidget>

class QKeyEvent;

namespace wirelens {

class CHTTPTabWnd : public QTabWidget {
  Q_OBJECT

 public:
  enum Page { PageMain = 0, PageRequestDetails, PageRequestPreview, PageResponseDetails, PageResponsePreview,
              PageCount };

  explicit CHTTPTabWnd(QWidget* parent = nullptr);

  // Adds the five pages once, in tab order, without changing the active page.
  void SetPages(QWidget* grid, QWidget* requestDetails, QWidget* requestPreview, QWidget* responseDetails,
                QWidget* responsePreview);

  int ActivePage() const { return currentIndex(); }
  void SelectPage(int index) { setCurrentIndex(index); }
  // Ctrl+Tab (forward) and Ctrl+Shift+Tab (backward), wrapping at both ends.
  void SelectNextPage(bool backward);
  // True when the key is a page switch and has been handled.
  bool HandlePageKey(const QKeyEvent& event);

 signals:
  void activePageChanged(int index);

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace wirelens
