// The look both Find dialogs share: fields on the left, the default "Find"
// and "Cancel" stacked on the right.
#pragma once

class QBoxLayout;
class QDialog;
class QLayout;
class QPushButton;

namespace wirelens {

// Lays out fields beside the two buttons; "Find" is the default button and
// "Cancel" rejects. Returns the "Find" button.
QPushButton* LayOutFindDialog(QDialog& dialog, QLayout* fields);

}  // namespace wirelens
