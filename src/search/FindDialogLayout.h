// The look both Find dialogs share: fields on the left, the default "Find"
// and "Cancel" stacked on the right.
#pragma once

class QBoxLayout;
class QCheckBox;
class QDialog;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;

namespace wirelens {

// The fields both dialogs have, made in this order (so the focus moves from
// the text to the boxes) for the caller to lay out.
struct FindFields {
  QLineEdit* findWhat;
  QLabel* findWhatLabel;  // "Find what:", the text field its buddy
  QCheckBox* matchCase;
  QCheckBox* wholeWord;
};
FindFields MakeFindFields(QDialog& dialog);

// Lays out fields beside the two buttons; "Find" is the default button and
// "Cancel" rejects. Returns the "Find" button.
QPushButton* LayOutFindDialog(QDialog& dialog, QLayout* fields);

}  // namespace wirelens
