// Shared by the dialog tests: answering the modal boxes a dialog opens.
#pragma once

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <functional>

#include "shell/CMessageBoxDlg.h"

namespace wirelens {

// Once the next modal window is up, hands it to act (on the event loop the
// modal run itself spins).
inline void WhenModalShown(std::function<void(QWidget*)> act) {
  QTimer::singleShot(0, [act] { act(QApplication::activeModalWidget()); });
}

// Closes the next message box with OK and keeps its text in *text.
inline void AnswerMessageBox(QString* text) {
  WhenModalShown([text](QWidget* modal) {
    auto* box = qobject_cast<CMessageBoxDlg*>(modal);
    if (!box) return;
    *text = box->TextLabel()->text();
    box->OkButton()->click();
  });
}

}  // namespace wirelens
