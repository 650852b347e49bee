// The File menu's saves: the three log files and the four header and content
// forms, each behind its file or folder dialog.
#pragma once

#include <functional>

class QWidget;

namespace wirelens {

struct CHTTPItem;
class CTrafficLog;
// The grid's focused item at the time of the call (the log may grow while a dialog is open).
using FocusedItemFn = std::function<const CHTTPItem*()>;

bool IsLogFileSave(int command);
bool IsSideFilesSave(int command);

// Asks for the file, then writes it (nothing for "Save Selected Item" with no
// focused item). A file that cannot be written ends the command silently.
void RunLogFileSave(QWidget* owner, int command, const CTrafficLog& log, const FocusedItemFn& focused);
// With a focused item: asks for the folder, then writes the two files.
void RunSideFilesSave(QWidget* owner, int command, const CHTTPItem* focused);

}  // namespace wirelens
