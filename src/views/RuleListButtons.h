// The row under a rule list in the rule dialogs: New and Delete on the left,
// Close (the default button, which accepts the dialog) on the right.
#pragma once

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

namespace wirelens {

struct CRuleListButtons {
  QPushButton* pNew;
  QPushButton* pDelete;
  QPushButton* pClose;
  QHBoxLayout* pRow;  // to add to the dialog's layout
};

inline CRuleListButtons MakeRuleListButtons(QDialog* dialog) {
  CRuleListButtons b{new QPushButton(QStringLiteral("New"), dialog), new QPushButton(QStringLiteral("Delete"), dialog),
                     new QPushButton(QStringLiteral("Close"), dialog), new QHBoxLayout};
  b.pClose->setDefault(true);
  QObject::connect(b.pClose, &QPushButton::clicked, dialog, &QDialog::accept);
  b.pRow->addWidget(b.pNew);
  b.pRow->addWidget(b.pDelete);
  b.pRow->addStretch(1);
  b.pRow->addWidget(b.pClose);
  return b;
}

}  // namespace wirelens
