#include "search/FindDialogLayout.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace wirelens {

QPushButton* LayOutFindDialog(QDialog& dialog, QLayout* fields) {
  auto* find = new QPushButton(QStringLiteral("Find"), &dialog);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
  find->setObjectName(QStringLiteral("findButton"));
  cancel->setObjectName(QStringLiteral("cancelButton"));
  find->setDefault(true);
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);

  auto* buttons = new QVBoxLayout;
  buttons->addWidget(find);
  buttons->addWidget(cancel);
  buttons->addStretch(1);
  auto* top = new QHBoxLayout(&dialog);
  top->addLayout(fields, 1);
  top->addSpacing(8);
  top->addLayout(buttons);
  dialog.setWindowTitle(QStringLiteral("Find"));
  dialog.setSizeGripEnabled(false);
  return find;
}

}  // namespace wirelens
