// Export To Excel in the window: the grid as shown (sorted rows, moved and
// hidden columns) to a workbook in the export folder under a dated name, then
// opened; the user's own path with Shift; sheets past a sheet's rows told in
// the status bar; failures and a missing application told in a message.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QMainWindow>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <vector>

#include "../export/WorkbookCheck.h"
#include "../export/WorkbookFixture.h"
#include "shell/CMessageBoxDlg.h"
#include "app/ExcelExport.h"
#include "views/CTrafficModel.h"

namespace wirelens {
namespace {

// Hidden files count: a temporary workbook left behind is one.
bool IsEmptyFolder(const QString& path) {
  // System entries count too; "." and ".." are left out.
  return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty();
}

// One message the export showed through the message hook, with its text and its icon code as
// passed.
struct Message {
  QString text;
  int icon;
};

// A window whose table view shows a traffic model over four rows, and export hooks that record
// what the export asks of the system.
class ExcelExportTest : public ::testing::Test {
 protected:
  // Exports go to "exports" under the temporary folder. Opening only records the path and returns
  // openSucceeds, and messages are collected rather than shown.
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_grid.AddFourRows();
    m_view->setModel(&m_model);
    m_window.setCentralWidget(m_view);  // the window owns it
    m_hooks.folder = [this] { return m_dir.filePath("exports"); };
    m_hooks.open = [this](const QString& path) {
      opened.push_back(path);
      return openSucceeds;
    };
    m_hooks.message = [this](QWidget*, const QString& text, int icon) { messages.push_back({text, icon}); };
  }

  // askPath true stands for exporting with Shift, which asks the askPath hook for the path.
  ExcelExportResult Export(bool askPath = false) {
    return RunExcelExport(&m_window, m_model, *m_view->horizontalHeader(), m_hooks, askPath);
  }
  QString Path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }

  QTemporaryDir m_dir;
  testing::WorkbookGrid m_grid;
  // Built over m_grid's table, so m_grid must be declared before it.
  CTrafficModel m_model{m_grid.table};
  QMainWindow m_window;
  QTableView* m_view = new QTableView;
  ExcelExportHooks m_hooks;
  std::vector<QString> opened;
  std::vector<Message> messages;
  // Set to false to make the open hook report that no application was found.
  bool openSucceeds = true;
};

TEST_F(ExcelExportTest, WritesTheGridAsShownToADatedFileAndOpensIt) {
  // The sort, the hidden sections and the moved section together check that the export follows the
  // view rather than the model's order.
  m_model.sort(COL_URL, Qt::DescendingOrder);
  QHeaderView& header = *m_view->horizontalHeader();
  for (int c : {COL_USER, COL_PROGRAM, COL_TYPE, COL_REQUEST_HEADER_SIZE, COL_REQUEST_CONTENT_SIZE,
                COL_RESPONSE_HEADER_SIZE, COL_RESPONSE_CONTENT_SIZE, COL_PROTOCOL})
    header.hideSection(c);
  // Time Taken moves to visual place 0, so it heads the expected columns.
  header.moveSection(header.visualIndex(COL_TIME_TAKEN), 0);

  const ExcelExportResult result = Export();
  ASSERT_TRUE(result.written);
  const QFileInfo file(result.path);
  EXPECT_EQ(file.absolutePath(), QDir(Path("exports")).absolutePath());
  // The name is the prefix, the date, the time to the second, and .xlsx.
  EXPECT_TRUE(QRegularExpression(R"(^wirelens-\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.xlsx$)").match(file.fileName()).hasMatch())
      << file.fileName().toStdString();
  EXPECT_EQ(opened, std::vector<QString>{result.path});
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(m_window.statusBar()->currentMessage(), "Exported 4 rows to " + result.path + ".");

  // Only the four columns left visible, in visual order. The pending row's missing time is
  // expected as null.
  const std::string heading = R"J(["Time Taken (sec)", "#", "Full URL", "Status"])J";
  EXPECT_EQ(testing::CheckWorkbook(result.path.toStdString(), Path("expected.json").toStdString(),
                                   {testing::SheetJson("Traffic", heading,
                                                       {R"J([null, 2, "example.test/über/файл", "Pending..."])J",
                                                        R"J([1.5, 3, "example.test/café", "Failed"])J",
                                                        R"J([12.25, 4, ")J" + testing::kLongUrl + R"J(", "200 OK"])J",
                                                        R"J([0.125, 1, "example.test/a?q=1", "200 OK"])J"})}),
            "");

  // A second export in the same second takes a name of its own.
  const ExcelExportResult again = Export();
  ASSERT_TRUE(again.written);
  EXPECT_NE(again.path, result.path);
}

