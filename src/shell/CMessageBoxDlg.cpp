/*
 * Builds the program's modal message box from a text, an icon code and a flag for Cancel, and maps
 * how it closes onto the two dialog results. The constructor picks a style pixmap for the icon
 * code and records the code actually shown. It lays out the icon, the wrapped plain text and the
 * buttons in a fixed-size grid, and wires each button to done with its result. Run then folds
 * every other way of closing into Cancel. ShowMessage loads a string by id and hands it to
 * ShowMessageText, which builds the dialog on the stack and runs it.
 */
#include "shell/CMessageBoxDlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "shell/StringTable.h"

namespace wirelens {
namespace {

// Maps the three known icon codes to their standard message box pixmaps; any other code, including
// 0 or MB_ICON_INFORMATION itself, falls to the information pixmap, matching ShownIconOf.
QStyle::StandardPixmap PixmapOf(int iconCode) {
  switch (iconCode) {
    case MB_ICON_ERROR:
      return QStyle::SP_MessageBoxCritical;
    case MB_ICON_QUESTION:
      return QStyle::SP_MessageBoxQuestion;
    case MB_ICON_WARNING:
      return QStyle::SP_MessageBoxWarning;
    default:
      return QStyle::SP_MessageBoxInformation;
  }
}

// Keeps the same fallback as PixmapOf, so ShownIcon reports what is drawn: 48 stays 48, while 0 or
// 17 becomes 64.
int ShownIconOf(int iconCode) {
  switch (iconCode) {
    case MB_ICON_ERROR:
    case MB_ICON_QUESTION:
    case MB_ICON_WARNING:
      return iconCode;
    default:
      return MB_ICON_INFORMATION;
  }
}

}  // namespace

CMessageBoxDlg::CMessageBoxDlg(QWidget* owner, const QString& text, bool withCancel, int iconCode)
    : QDialog(owner), m_nShownIcon(ShownIconOf(iconCode)) {
  setObjectName(QStringLiteral("MessageBox"));
  setWindowTitle(ProgramTitle());
  // Hides the title bar's help button.
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setSizeGripEnabled(false);

  m_pIcon = new QLabel(this);
  const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  // The icon is rendered once, at the style's message box icon size.
  m_pIcon->setPixmap(style()->standardIcon(PixmapOf(iconCode), nullptr, this).pixmap(iconSize, iconSize));
  m_pIcon->setAlignment(Qt::AlignTop | Qt::AlignLeft);

  m_pText = new QLabel(text, this);
  m_pText->setObjectName(QStringLiteral("messageText"));
  // Plain text, so a message with angle brackets or ampersands shows literally rather than as rich
  // text.
  m_pText->setTextFormat(Qt::PlainText);
  m_pText->setWordWrap(true);
  m_pText->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  m_pText->setMinimumSize(170, 60);

  m_pOk = new QPushButton(tr("OK"), this);
  m_pOk->setObjectName(QStringLiteral("okButton"));
  m_pOk->setDefault(true);
  m_pCancel = new QPushButton(tr("Cancel"), this);
  m_pCancel->setObjectName(QStringLiteral("cancelButton"));
  // done(IDOK) ends exec with 1, which Run passes through unchanged.
  connect(m_pOk, &QPushButton::clicked, this, [this] { done(IDOK); });
  connect(m_pCancel, &QPushButton::clicked, this, [this] { done(IDCANCEL); });

  auto* grid = new QGridLayout(this);
  grid->addWidget(m_pIcon, 0, 0, 1, 1);
  grid->addWidget(m_pText, 0, 1, 1, 3);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(0, 1);
  // Without Cancel the single OK button takes Cancel's place at the right.
  if (withCancel) {
    grid->addWidget(m_pOk, 1, 2);
    grid->addWidget(m_pCancel, 1, 3);
  } else {
    m_pCancel->hide();
    grid->addWidget(m_pOk, 1, 3);
  }
  // Fixed size: the dialog takes its layout's size hint and can't be resized, which pairs with the
  // disabled size grip.
  grid->setSizeConstraint(QLayout::SetFixedSize);
}

int CMessageBoxDlg::Run() {
  // Escape and the close box reject, which is not 1.
  const int result = exec();
  // Anything other than exactly 1, such as QDialog's Rejected value 0 from Escape, becomes 2.
  return result == IDOK ? IDOK : IDCANCEL;
}

int ShowMessage(QWidget* owner, int stringId, bool withCancel, int iconCode) {
  return ShowMessageText(owner, LoadString(stringId), withCancel, iconCode);
}

int ShowMessageText(QWidget* owner, const QString& text, bool withCancel, int iconCode) {
  CMessageBoxDlg box(owner, text, withCancel, iconCode);
  return box.Run();
}

}  // namespace wirelens
