#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "shell/CCommandSet.h"
#include "shell/CRibbonBar.h"
#include "shell/CRibbonButton.h"
#include "base/CommandIds.h"

using namespace wirelens;

namespace {

struct Fixture {
  CCommandSet commands;
  CRibbonBar ribbon{commands};
};

struct ButtonCase {
  int command;
  const char* caption;
  bool large;
  const char* tip;
};

}  // namespace

TEST(Ribbon, PagesAndGroupsInOrderWithHomeSelected) {
  Fixture f;
  ASSERT_EQ(f.ribbon.PageCount(), 2);
  EXPECT_EQ(f.ribbon.PageCaption(0), "Home");
  EXPECT_EQ(f.ribbon.PageCaption(1), "View");
  EXPECT_EQ(f.ribbon.CurrentPage(), 0);
  EXPECT_EQ(f.ribbon.GroupIds(0), (QList<int>{50000, 50001, 50002, 50003, 50007, 50006}));
  EXPECT_EQ(f.ribbon.GroupIds(1), (QList<int>{50004, 50005}));
  const QStringList captions{"Log Files", "Filters", "Highlighting", "Find", "Windows", "UI Theme"};
  for (int i = 0; i < captions.size(); ++i) EXPECT_EQ(f.ribbon.GroupCaption(50000 + i), captions[i]);
  EXPECT_EQ(f.ribbon.GroupCaption(ID_GROUP_HTTPS), "HTTPS");
  EXPECT_EQ(f.ribbon.Group(50005)->property("commandText").toString(), "UI Themes");
}

TEST(Ribbon, ButtonsCarryCaptionSizeAndScreenTip) {
  Fixture f;
  const ButtonCase cases[] = {
      {ID_FILE_SAVE_SUMMARY, "Save Summary", true, "Save the summary to a file."},
      {ID_CLEAR_LOG, "Clear Log", false, "Clear the log window."},
      {ID_EXPORT_EXCEL, "Export To Excel", false, "Export the summary to Excel."},
      {ID_FILTERS_SET, "Set Filters", true, "Create / edit filtering rules."},
      {ID_FILTERS_ENABLE, "Enable", false, "Enable filters."},
      {ID_FILTERS_APPLY, "Apply Now", false, "Apply flters to list now."},
      {ID_HIGHLIGHT_SET, "Set Rules", true, "Create / edit highlighting rules."},
      {ID_HIGHLIGHT_ENABLE, "Enable", false, "Enable highlighting."},
      {ID_HIGHLIGHT_APPLY, "Apply Now", false, "Apply highlighting to the list now."},
      {ID_EDIT_FIND, "Find Item", true, "Find an item or text."},
      {ID_VIEW_MAIN, "Main", true, "Switch to the Main view."},
      {ID_VIEW_SUMMARY, "Summary Pane", true, "Show / Hide the Summary Pane."},
      {ID_THEME_BLUE, "Blue", true, "Change the UI Theme to Blue."},
      {ID_THEME_SILVER, "Silver", true, "Change the UI Theme to Silver."},
      {ID_THEME_BLACK, "Black", true, "Change the UI Theme to Black."},
      {ID_HTTPS_INTERCEPT, "Intercept HTTPS", true,
       "Read HTTPS traffic through your own certificate authority (from the next start)."},
      {ID_HTTPS_SETUP, "HTTPS...", false, "Show the certificate authority and make browsers and the system trust it."},
      {ID_LAUNCH_PROGRAM, "Launch Program...", false, "Start a program that sends its traffic through the monitor."},
  };
  for (const ButtonCase& c : cases) {
    CRibbonButton* b = f.ribbon.Button(c.command);
    ASSERT_NE(b, nullptr) << c.command;
    EXPECT_EQ(b->text(), c.caption) << c.command;
    EXPECT_EQ(b->iconSize(), c.large ? QSize(32, 32) : QSize(16, 16)) << c.command;
    EXPECT_EQ(b->ScreenTipTitle(), c.caption) << c.command;
    EXPECT_EQ(b->ScreenTipText(), c.tip) << c.command;
    EXPECT_TRUE(b->toolTip().contains(c.tip)) << c.command;
    EXPECT_FALSE(b->icon().isNull()) << c.command;
  }
}

