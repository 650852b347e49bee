#include "app/CStatusBarToolbar.h"

#include <QAction>
#include <QLayout>
#include <QToolButton>

namespace wirelens {

CStatusBarToolbar::CStatusBarToolbar(QWidget* parent) : QToolBar(parent) {
  setObjectName(QStringLiteral("StatusBarToolbar"));
  setMovable(false);
  setFloatable(false);
  setIconSize(QSize(16, 15));
  setToolButtonStyle(Qt::ToolButtonIconOnly);
  setContentsMargins(0, 0, 0, 0);
  layout()->setContentsMargins(0, 1, 0, 0);  // one pixel down, like the status text
  layout()->setSpacing(0);
  setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QToolBar { border: none; background: transparent; padding: 0px; spacing: 0px; }"));
}

void CStatusBarToolbar::AddButton(QAction* action) {
  if (!action) return;
  addAction(action);
  if (auto* button = qobject_cast<QToolButton*>(widgetForAction(action))) {
    button->setFixedSize(kButtonWidth, kButtonHeight);
    button->setAutoRaise(true);
    button->setIconSize(QSize(kButtonWidth - 2, kButtonHeight - 2));
  }
}

void CStatusBarToolbar::paintEvent(QPaintEvent*) {
  // No frame or handle of its own: the status bar shows through.
}

}  // namespace wirelens
