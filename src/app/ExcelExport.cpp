/*
 * Exports the traffic grid to a new .xlsx workbook. RunExcelExport picks the target path, flushes
 * the model and opens a CWorkbookExport on a fixed list of rows and shown columns. It writes the
 * rows in slices behind a progress dialog, then compresses on a worker thread while the UI thread
 * polls. Finally it reports the result and opens the file. Every outside effect (folder, opening,
 * messages, the path dialog) goes through ExcelExportHooks, so tests can replace each one.
 */
#include "app/ExcelExport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMainWindow>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QStatusBar>
#include <QUrl>

#include <chrono>
#include <future>
#include <vector>

#include "shell/CMessageBoxDlg.h"
#include "shell/StringTable.h"
#include "export/WorkbookExport.h"
#include "views/CTrafficModel.h"

namespace wirelens {
namespace {

constexpr int kStatusMessageMs = 10000;
// The wait between checks on the compressing thread; after each wait the UI thread processes its
// pending events.
constexpr auto kCommitPoll = std::chrono::milliseconds(25);

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Shown columns, left to right as on the screen.
std::vector<int> ShownColumns(const QHeaderView& header) {
  std::vector<int> columns;
  // Walks visual positions so the columns come out in screen order even after the user has dragged
  // headers around.
  for (int visual = 0; visual < header.count(); ++visual) {
    const int logical = header.logicalIndex(visual);
    if (!header.isSectionHidden(logical)) columns.push_back(logical);
  }
  return columns;
}

// A name in folder not taken yet: two exports in one second get "-2", "-3"...
QString FreePath(const QString& folder) {
  const QString name = ExportFileName(QDateTime::currentDateTime());
  QString path = QDir(folder).filePath(name);
  // For example, when wirelens-…_21-04-05.xlsx exists, chopped(5) drops ".xlsx" and the loop tries
  // …_21-04-05-2.xlsx, then -3, until a name is free.
  for (int n = 2; QFileInfo::exists(path); ++n) {
    path = QDir(folder).filePath(name.chopped(5) + QStringLiteral("-%1.xlsx").arg(n));
  }
  return path;
}

void Tell(QWidget* owner, const ExcelExportHooks& hooks, const QString& text, int icon) {
  if (hooks.message) hooks.message(owner, text, icon);
  else ShowMessageText(owner, text, false, icon);
}

QString AskPath(QWidget* owner, const ExcelExportHooks& hooks, const QString& suggested) {
  QString path = hooks.askPath ? hooks.askPath(owner, suggested)
                               : QFileDialog::getSaveFileName(owner, LoadString(IDS_EXPORT_ASK_TITLE), suggested,
                                                              QStringLiteral("Excel Workbooks (*.xlsx)"));
  // A typed name without the extension gets .xlsx, and "Book.XLSX" stays as typed. An empty path
  // from a cancelled dialog stays empty.
  if (!path.isEmpty() && !path.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive)) path += QStringLiteral(".xlsx");
  return path;
}

// The target: the user's choice, or a new name in the export folder (made when missing).
QString TargetPath(QWidget* owner, const ExcelExportHooks& hooks, bool askPath, QString& problem) {
  const QString folder = hooks.folder();
  // Asking never sets problem, so a cancelled dialog returns an empty path and the export ends
  // without a message.
  if (askPath) return AskPath(owner, hooks, QDir(folder).filePath(ExportFileName(QDateTime::currentDateTime())));
  // mkpath also succeeds when the folder already exists; only its failure sets problem, which the
  // caller shows as an error.
  if (!QDir().mkpath(folder)) {
    const QString path = QDir(folder).filePath(ExportFileName(QDateTime::currentDateTime()));
    problem = LoadString(IDS_EXPORT_CANNOT_WRITE).arg(path, QStringLiteral("its folder cannot be made"));
    return {};
  }
  return FreePath(folder);
}

// Rows in slices behind the progress dialog; false when cancelled or failed.
bool WriteRows(CWorkbookExport& book, QProgressDialog& progress, std::size_t slice) {
  // Each pass writes at most slice rows, then moves the bar and checks for a cancel. The sheets
  // are finished only after the last row.
  while (book.RowsWritten() < book.RowCount()) {
    if (!book.WriteRows(slice)) return false;
    progress.setValue(static_cast<int>(book.RowsWritten()));
    if (progress.wasCanceled()) return false;
  }
  return book.FinishSheets();
}

// Compressing and storing the workbook reads nothing of the grid: off this thread.
bool CommitAside(CWorkbookExport& book, QProgressDialog& progress) {
  progress.setLabelText(LoadString(IDS_EXPORT_COMPRESSING));
  // Compressing cannot be cancelled: the button goes away, and a 0..0 range turns the bar into a
  // busy indicator.
  progress.setCancelButton(nullptr);
  progress.setRange(0, 0);
  std::future<bool> committed = std::async(std::launch::async, [&book] { return book.Commit(); });
  while (committed.wait_for(kCommitPoll) != std::future_status::ready) QCoreApplication::processEvents();
  return committed.get();
}

void Report(QMainWindow* owner, const ExcelExportHooks& hooks, const ExcelExportResult& result) {
  const QString rows = QString::number(result.rows);
  const QString text = result.sheets > 1
                           ? LoadString(IDS_EXPORT_DONE_SHEETS).arg(rows, result.path, QString::number(result.sheets))
                           : LoadString(IDS_EXPORT_DONE).arg(rows, result.path);
  if (owner) owner->statusBar()->showMessage(text, kStatusMessageMs);
  // The status text shows either way. When no application opens the file, an information message
  // gives its path.
  if (!hooks.open(result.path)) Tell(owner, hooks, LoadString(IDS_EXPORT_NO_APPLICATION).arg(result.path), MB_ICON_INFORMATION);
}

}  // namespace

