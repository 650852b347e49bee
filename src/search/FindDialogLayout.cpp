/*
 * Builds the parts both Find dialogs share. MakeFindFields makes the text field, its label and the
 * two check boxes, all owned by the dialog. The caller lays these out and passes that layout to
 * LayOutFindDialog, which adds the buttons and installs the top layout on the dialog.
 */
#include "search/FindDialogLayout.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace wirelens {

FindFields MakeFindFields(QDialog& dialog) {
  FindFields fields;
  fields.findWhat = new QLineEdit(&dialog);
  fields.findWhat->setObjectName(QStringLiteral("findWhat"));
  fields.findWhat->setMinimumWidth(dialog.fontMetrics().averageCharWidth() * 32);
  fields.matchCase = new QCheckBox(QStringLiteral("Match case"), &dialog);
  fields.wholeWord = new QCheckBox(QStringLiteral("Match whole word only"), &dialog);
  fields.findWhatLabel = new QLabel(QStringLiteral("Find what:"), &dialog);
  fields.findWhatLabel->setBuddy(fields.findWhat);
  return fields;
}

QPushButton* LayOutFindDialog(QDialog& dialog, QLayout* fields) {
  auto* find = new QPushButton(QStringLiteral("Find"), &dialog);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
  find->setObjectName(QStringLiteral("findButton"));
  cancel->setObjectName(QStringLiteral("cancelButton"));
  // As the default button, Find is pressed by Enter, even with the focus in the text field.
  find->setDefault(true);
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);

  auto* buttons = new QVBoxLayout;
  buttons->addWidget(find);
  buttons->addWidget(cancel);
  buttons->addStretch(1);
  auto* top = new QHBoxLayout(&dialog);
  // The fields take all extra width; the stretch under the buttons keeps them at the top.
  top->addLayout(fields, 1);
  top->addSpacing(8);
  top->addLayout(buttons);
  dialog.setWindowTitle(QStringLiteral("Find"));
  dialog.setSizeGripEnabled(false);
  return find;
}

}  // namespace wirelens