TEST(Ribbon, SaveSummaryDropDownListsItsItemsAndRunsSaveAll) {
  Fixture f;
  CRibbonButton* button = f.ribbon.Button(ID_FILE_SAVE_SUMMARY);
  ASSERT_NE(button, nullptr);
  ASSERT_NE(button->menu(), nullptr);
  QStringList items;
  QAction* saveAll = nullptr;
  for (QAction* a : button->menu()->actions()) {
    items << (a->isSeparator() ? QStringLiteral("-") : QString::number(a->data().toInt()) + ' ' + a->text());
    if (a->data().toInt() == ID_FILE_SAVE_ALL) saveAll = a;
  }
  EXPECT_EQ(items, (QStringList{"32775 Save Selected Item", "32776 Save Summary", "32777 Save All",
                                "32840 Save as HAR...", "32841 Open HAR...", "-",
                                "32790 Save Header and Content Decoded", "32791 Save Header and Content RAW", "-",
                                "32792 Save Content Decoded", "32793 Save Content RAW"}));
  QSignalSpy spy(&f.commands, &CCommandSet::commandTriggered);
  ASSERT_NE(saveAll, nullptr);
  saveAll->trigger();
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).toInt(), ID_FILE_SAVE_ALL);
}

TEST(Ribbon, WindowsDropDownListsTheFivePages) {
  Fixture f;
  QStringList items;
  for (QAction* a : f.ribbon.Button(ID_VIEW_MAIN)->menu()->actions())
    items << (a->isSeparator() ? QStringLiteral("-") : a->text());
  EXPECT_EQ(items, (QStringList{"Main", "-", "Request Details", "Request Preview", "-", "Response Details",
                                "Response Preview"}));
}

TEST(Ribbon, ButtonClickRunsItsCommandAndShowsTheOwnersState) {
  Fixture f;
  f.ribbon.show();
  bool on = true;
  f.commands.SetUpdater(ID_HIGHLIGHT_ENABLE, [&](QAction* a) { a->setChecked(on); });
  f.commands.SetUpdater(ID_HIGHLIGHT_SET, [&](QAction* a) { a->setEnabled(on); });
  f.commands.SetUpdater(ID_HIGHLIGHT_APPLY, [&](QAction* a) { a->setEnabled(on); });
  // The owner flips the state when the command runs.
  QObject::connect(f.commands.Action(ID_HIGHLIGHT_ENABLE), &QAction::triggered, [&] {
    on = !on;
    f.commands.UpdateAll();
  });
  EXPECT_TRUE(f.ribbon.Button(ID_HIGHLIGHT_ENABLE)->isChecked());

  QSignalSpy spy(&f.commands, &CCommandSet::commandTriggered);
  QTest::mouseClick(f.ribbon.Button(ID_HIGHLIGHT_ENABLE), Qt::LeftButton);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).toInt(), ID_HIGHLIGHT_ENABLE);
  EXPECT_FALSE(on);
  EXPECT_FALSE(f.ribbon.Button(ID_HIGHLIGHT_ENABLE)->isChecked());
  EXPECT_FALSE(f.ribbon.Button(ID_HIGHLIGHT_SET)->isEnabled());
  EXPECT_FALSE(f.ribbon.Button(ID_HIGHLIGHT_APPLY)->isEnabled());

  // A disabled button does not run its command.
  QTest::mouseClick(f.ribbon.Button(ID_HIGHLIGHT_SET), Qt::LeftButton);
  EXPECT_EQ(spy.count(), 1);
}

TEST(Ribbon, QuickAccessAboutAndApplicationButton) {
  Fixture f;
  ASSERT_NE(f.ribbon.QuickAccessButton(ID_FILE_SAVE_SELECTED_ITEM), nullptr);
  ASSERT_NE(f.ribbon.QuickAccessButton(ID_FILE_PRINT), nullptr);
  EXPECT_EQ(f.ribbon.QuickAccessButton(ID_FILE_PRINT)->ScreenTipText(), "Print");
  EXPECT_EQ(f.ribbon.QuickAccessButton(ID_FILE_SAVE_SELECTED_ITEM)->ScreenTipText(), "Save Selected Item");
  ASSERT_NE(f.ribbon.RightButton(ID_APP_ABOUT), nullptr);
  EXPECT_EQ(f.ribbon.RightButton(ID_APP_ABOUT)->ScreenTipText(), "About");

  QSignalSpy spy(&f.commands, &CCommandSet::commandTriggered);
  f.ribbon.show();
  QTest::mouseClick(f.ribbon.QuickAccessButton(ID_FILE_PRINT), Qt::LeftButton);
  QTest::mouseClick(f.ribbon.RightButton(ID_APP_ABOUT), Qt::LeftButton);
  ASSERT_EQ(spy.count(), 2);
  EXPECT_EQ(spy.at(0).at(0).toInt(), ID_FILE_PRINT);
  EXPECT_EQ(spy.at(1).at(0).toInt(), ID_APP_ABOUT);

  ASSERT_NE(f.ribbon.ApplicationMenu(), nullptr);
  EXPECT_TRUE(f.ribbon.ApplicationMenu()->actions().isEmpty());
  EXPECT_FALSE(f.ribbon.ApplicationButton()->icon().isNull());
}