QString DefaultExportFolder() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // The documents folder is used only when Qt names one and it exists as a directory.
  const QString base = !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
  return QDir(base).filePath(QStringLiteral("Wirelens"));
}

QString ExportFileName(const QDateTime& when) {
  return QStringLiteral("wirelens-") + when.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) + QStringLiteral(".xlsx");
}

bool OpenWithDesktop(const QString& path) {
  // On offscreen there is no desktop, so the file counts as opened and no message follows.
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) return true;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

ExcelExportResult RunExcelExport(QMainWindow* owner, CTrafficModel& model, const QHeaderView& header,
                                 const ExcelExportHooks& hooks, bool askPath) {
  ExcelExportResult result;
  QString problem;
  result.path = TargetPath(owner, hooks, askPath, problem);
  // An empty path means either a cancelled dialog (problem empty, silent) or a folder that could
  // not be made (problem set).
  if (result.path.isEmpty()) {
    if (!problem.isEmpty()) Tell(owner, hooks, problem, MB_ICON_ERROR);
    return result;
  }
  model.Flush();  // rows still queued for the view are shown rows too
  const CTrafficTable& table = model.Table();
  CWorkbookExport book;
  // The row order and shown columns are taken once, before any row is written.
  bool written = book.Open(result.path.toStdString(), table, RowsInDisplayOrder(table), ShownColumns(header),
                           hooks.rowsPerSheet);
  if (written) {
    QProgressDialog progress(LoadString(IDS_EXPORT_PROGRESS).arg(QFileInfo(result.path).fileName()),
                             LoadString(IDS_EXPORT_CANCEL), 0,
                             static_cast<int>(book.RowCount()), owner);
    progress.setWindowTitle(ProgramTitle());
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(hooks.progressDelayMs);
    written = WriteRows(book, progress, hooks.rowsPerSlice);
    if (progress.wasCanceled()) return result;  // the half workbook goes with book
    // A failure in WriteRows or in Commit ends in the same error message, which carries
    // book.Error().
    written = written && CommitAside(book, progress);
  }
  if (!written) {
    Tell(owner, hooks, LoadString(IDS_EXPORT_CANNOT_WRITE).arg(result.path, FromUtf8(book.Error())), MB_ICON_ERROR);
    return result;
  }
  result.written = true;
  result.rows = book.RowsWritten();
  result.sheets = book.SheetCount();
  Report(owner, hooks, result);
  return result;
}

}  // namespace wirelens
