/*
 * Binds a tool button to one QAction and mirrors that action's enabled, checkable and checked
 * state onto the button. The constructor sets the caption, picture, size style and rich screen
 * tip. When an action is given, it connects the action's changed signal and the button's click to
 * SyncFromAction, so the button follows whatever state the command's owner sets. Icon-only buttons
 * are drawn in the chrome ink and redrawn when the palette changes.
 */
#include "shell/CRibbonButton.h"

#include <QAction>
#include <QBuffer>
#include <QEvent>
#include <QMenu>

#include "shell/IconPainter.h"
#include "shell/Themes.h"

namespace wirelens {

CRibbonButton::CRibbonButton(QAction* action, const QString& caption, Size size, int picture,
                             const QString& tipText, QWidget* parent)
    : QToolButton(parent),
      m_pAction(action),
      m_nCommand(action ? action->data().toInt() : 0),
      m_nPicture(picture),
      m_bOnChrome(size == Size::IconOnly),
      m_strTipTitle(caption),
      m_strTipText(tipText) {
  setObjectName(QStringLiteral("ribbonButton%1").arg(m_nCommand));
  setText(caption);
  setAutoRaise(true);
  SetPicture();
  switch (size) {
    case Size::Large:
      setIconSize(QSize(32, 32));
      setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
      // Large buttons stretch to the row's height; small ones stretch across their column.
      setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
      setMinimumWidth(48);
      break;
    case Size::Small:
      setIconSize(QSize(16, 16));
      setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
      setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      break;
    case Size::IconOnly:
      setIconSize(QSize(16, 16));
      setToolButtonStyle(Qt::ToolButtonIconOnly);
      break;
  }
  setToolTip(ScreenTipHtml(caption, tipText, picture));
  // Without an action the button is shown but never wired: clicks run nothing and its state stays
  // as built.
  if (!action) return;
  setStatusTip(action->statusTip());
  connect(action, &QAction::changed, this, &CRibbonButton::SyncFromAction);
  // Trigger the command, then show the state its owner decided.
  connect(this, &QToolButton::clicked, this, [this] {
    // Triggering the action runs the command; the sync afterwards copies any state change, such as
    // a checkable action's toggle, onto the button.
    m_pAction->trigger();
    SyncFromAction();
  });
  SyncFromAction();
}

void CRibbonButton::SetPicture() {
  // Chrome buttons take the current chrome ink; all others keep the default ink.
  setIcon(m_bOnChrome ? PictureIcon(m_nPicture, ChromeIconInk()) : PictureIcon(m_nPicture));
}

void CRibbonButton::changeEvent(QEvent* event) {
  // Only chrome buttons depend on the palette, so the others keep their picture.
  if (event->type() == QEvent::PaletteChange && m_bOnChrome) SetPicture();
  QToolButton::changeEvent(event);
}

void CRibbonButton::SetDropDown(QMenu* menu) {
  setMenu(menu);
  // MenuButtonPopup keeps a click on the button for the command and opens the list from the arrow
  // part.
  setPopupMode(QToolButton::MenuButtonPopup);
}

void CRibbonButton::SyncFromAction() {
  setEnabled(m_pAction->isEnabled());
  // Checkable and checked copy the action, so a toggle command shows pressed while it is on.
  setCheckable(m_pAction->isCheckable());
  setChecked(m_pAction->isChecked());
}

QString CRibbonButton::ScreenTipHtml(const QString& title, const QString& text, int picture) {
  QString image;
  // An unknown picture id gives a tip with text only.
  if (HasPicture(picture)) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The picture goes into the tip as an inline PNG data URI, encoded in base64.
    PicturePixmap(picture, 32).save(&buffer, "PNG");
    image = QStringLiteral("<td valign=\"top\"><img src=\"data:image/png;base64,%1\" width=\"32\" height=\"32\"></td>")
                .arg(QString::fromLatin1(png.toBase64()));
  }
  // Title and text are HTML-escaped, so markup characters in captions show literally.
  return QStringLiteral("<table cellspacing=\"4\"><tr>%1<td><b>%2</b><br>%3</td></tr></table>")
      .arg(image, title.toHtmlEscaped(), text.toHtmlEscaped());
}

}  // namespace wirelens
