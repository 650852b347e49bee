/*
 * Describes the ribbon as nested constant tables that the shell builds its widgets from: pages
 * hold groups, groups hold buttons, and a button may carry a drop-down list. Each table is a
 * function-local static built on the first call and then handed out by reference, so callers may
 * keep the reference. Captions and tips are string ids resolved through the string table, except
 * on title-row buttons, which carry their texts directly.
 */
#include "shell/RibbonLayout.h"

#include "base/CommandIds.h"

namespace wirelens {

// Button rows read command, caption string id, large flag, picture, tip string id, drop-down. For
// example, group ID_GROUP_LOG_FILES takes its caption from string 33301, "Log Files", and a {0, 0}
// drop-down item is a separator. A button's own command can reappear in its drop-down, as
// ID_FILE_SAVE_SUMMARY and ID_VIEW_MAIN do.
const std::vector<RibbonPageSpec>& RibbonPages() {
  static const std::vector<RibbonPageSpec> pages{
      {"Home",
       {
           {ID_GROUP_LOG_FILES, 33301, IDB_LOG_FILES,
            {
                {ID_FILE_SAVE_SUMMARY, 34307, true, IDB_LOG_FILES, 34308,
                 {{ID_FILE_SAVE_SELECTED_ITEM, 34313},
                  {ID_FILE_SAVE_SUMMARY, 34314},
                  {ID_FILE_SAVE_ALL, 34315},
                  {ID_FILE_SAVE_HAR, 34360},
                  {ID_FILE_OPEN_HAR, 34361},
                  {0, 0},
                  {ID_FILE_SAVE_HEADER_CONTENT_DECODED, 34316},
                  {ID_FILE_SAVE_HEADER_CONTENT_RAW, 34317},
                  {0, 0},
                  {ID_FILE_SAVE_CONTENT_DECODED, 34318},
                  {ID_FILE_SAVE_CONTENT_RAW, 34319}}},
                {ID_CLEAR_LOG, 34309, false, IDB_CLEAR_LOG, 34310, {}},
                {ID_EXPORT_EXCEL, 34311, false, IDB_EXPORT_EXCEL, 34312, {}},
            }},
           {ID_GROUP_FILTERS, 33302, IDB_FILTERS,
            {
                {ID_FILTERS_SET, 34320, true, IDB_FILTERS, 34321, {}},
                {ID_FILTERS_ENABLE, 34322, false, IDB_ENABLE, 34323, {}},
                {ID_FILTERS_APPLY, 34324, false, IDB_APPLY_NOW, 34325, {}},
            }},
           {ID_GROUP_HIGHLIGHTING, 33303, IDB_HIGHLIGHTING,
            {
                {ID_HIGHLIGHT_SET, 34326, true, IDB_HIGHLIGHTING, 34327, {}},
                {ID_HIGHLIGHT_ENABLE, 34328, false, IDB_ENABLE, 34329, {}},
                {ID_HIGHLIGHT_APPLY, 34330, false, IDB_APPLY_NOW, 34331, {}},
            }},
           {ID_GROUP_FIND, 33304, IDB_FIND,
            {
                {ID_EDIT_FIND, 34332, true, IDB_FIND, 34333, {}},
            }},
           {ID_GROUP_CAPTURE, 33308, IDB_CAPTURE_SOURCE,
            {
                {ID_CAPTURE_SOURCE, 34354, true, IDB_CAPTURE_SOURCE, 34355, {}},
            }},
           {ID_GROUP_HTTPS, 33307, IDB_HTTPS,
            {
                {ID_HTTPS_INTERCEPT, 34348, true, IDB_INTERCEPT, 34349, {}},
                {ID_HTTPS_SETUP, 34350, false, IDB_HTTPS, 34351, {}},
                {ID_LAUNCH_PROGRAM, 34352, false, IDB_LAUNCH, 34353, {}},
            }},
       }},
      {"View",
       {
           {ID_GROUP_WINDOWS, 33305, IDB_WINDOWS,
            {
                {ID_VIEW_MAIN, 34334, true, IDB_WINDOWS, 34335,
                 {{ID_VIEW_MAIN, 34334},
                  {0, 0},
                  {ID_VIEW_REQUEST_DETAILS, 34336},
                  {ID_VIEW_REQUEST_PREVIEW, 34337},
                  {0, 0},
                  {ID_VIEW_RESPONSE_DETAILS, 34338},
                  {ID_VIEW_RESPONSE_PREVIEW, 34339}}},
                {ID_VIEW_SUMMARY, 34340, true, IDB_SUMMARY_PANE, 34341, {}},
            }},
           {ID_GROUP_UI_THEME, 33306, IDB_THEME_BLUE,
            {
                {ID_THEME_BLUE, 34342, true, IDB_THEME_BLUE, 34343, {}},
                {ID_THEME_SILVER, 34344, true, IDB_THEME_SILVER, 34345, {}},
                {ID_THEME_BLACK, 34346, true, IDB_THEME_BLACK, 34347, {}},
            }},
       }},
  };
  // Pages come back in table order, Home before View, and groups and buttons keep their listed
  // order.
  return pages;
}

// Title-row buttons on the right: here only About, with its caption and tip given as literal text
// rather than string ids.
const std::vector<RibbonTitleButtonSpec>& RibbonRightButtons() {
  static const std::vector<RibbonTitleButtonSpec> buttons{
      {ID_APP_ABOUT, "About", IDB_ABOUT, "About"},
  };
  return buttons;
}

// Quick access buttons in listed order; Save Selected Item also sits in the Log Files drop-down
// under the same command.
const std::vector<RibbonTitleButtonSpec>& RibbonQuickAccess() {
  static const std::vector<RibbonTitleButtonSpec> buttons{
      {ID_FILE_SAVE_SELECTED_ITEM, "Save Selected Item", IDB_SAVE_SELECTED, "Save Selected Item"},
      {ID_FILE_PRINT, "Print", IDB_PRINT, "Print"},
  };
  return buttons;
}

}  // namespace wirelens
