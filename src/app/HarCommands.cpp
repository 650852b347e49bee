/*
 * Saves the traffic log as HAR and opens HAR files into the frame. Saving snapshots the item
 * pointers, streams them through CHarWriter into a CReplacingFile in slices, pumping events
 * between slices, and commits the file only when the writer ended well. Opening hands the path to
 * the frame's loader, shows a busy dialog whose label counts the new items, and calls EndHarLoad
 * once, either when capture ends or when the dialog is cancelled.
 */
#include "app/HarCommands.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "app/CMainFrame.h"
#include "shell/CMessageBoxDlg.h"
#include "capture/CTrafficLog.h"
#include "export/HarWriter.h"
#include "export/ReplacingFile.h"

namespace wirelens {
namespace {

const QString kHarFilter = QStringLiteral("HAR Files (*.har);;All Files (*)");
constexpr int kProgressDelayMs = 400;  // shorter work shows no dialog
constexpr int kLoadPollMs = 100;

QProgressDialog* MakeProgress(QWidget* owner, const QString& label, int maximum) {
  auto* progress = new QProgressDialog(label, QStringLiteral("Cancel"), 0, maximum, owner);
  progress->setWindowModality(Qt::WindowModal);
  progress->setMinimumDuration(kProgressDelayMs);
  // Reaching the maximum neither hides nor resets the dialog; the callers close or delete it
  // themselves.
  progress->setAutoClose(false);
  progress->setAutoReset(false);
  return progress;
}

// One item reads "1 item", anything else takes the plural, zero included.
QString Items(std::size_t n) { return n == 1 ? QStringLiteral("1 item") : QStringLiteral("%1 items").arg(n); }

// What the saved file lacks, or empty.
QString GapsText(const HarGaps& gaps) {
  QString text;
  if (gaps.notKept > 0)
    text = QStringLiteral("The content of %1 was not kept (no room for it beyond the memory budget): "
                          "their bodies in the file are incomplete, marked \"_truncated\".").arg(Items(gaps.notKept));
  if (gaps.undecoded > 0)
    text += (text.isEmpty() ? QString() : QStringLiteral("\n")) +
            QStringLiteral("The content of %1 could not be decoded.").arg(Items(gaps.undecoded));
  return text;
}

// False, keeping why in failure (when asked) from the errno of the call that just failed.
bool Fail(QString* failure) {
  // When errno is 0, EIO stands in so the failure text is never empty.
  if (failure) *failure = QString::fromLocal8Bit(std::strerror(errno ? errno : EIO));
  return false;
}

}  // namespace

QString HarFileName(const QDateTime& when) {
  return QStringLiteral("wirelens-") + when.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) + QStringLiteral(".har");
}

bool SaveLogAsHar(QWidget* owner, const CTrafficLog& log, const QString& path, std::size_t itemsPerSlice,
                  HarGaps* gaps, QString* failure) {
  // The items now: those that arrive while saving are not in the file.
  std::vector<const CHTTPItem*> items;
  items.reserve(log.m_arrItems.size());
  // Only raw pointers are kept. The items themselves stay owned by the log, so their addresses
  // hold while the log grows.
  for (const auto& item : log.m_arrItems) items.push_back(item.get());

  CReplacingFile file;
  if (!file.Open(path.toStdString())) return Fail(failure);
  CHarWriter writer(file.Sink(), HarClock::Now());
  QPointer<QProgressDialog> progress =
      MakeProgress(owner, QStringLiteral("Saving %1...").arg(QFileInfo(path).fileName()), static_cast<int>(items.size()));
  bool ok = writer.Begin();
  bool cancelled = false;
  // For example, 600 items with slices of 256 write 256, 512, then 600, moving the bar and
  // checking for a cancel after each slice.
  for (std::size_t done = 0; ok && !cancelled && done < items.size();) {
    for (std::size_t end = std::min(items.size(), done + itemsPerSlice); ok && done < end; ++done)
      ok = writer.Add(*items[done]);
    if (!ok) break;  // errno is still the write's
    progress->setValue(static_cast<int>(done));
    QCoreApplication::processEvents();  // paints, and takes capture events in
    cancelled = progress->wasCanceled();
  }
  // End is not called after a cancel, so the unfinished file is never committed.
  ok = ok && !cancelled && writer.End();
  // The failure text is filled only for write errors, never for a cancel, which the caller takes
  // as silence.
  if (!ok && !cancelled) Fail(failure);
  // progress may already be gone (QPointer), and deleting a null pointer does nothing.
  delete progress;
  if (!ok) return false;
  if (gaps) *gaps = writer.Gaps();
  // Commit puts the whole file in place; its failure also fills the failure text.
  return file.Commit() || Fail(failure);
}

void RunHarSave(QWidget* owner, const CTrafficLog& log) {
  const QString path = QFileDialog::getSaveFileName(owner, QStringLiteral("Save as HAR"),
                                                    HarFileName(QDateTime::currentDateTime()), kHarFilter);
  if (!path.isEmpty()) SaveHarWithMessages(owner, log, path);
}

void SaveHarWithMessages(QWidget* owner, const CTrafficLog& log, const QString& path) {
  HarGaps gaps;
  QString failure;
  if (SaveLogAsHar(owner, log, path, kHarItemsPerSlice, &gaps, &failure)) {
    // A saved file with gaps gets a warning; a cancel (false with an empty failure) gets no
    // message.
    if (!gaps.None()) ShowMessageText(owner, GapsText(gaps), false, MB_ICON_WARNING);
  } else if (!failure.isEmpty()) {
    ShowMessageText(owner, QStringLiteral("The HAR file %1 cannot be written: %2.").arg(path, failure), false,
                    MB_ICON_ERROR);
  }
}

void OpenHarWithProgress(CMainFrame& frame, const QString& path) {
  // Counting from the current size lets the label show only the items this file adds.
  const std::size_t before = frame.Log().ItemCount();
  if (!frame.LoadHar(path.toStdString())) return;
  // A maximum of 0 makes a busy indicator, and WA_DeleteOnClose frees the dialog, the timer with
  // it, once it closes.
  QProgressDialog* progress = MakeProgress(&frame, QString(), 0);
  progress->setAttribute(Qt::WA_DeleteOnClose);
  auto* poll = new QTimer(progress);
  const QString name = QFileInfo(path).fileName();
  // progress is the connection's context, so the label updates stop when the dialog is deleted.
  QObject::connect(poll, &QTimer::timeout, progress, [&frame, progress, before, name] {
    progress->setLabelText(QStringLiteral("Opening %1: %2 items").arg(name).arg(frame.Log().ItemCount() - before));
  });
  poll->start(kLoadPollMs);
  // Once: closing the dialog reports a cancel too.
  auto finish = [&frame, progress, done = std::make_shared<bool>(false)] {
    // Both signals can arrive, and close itself can lead back here; the shared flag makes only the
    // first call end the load.
    if (std::exchange(*done, true)) return;
    frame.EndHarLoad();
    progress->close();
  };
  QObject::connect(&frame, &CMainFrame::captureEnded, progress, finish);
  QObject::connect(progress, &QProgressDialog::canceled, progress, finish);
}

void RunHarOpen(CMainFrame& frame) {
  const QString path = QFileDialog::getOpenFileName(&frame, QStringLiteral("Open HAR"), QString(), kHarFilter);
  if (!path.isEmpty()) OpenHarWithProgress(frame, path);
}

}  // namespace wirelens
