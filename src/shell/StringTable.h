// The program's string table: texts addressed by number, as the menus, the
// ribbon, the status bar and the messages use them.
#pragma once

#include <QString>

namespace wirelens {

enum StringId : int {
  IDS_TEXT_NOT_FOUND = 129,
  IDS_PARAM_NAME_EMPTY = 131,
  IDS_PARAM_VALUE_EMPTY = 132,
  IDS_EXPORT_NO_APPLICATION = 133,
  IDS_EXPORT_CANNOT_WRITE = 134,
  IDS_EXPORT_DONE = 135,
  IDS_EXPORT_DONE_SHEETS = 136,
  IDS_EXPORT_PROGRESS = 137,
  IDS_EXPORT_COMPRESSING = 138,
  IDS_EXPORT_ASK_TITLE = 139,
  IDS_EXPORT_CANCEL = 140,
  IDS_CLEAR_LOG_QUESTION = 23370,
  IDS_INDICATOR_SENT = 23371,
  IDS_INDICATOR_RECV = 23372,
  IDS_INDICATOR_FILTERED = 23373,
  IDS_APP_TITLE = 57344,
  IDS_IDLE_MESSAGE = 57345,
};

// The text of a string id; an id without a string gives the empty text.
QString LoadString(int id);

// Command strings may hold "status prompt\ntool tip": the two halves.
QString StatusPrompt(int id);
QString ToolTipText(int id);

// The window and message box caption, "Tollwick Wirelens".
QString ProgramTitle();

}  // namespace wirelens
