// A ribbon button bound to a command's QAction, with a caption and picture of
// its own (the ribbon's captions differ from the menu's, e.g. "Find Item"
// for "Find"), and a screen tip with title, text and picture.
#pragma once

#include <QToolButton>

class QAction;

namespace wirelens {

class CRibbonButton : public QToolButton {
  Q_OBJECT

 public:
  enum class Size { Large, Small, IconOnly };

  CRibbonButton(QAction* action, const QString& caption, Size size, int picture, const QString& tipText,
                QWidget* parent = nullptr);

  int CommandId() const { return m_nCommand; }
  QAction* BoundAction() const { return m_pAction; }
  QString ScreenTipTitle() const { return m_strTipTitle; }
  QString ScreenTipText() const { return m_strTipText; }

  // The drop-down list; the button then shows an arrow beside it.
  void SetDropDown(QMenu* menu);

  // Screen tip rich text: the picture, the title in bold, then the text.
  static QString ScreenTipHtml(const QString& title, const QString& text, int picture);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void SyncFromAction();
  void SetPicture();

  QAction* m_pAction;
  int m_nCommand;
  int m_nPicture;
  bool m_bOnChrome;  // in the title row, where Black is dark
  QString m_strTipTitle;
  QString m_strTipText;
};

}  // namespace wirelens
