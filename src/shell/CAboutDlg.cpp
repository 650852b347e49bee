/*
 * Builds the About box in its constructor: the application icon beside the version text and a
 * one-line purpose, over a right-aligned OK button that accepts. The layout fixes the dialog's
 * size, and a fixed-width spacer keeps the box at least as wide as the title bar needs to show the
 * whole title.
 */
#include "shell/CAboutDlg.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "base/CommandIds.h"
#include "shell/IconPainter.h"
#include "shell/StringTable.h"

#ifndef WIRELENS_VERSION
// Used when the build defines no version.
#define WIRELENS_VERSION "0.1"
#endif

namespace wirelens {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AboutDialog"));
  setWindowTitle(QStringLiteral("About ") + ProgramTitle());
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setSizeGripEnabled(false);

  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("appIcon"));
  icon->setPixmap(PicturePixmap(IDI_APP, 32));
  icon->setAlignment(Qt::AlignTop);

  auto* name = new QLabel(VersionText(), this);
  name->setObjectName(QStringLiteral("versionText"));
  auto* purpose = new QLabel(tr("A monitor of HTTP traffic."), this);
  purpose->setObjectName(QStringLiteral("purposeText"));

  auto* ok = new QPushButton(tr("OK"), this);
  ok->setObjectName(QStringLiteral("okButton"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* texts = new QVBoxLayout;
  texts->addWidget(name);
  texts->addWidget(purpose);
  texts->addStretch(1);
  auto* top = new QHBoxLayout;
  top->addWidget(icon);
  top->addSpacing(12);
  top->addLayout(texts, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // Wide enough for the whole title beside the title bar's icon and buttons.
  const QMargins margins = layout->contentsMargins();
  // windowTitle() is set above, so this measures the final title. The margins are taken off
  // because the spacer sits inside them: a 200-pixel title needs 330, and with 11-pixel margins
  // the spacer is 308.
  layout->addItem(new QSpacerItem(TitleBarWidth(windowTitle()) - margins.left() - margins.right(), 0,
                                  QSizePolicy::Fixed, QSizePolicy::Fixed));
}

int CAboutDlg::TitleBarWidth(const QString& title) {
  QFont font = QApplication::font();
  font.setBold(true);  // title bars commonly use a bold face
  return QFontMetrics(font).horizontalAdvance(title) + kTitleBarRoom;
}

QString CAboutDlg::VersionText() {
  return ProgramTitle() + QStringLiteral(", Version ") + QStringLiteral(WIRELENS_VERSION);
}

void ShowAboutDialog(QWidget* parent) {
  // exec blocks until the box closes; the dialog lives on the stack and is destroyed on return.
  CAboutDlg dialog(parent);
  dialog.exec();
}

}  // namespace wirelens