TEST_F(ExcelExportTest, WithShiftTheUsersPathIsUsedAndACancelWritesNothing) {
  QString asked;
  // The hook records the suggestion and answers with a path that has no extension, which the
  // export completes with .xlsx.
  m_hooks.askPath = [&](QWidget*, const QString& suggested) {
    asked = suggested;
    return Path("chosen");
  };
  const ExcelExportResult result = Export(true);
  ASSERT_TRUE(result.written);
  EXPECT_EQ(result.path, Path("chosen.xlsx"));
  EXPECT_TRUE(QFileInfo::exists(result.path));
  // The suggestion is the dated name in the export folder.
  EXPECT_TRUE(asked.startsWith(Path("exports/wirelens-"))) << asked.toStdString();

  // An empty answer stands for Cancel: nothing is written, opened or told.
  m_hooks.askPath = [](QWidget*, const QString&) { return QString(); };
  opened.clear();
  EXPECT_FALSE(Export(true).written);
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(messages.empty());
}

TEST_F(ExcelExportTest, ASplitIsToldInTheStatusBar) {
  // With 3 rows per sheet, the four rows take two sheets. The message still names the fixed limit
  // of 1048575 rows, not the hook's 3.
  m_hooks.rowsPerSheet = 3;
  m_hooks.rowsPerSlice = 1;
  const ExcelExportResult result = Export();
  ASSERT_TRUE(result.written);
  EXPECT_EQ(result.sheets, 2u);
  EXPECT_EQ(m_window.statusBar()->currentMessage(),
            "Exported 4 rows to " + result.path + ", on 2 sheets (a sheet holds 1048575 rows).");
}

TEST_F(ExcelExportTest, ACancelledExportLeavesNoWorkbook) {
  // One row per slice and no delay make the progress dialog show at once, so the zero timer finds
  // it once the export runs the event loop.
  m_hooks.rowsPerSlice = 1;
  m_hooks.progressDelayMs = 0;
  QTimer::singleShot(0, &m_window, [this] {
    auto* progress = m_window.findChild<QProgressDialog*>();
    // A fatal assertion here returns from the lambda only, but the failure is still recorded.
    ASSERT_NE(progress, nullptr);
    progress->cancel();
  });
  EXPECT_FALSE(Export().written);
  EXPECT_TRUE(IsEmptyFolder(Path("exports")));  // not even a hidden temporary file
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(messages.empty());
}

TEST_F(ExcelExportTest, FailuresAndAMissingApplicationAreToldInAMessage) {
  // The open hook fails, yet the workbook stays written and an information message names it.
  openSucceeds = false;
  const ExcelExportResult unopened = Export();
  ASSERT_TRUE(unopened.written);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text,
            "No application to open .xlsx files was found.\n\nThe workbook was written to " + unopened.path + ".");
  EXPECT_EQ(messages[0].icon, MB_ICON_INFORMATION);

  // The export folder cannot be made under a file; the target is a folder.
  QFile(Path("a-file")).open(QIODevice::WriteOnly);
  QDir().mkpath(Path("a-folder.xlsx"));
  // Each case gives the export folder, whether the path is asked for, and the expected start and
  // end of the error message.
  struct Case {
    std::function<QString()> folder;
    bool askPath;
    QString start, reason;
  };
  // The first case cannot make its folder under a plain file. The second asks for a path and gets
  // the folder a-folder.xlsx, so the write fails with the system's reason.
  const Case cases[] = {
      {[this] { return Path("a-file/exports"); }, false, "The workbook " + Path("a-file/exports/wirelens-"),
       ": its folder cannot be made."},
      {[this] { return m_dir.path(); }, true, "The workbook " + Path("a-folder.xlsx"), ": Is a directory."},
  };
  for (const Case& c : cases) {
    messages.clear();
    opened.clear();
    m_hooks.folder = c.folder;
    // Only the case with askPath true calls this hook.
    m_hooks.askPath = [this](QWidget*, const QString&) { return Path("a-folder.xlsx"); };
    EXPECT_FALSE(Export(c.askPath).written);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith(c.start)) << messages[0].text.toStdString();
    EXPECT_TRUE(messages[0].text.endsWith(c.reason)) << messages[0].text.toStdString();
    EXPECT_EQ(messages[0].icon, MB_ICON_ERROR);
    EXPECT_TRUE(opened.empty());
  }
  // The failed write left nothing inside the target folder.
  EXPECT_TRUE(IsEmptyFolder(Path("a-folder.xlsx")));
  EXPECT_TRUE(QDir(m_dir.path()).entryList({".*"}, QDir::Hidden | QDir::Files).isEmpty());  // no temporary workbook
}

}  // namespace
}  // namespace wirelens