TEST(Ribbon, StateRoundTripsAndBadStateIsIgnored) {
  QByteArray saved;
  {
    Fixture f;
    f.ribbon.SelectPage(1);
    f.ribbon.SetMinimised(true);
    saved = f.ribbon.SaveState();
  }
  Fixture f;
  EXPECT_FALSE(f.ribbon.RestoreState(QByteArray()));
  EXPECT_FALSE(f.ribbon.RestoreState(QByteArray("garbage that is not a ribbon state")));
  QByteArray truncated = saved.left(saved.size() - 2);
  EXPECT_FALSE(f.ribbon.RestoreState(truncated));
  EXPECT_EQ(f.ribbon.CurrentPage(), 0);
  EXPECT_FALSE(f.ribbon.IsMinimised());

  ASSERT_TRUE(f.ribbon.RestoreState(saved));
  EXPECT_EQ(f.ribbon.CurrentPage(), 1);
  EXPECT_TRUE(f.ribbon.IsMinimised());
}

namespace {

// Every button and caption on the selected page shows its whole text.
void ExpectNothingCut(CRibbonBar& ribbon, const char* where) {
  for (QWidget* widget : ribbon.findChildren<QWidget*>()) {
    if (!widget->isVisible() || !widget->isVisibleTo(&ribbon)) continue;
    if (!qobject_cast<QToolButton*>(widget) && widget->objectName() != "RibbonGroupCaption") continue;
    EXPECT_GE(widget->width(), widget->sizeHint().width())
        << where << ": " << widget->objectName().toStdString() << " is cut";
  }
}

void ResizeRibbon(CRibbonBar& ribbon, int width) {
  ribbon.resize(width, ribbon.sizeHint().height());
  QApplication::sendPostedEvents();
  QApplication::processEvents();
}

}  // namespace

TEST(Ribbon, NarrowRibbonCollapsesGroupsFromTheRightInsteadOfCuttingCaptions) {
  Fixture f;
  f.ribbon.show();
  ResizeRibbon(f.ribbon, 1200);
  ExpectNothingCut(f.ribbon, "wide");
  for (int group : f.ribbon.GroupIds(0)) EXPECT_FALSE(f.ribbon.IsGroupCollapsed(group)) << group;

  ResizeRibbon(f.ribbon, 640);
  ExpectNothingCut(f.ribbon, "narrow");
  EXPECT_TRUE(f.ribbon.IsGroupCollapsed(ID_GROUP_FIND));
  EXPECT_FALSE(f.ribbon.IsGroupCollapsed(ID_GROUP_LOG_FILES));
  // A collapsed group is one button: the group's picture and caption, its
  // commands in a list.
  QToolButton* find = f.ribbon.CollapsedGroupButton(ID_GROUP_FIND);
  ASSERT_NE(find, nullptr);
  EXPECT_TRUE(find->isVisible());
  EXPECT_EQ(find->text(), "Find");
  EXPECT_EQ(find->iconSize(), QSize(32, 32));
  ASSERT_NE(find->menu(), nullptr);
  EXPECT_TRUE(find->menu()->actions().contains(f.commands.Action(ID_EDIT_FIND)));
  EXPECT_FALSE(f.ribbon.Group(ID_GROUP_FIND)->isVisible());

  ResizeRibbon(f.ribbon, 120);  // as narrow as the title row allows: all collapse
  for (int group : f.ribbon.GroupIds(0)) EXPECT_TRUE(f.ribbon.IsGroupCollapsed(group)) << group;

  ResizeRibbon(f.ribbon, 1200);
  ExpectNothingCut(f.ribbon, "wide again");
  for (int group : f.ribbon.GroupIds(0)) EXPECT_FALSE(f.ribbon.IsGroupCollapsed(group)) << group;
  f.ribbon.SelectPage(1);
  ResizeRibbon(f.ribbon, 200);
  EXPECT_TRUE(f.ribbon.IsGroupCollapsed(ID_GROUP_UI_THEME));
  ExpectNothingCut(f.ribbon, "view page");
}
