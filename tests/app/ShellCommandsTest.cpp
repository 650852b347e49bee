/*
 * Checks the command set behind the window's menus. The main and context menus are flattened into
 * text lines and compared whole, every registered command is checked for its text, status tip and
 * checkability, and updaters and triggers are exercised. Flatten walks popups recursively, so the
 * expected lists spell out nesting with '>' and '<'.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QSignalSpy>

#include "shell/CCommandSet.h"
#include "base/CommandIds.h"

using namespace wirelens;

namespace {

// A menu flattened to lines: "id text" for commands, "-" for separators,
// ">title" and "<" around popups.
QStringList Flatten(const QMenu* menu) {
  QStringList lines;
  for (QAction* a : menu->actions()) {
    if (a->isSeparator()) {
      lines << QStringLiteral("-");
    } else if (a->menu()) {
      lines << QStringLiteral(">") + a->text();
      // Recursing here puts a popup's items between its '>' line and its closing '<', so a nested
      // popup such as UI Theme ends with two '<' in a row.
      lines << Flatten(a->menu());
      lines << QStringLiteral("<");
    } else {
      // The command id is kept in the action's data; an action with no data would print as 0.
      QString line = QString::number(a->data().toInt()) + QLatin1Char(' ') + a->text();
      if (!a->shortcut().isEmpty()) line += QLatin1Char('\t') + a->shortcut().toString();
      lines << line;
    }
  }
  return lines;
}

}  // namespace

TEST(CommandSet, Menu128HoldsEveryCommandWithItsText) {
  CCommandSet commands;
  // With no parent, the menu is owned only by this pointer.
  std::unique_ptr<QMenu> menu(commands.BuildMenu128(nullptr));
  const QStringList expected{
      ">File", "32775 Save Selected Item", "32776 Save Summary", "32777 Save All", "32840 Save as HAR...",
      "32841 Open HAR...", "-",
      "32790 Save Header and Content Decoded", "32791 Save Header and Content RAW", "-",
      "32792 Save Content Decoded", "32793 Save Content RAW", "-", "57665 Exit", "<",
      ">Edit", "57636 Find\tCtrl+F", "-", "32806 Select All\tCtrl+A", "<",
      ">Filters", "32807 Set Filters", "32808 Enable", "32809 Apply Now", "<",
      ">Highlighting", "32814 Set Rules", "32816 Enable", "32815 Apply Now", "<",
      ">View", "32796 Main", "-", "32779 Request Details", "32780 Request Preview", "-",
      "32781 Response Details", "32782 Response Preview", "-", "32795 Summary", "-",
      ">UI Theme", "32802 Blue", "32803 Silver", "32804 Black", "<", "<",
      ">Tools", "32783 Clear Log", "32785 Export To Excel", "-", "32818 First", "32819 Previous",
      "32820 Next", "32821 Last", "-", "32830 Intercept HTTPS", "32831 HTTPS...", "32832 Launch Program...",
      "32833 Capture Source...", "<",
      ">Help", "57664 About Tollwick Wirelens...", "<"};
  EXPECT_EQ(Flatten(menu.get()), expected);
}

TEST(CommandSet, ContextMenu135IsFindCopySelectAll) {
  CCommandSet commands;
  std::unique_ptr<QMenu> menu(commands.BuildContextMenu135(nullptr));
  EXPECT_EQ(Flatten(menu.get()),
            (QStringList{"57636 Find\tCtrl+F", "-", "57634 Copy\tCtrl+C", "32806 Select All\tCtrl+A"}));
}

TEST(CommandSet, EveryCommandHasTextStatusTipAndAKnownCheckableState) {
  CCommandSet commands;
  const QList<int> checkable{ID_FILTERS_ENABLE, ID_HIGHLIGHT_ENABLE, ID_VIEW_SUMMARY_BAR, ID_HTTPS_INTERCEPT};
  for (int id : commands.CommandIds()) {
    QAction* a = commands.Action(id);
    ASSERT_NE(a, nullptr) << id;
    EXPECT_FALSE(a->text().isEmpty()) << id;
    EXPECT_FALSE(a->statusTip().isEmpty()) << id;
    // Only the four ids in checkable may be checkable; any other checkable action fails here.
    EXPECT_EQ(a->isCheckable(), checkable.contains(id)) << id;
  }
  EXPECT_EQ(commands.Action(ID_EDIT_FIND)->statusTip(), "Find the specified text");
  EXPECT_EQ(commands.Action(ID_NAV_NEXT)->statusTip(), "Next");
  // Print appears in neither menu above but still has an action.
  EXPECT_EQ(commands.Action(ID_FILE_PRINT)->text(), "Print");
  // An id with no command gives nullptr rather than an action.
  EXPECT_EQ(commands.Action(12345), nullptr);
}

TEST(CommandSet, UpdatersDecideStateAndTriggersReportTheirId) {
  CCommandSet commands;
  bool on = false;
  commands.SetUpdater(ID_HIGHLIGHT_ENABLE, [&](QAction* a) { a->setChecked(on); });
  commands.SetUpdater(ID_HIGHLIGHT_SET, [&](QAction* a) { a->setEnabled(on); });
  // on is still false, so both stay off whether or not SetUpdater runs the updater at once.
  EXPECT_FALSE(commands.Action(ID_HIGHLIGHT_ENABLE)->isChecked());
  EXPECT_FALSE(commands.Action(ID_HIGHLIGHT_SET)->isEnabled());
  on = true;
  // UpdateAll reruns each updater, which reads on by reference and now sets checked and enabled.
  commands.UpdateAll();
  EXPECT_TRUE(commands.Action(ID_HIGHLIGHT_ENABLE)->isChecked());
  EXPECT_TRUE(commands.Action(ID_HIGHLIGHT_SET)->isEnabled());

  // The spy must exist before the trigger so that the emitted id is recorded.
  QSignalSpy spy(&commands, &CCommandSet::commandTriggered);
  commands.Action(ID_CLEAR_LOG)->trigger();
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).toInt(), ID_CLEAR_LOG);
}
