/*
 * Runs the Capture Source command: the frame's current source fills the dialog, the choice is
 * merged with the live proxy's options and the frame switches to it. When the switch fails, a
 * warning names the error.
 */
#include "app/CaptureSourceCommand.h"

#include "app/CMainFrame.h"
#include "shell/CMessageBoxDlg.h"
#include "app/CCaptureSourceDlg.h"

namespace wirelens {

void RunCaptureSourceCommand(CMainFrame& frame) {
  CaptureSourceChoice choice = SourceOf(frame.SourceOptions());
  // A source with no listen address starts from the address the live proxy uses.
  if (choice.listen.empty()) choice.listen = frame.LiveOptions().listen;
  if (!CCaptureSourceDlg::Ask(&frame, choice)) return;
  CaptureOptions options;
  std::string error;
  // The proxy's other settings (HTTPS, limits) come from the last live source.
  if (!WithSource(frame.LiveOptions(), choice, options, error) || frame.SwitchSource(options, error)) return;
  QString text = QStringLiteral("The capture source could not start:\n%1").arg(QString::fromStdString(error));
  if (frame.IsCapturing()) text += QStringLiteral("\n\nThe previous source runs again.");
  ShowMessageText(&frame, text, false, MB_ICON_WARNING);
}

}  // namespace wirelens
