// The First/Previous/Next/Last buttons inside a status bar pane: tiny
// borderless buttons on the status bar's own background, centred in the pane.
#pragma once

#include <QToolBar>

namespace wirelens {

class CStatusBarToolbar : public QToolBar {
  Q_OBJECT

 public:
  static constexpr int kButtonWidth = 15;
  static constexpr int kButtonHeight = 14;

  explicit CStatusBarToolbar(QWidget* parent = nullptr);

  // Adds a tiny button for action.
  void AddButton(QAction* action);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace wirelens
