// "Save as HAR..." and "Open HAR..." of the Log Files drop-down.
//
// Saving writes the items that are in the log when the command starts, in
// slices on the UI thread behind a window-modal progress dialog: the window
// keeps painting and capture goes on into the log meanwhile, while the user
// cannot clear or filter the log under the writer. The file is written beside
// its target and renamed over it when whole; a cancelled save leaves the
// target as it was.
//
// Opening replays the file into the log as fast as it can be read, after the
// items already there; a running proxy pauses meanwhile and listens again
// when the file is in (the frame's LoadHar / EndHarLoad).
#pragma once

#include <QString>

#include <cstddef>

class QDateTime;
class QWidget;

namespace wirelens {

class CMainFrame;
class CTrafficLog;

// "wirelens-2026-12-13_21-04-05.har"
QString HarFileName(const QDateTime& when);

struct HarGaps;

inline constexpr std::size_t kHarItemsPerSlice = 256;

// Writes the log's items to path with progress; false when the file could
// not be written or the user cancelled. gaps, when given, counts the items
// whose content the file does not hold whole; failure, when given, gets why
// the file could not be written (the system's reason), and stays empty when
// the user cancelled.
bool SaveLogAsHar(QWidget* owner, const CTrafficLog& log, const QString& path, std::size_t itemsPerSlice = kHarItemsPerSlice,
                  HarGaps* gaps = nullptr, QString* failure = nullptr);

// The commands: a file dialog, then the work above; a file that cannot be
// written is told in an error message naming it and the reason, a saved file
// that lacks content in a warning.
void RunHarSave(QWidget* owner, const CTrafficLog& log);
// Saving without the dialog (tests, scripted runs), with the messages above.
void SaveHarWithMessages(QWidget* owner, const CTrafficLog& log, const QString& path);
void RunHarOpen(CMainFrame& frame);
// Opening without the dialog (tests, scripted runs); returns at once, the
// progress dialog closes when the file is in.
void OpenHarWithProgress(CMainFrame& frame, const QString& path);

}  // namespace wirelens
