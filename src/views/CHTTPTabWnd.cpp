/*
 * Holds the five detail pages under a tab strip along the bottom, and lets Ctrl+Tab and
 * Ctrl+Shift+Tab cycle them wherever the focus is inside the widget. Key presses reach
 * HandlePageKey by three routes: event() for the widget itself, and eventFilter() for the tab bar
 * and for each page. currentChanged is passed on as activePageChanged. SetPages is meant to run
 * once after construction and adds the pages with signals blocked.
 */
#include "views/CHTTPTabWnd.h"

#include <QEvent>
#include <QKeyEvent>
#include <QTabBar>

namespace wirelens {

CHTTPTabWnd::CHTTPTabWnd(QWidget* parent) : QTabWidget(parent) {
  setTabPosition(QTabWidget::South);
  setDocumentMode(true);
  // Ctrl+Tab is ours, so the page widgets must not swallow it as focus moves.
  tabBar()->installEventFilter(this);
  // Every current-tab change is passed on under the widget's own signal, so listeners need not
  // know about QTabWidget.
  connect(this, &QTabWidget::currentChanged, this, [this](int index) { emit activePageChanged(index); });
}

void CHTTPTabWnd::SetPages(QWidget* grid, QWidget* requestDetails, QWidget* requestPreview,
                           QWidget* responseDetails, QWidget* responsePreview) {
  const QSignalBlocker quiet(this);  // page 0 becoming current here is no user change
  addTab(grid, QStringLiteral("Main"));
  addTab(requestDetails, QStringLiteral("Request Details"));
  addTab(requestPreview, QStringLiteral("Request Preview"));
  addTab(responseDetails, QStringLiteral("Response Details"));
  addTab(responsePreview, QStringLiteral("Response Preview"));
  // The filters route key presses aimed at a page or its children through eventFilter, so the page
  // switch works from inside any page.
  for (QWidget* page : {grid, requestDetails, requestPreview, responseDetails, responsePreview})
    page->installEventFilter(this);
  setCurrentIndex(PageMain);
}

void CHTTPTabWnd::SelectNextPage(bool backward) {
  const int n = count();
  if (n == 0) return;
  // When there are tabs, currentIndex() is -1 only with no current page; starting from 0 then
  // keeps the modulo below non-negative.
  const int from = currentIndex() < 0 ? 0 : currentIndex();
  // Adding n - 1 steps back one page without a negative sum. With n = 5: backward from 0 gives (0
  // + 4) % 5 = 4, and forward from 4 gives 5 % 5 = 0.
  setCurrentIndex((from + (backward ? n - 1 : 1)) % n);
}

bool CHTTPTabWnd::HandlePageKey(const QKeyEvent& event) {
  if (!(event.modifiers() & Qt::ControlModifier)) return false;
  if (event.key() == Qt::Key_Tab) {
    // Ctrl+Shift+Tab arriving as Key_Tab with Shift held steps backward.
    SelectNextPage(event.modifiers() & Qt::ShiftModifier);
    return true;
  }
  if (event.key() == Qt::Key_Backtab) {  // Shift+Tab arrives as Backtab
    SelectNextPage(true);
    return true;
  }
  return false;
}

bool CHTTPTabWnd::event(QEvent* e) {
  // Tab keys reach event() before keyPressEvent's focus chain handling.
  if (e->type() == QEvent::KeyPress && HandlePageKey(static_cast<QKeyEvent&>(*e))) return true;
  if (e->type() == QEvent::ShortcutOverride) {
    auto& key = static_cast<QKeyEvent&>(*e);
    // Accepting the override makes Qt deliver this key as a KeyPress here rather than matching it
    // as a shortcut; the KeyPress branch above then switches the page.
    if ((key.modifiers() & Qt::ControlModifier) && (key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab)) {
      e->accept();
      return true;
    }
  }
  return QTabWidget::event(e);
}

bool CHTTPTabWnd::eventFilter(QObject* watched, QEvent* e) {
  // Keys that are not a page switch go on to the base filter, so the watched widget still gets
  // them.
  if (e->type() == QEvent::KeyPress && HandlePageKey(static_cast<QKeyEvent&>(*e))) return true;
  return QTabWidget::eventFilter(watched, e);
}

}  // namespace wirelens
