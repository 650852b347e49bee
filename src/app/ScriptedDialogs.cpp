/*
 * Maps the names a scripted run passes to --dialog onto the window's dialogs, and opens the chosen
 * one modeless over the main frame.
 */
#include "app/ScriptedDialogs.h"

#include <QDialog>

#include <array>
#include <string_view>

#include "app/CHttpsDlg.h"
#include "app/CMainFrame.h"
#include "app/HttpsCommands.h"
#include "app/CCaptureSourceDlg.h"
#include "app/CLaunchProgramDlg.h"
#include "search/CFindDlg.h"
#include "filters/CAddFilterWizard.h"
#include "filters/CSetFiltersDlg.h"
#include "highlight/CHighlightDlg.h"
#include "highlight/HighlightEvaluation.h"

namespace wirelens {
namespace {

// The names --dialog accepts. ParseWindowOptions checks them through IsScriptedDialogName, and
// OpenScriptedDialog needs a case for each.
constexpr std::array<std::string_view, 7> kNames = {"filters", "wizard", "rules", "find", "https", "launch", "source"};

}  // namespace

bool IsScriptedDialogName(const std::string& name) {
  for (std::string_view n : kNames) {
    if (n == name) return true;
  }
  return false;
}

QDialog* OpenScriptedDialog(CMainFrame& frame, const std::string& name) {
  QDialog* dialog = nullptr;
  // Each dialog's owner adds its case here.
  if (name == "find") dialog = new CFindDlg(frame.Grid());
  if (name == "filters") dialog = new CSetFiltersDlg(&frame);
  if (name == "wizard") dialog = new CAddFilterWizard(FILTER_RULE{}, &frame);
  // The rules dialog opens only while highlighting is enabled. Otherwise dialog stays null and
  // nothing is shown.
  if (name == "rules" && HighlightingEnabled()) dialog = new CHighlightDlg(&frame);
  if (name == "https") dialog = frame.Https().CreateDialog();
  if (name == "launch") dialog = new CLaunchProgramDlg(&frame);
  // The source dialog starts from the source that the frame's current capture options describe.
  if (name == "source") dialog = new CCaptureSourceDlg(SourceOf(frame.SourceOptions()), &frame);
  (void)frame;
  (void)name;
  if (dialog) dialog->show();
  return dialog;
}

}  // namespace wirelens
