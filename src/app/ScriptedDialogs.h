// The dialogs a scripted run (--dialog NAME) opens over the window, so that
// --screenshot shows them: documentation pictures and checks.
#pragma once

#include <string>

class QDialog;

namespace wirelens {

class CMainFrame;

bool IsScriptedDialogName(const std::string& name);
// Opens the named dialog without blocking (shown, not exec'd), owned by the
// frame; null when it cannot be shown now (the command is disabled).
QDialog* OpenScriptedDialog(CMainFrame& frame, const std::string& name);

}  // namespace wirelens
