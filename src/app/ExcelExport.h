// Export To Excel in the window: the traffic grid as it stands (columns in
// their shown order, rows in the shown order, sorted or grouped) written to a
// new .xlsx workbook, then opened with the desktop's application for .xlsx
// files, where the user finds it open. The workbook goes to the user's
// folder under a name with the date and time; with Shift held the command
// asks for the file instead.
//
// The rows are written on the UI thread in slices behind a progress dialog
// (the window keeps painting, capture goes on into the grid), from a list of
// the rows taken at the start; compressing the finished workbook reads
// nothing of the grid and runs on a thread of its own.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>

#include "export/GridSheetWriter.h"

class QDateTime;
class QHeaderView;
class QMainWindow;
class QWidget;

namespace wirelens {

class CTrafficModel;

// $XDG_DOCUMENTS_DIR/Wirelens (Qt's documents folder), or ~/Wirelens when
// there is no documents folder.
QString DefaultExportFolder();
// "wirelens-2026-12-13_21-04-05.xlsx"
QString ExportFileName(const QDateTime& when);
// Opens the file with the desktop's application; false when there is none.
// Does nothing (and succeeds) on the offscreen platform of tests and scripted runs.
bool OpenWithDesktop(const QString& path);

// What the command uses of the world, so tests can stand in for it.
struct ExcelExportHooks {
  std::function<QString()> folder = DefaultExportFolder;
  std::function<bool(const QString& path)> open = OpenWithDesktop;
  std::function<void(QWidget* owner, const QString& text, int iconCode)> message;  // none: the message box
  std::function<QString(QWidget* owner, const QString& suggested)> askPath;       // none: the Save As dialog
  uint32_t rowsPerSheet = kMaxSheetDataRows;
  std::size_t rowsPerSlice = 4096;
  int progressDelayMs = 400;  // shorter exports show no progress dialog
};

struct ExcelExportResult {
  bool written = false;
  QString path;
  std::size_t rows = 0;
  std::size_t sheets = 0;
};

// The command: writes, reports in the owner's status bar or a message, opens.
ExcelExportResult RunExcelExport(QMainWindow* owner, CTrafficModel& model, const QHeaderView& header,
                                 const ExcelExportHooks& hooks, bool askPath);

}  // namespace wirelens
