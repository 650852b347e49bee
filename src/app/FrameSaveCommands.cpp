/*
 * Runs the File menu's save commands. Log-file saves ask for a file, then write the summary, all
 * items or the focused item. Header and content saves ask for a folder and write the focused
 * item's files there. A wait cursor covers only the writing, not the dialogs.
 */
#include "app/FrameSaveCommands.h"

#include <QFileDialog>
#include <QGuiApplication>

#include "export/LogFiles.h"
#include "export/SideFiles.h"

namespace wirelens {
namespace {

// Restores the cursor however the command ends.
struct WaitCursor {
  WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

}  // namespace

// A command is a log-file save exactly when it has a default log file name to offer.
bool IsLogFileSave(int command) { return *DefaultLogFileName(command) != 0; }

bool IsSideFilesSave(int command) {
  return command == ID_FILE_SAVE_HEADER_CONTENT_DECODED || command == ID_FILE_SAVE_HEADER_CONTENT_RAW ||
         command == ID_FILE_SAVE_CONTENT_DECODED || command == ID_FILE_SAVE_CONTENT_RAW;
}

void RunLogFileSave(QWidget* owner, int command, const CTrafficLog& log, const FocusedItemFn& focused) {
  QFileDialog dialog(owner, QStringLiteral("Save As"), QString::fromUtf8(DefaultLogFileName(command)),
                     QStringLiteral("Log Files (*.log);;All Files (*)"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(QStringLiteral("log"));
  dialog.selectFile(QString::fromUtf8(DefaultLogFileName(command)));
  // A cancelled dialog, or one that returns no file, ends the command before anything is written.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const std::string path = dialog.selectedFiles().first().toStdString();
  WaitCursor wait;
  switch (command) {
    case ID_FILE_SAVE_SELECTED_ITEM:
      // focused is asked only now, after the dialog, so the item written is the one focused when
      // the user confirmed.
      if (const CHTTPItem* item = focused()) WriteItemFile(path, *item);
      break;
    case ID_FILE_SAVE_SUMMARY:
      WriteSummaryFile(path, log);
      break;
    case ID_FILE_SAVE_ALL:
      WriteAllFile(path, log);
      break;
    default:
      break;
  }
}

void RunSideFilesSave(QWidget* owner, int command, const CHTTPItem* focused) {
  // With no focused item the folder dialog is not even shown.
  if (!focused) return;
  QString folder = QFileDialog::getExistingDirectory(owner, QStringLiteral("Select a Folder"));
  if (folder.isEmpty()) return;
  WaitCursor wait;
  SaveSideFiles(command, *focused, folder.toStdString());
}

}  // namespace wirelens
