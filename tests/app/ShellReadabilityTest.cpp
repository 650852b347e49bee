// What a user reads on the ribbon in every theme: pictures and captions with
// enough contrast on their own background, and Enable pictures that show
// whether the feature is on.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QToolButton>

#include "InkProbe.h"
#include "shell/CCommandSet.h"
#include "shell/CRibbonBar.h"
#include "shell/CRibbonButton.h"
#include "base/CommandIds.h"
#include "shell/Themes.h"

using namespace wirelens;

namespace {

// Every theme the ribbon is checked in; LunaBlue is also the theme the tests start and end with.
const Theme kAllThemes[] = {Theme::LunaBlue, Theme::Blue, Theme::Silver, Theme::Black};

// Counts shown pixels whose red, green and blue differences from 0xf0, 0x9a and 0x1a add up to
// under 40; a pixel at 0xf0, 0xa0, 0x20 differs by 12 and counts.
int AccentPixels(QWidget* widget) {
  const QImage image = ShownImage(widget);
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      count += std::abs(c.red() - 0xf0) + std::abs(c.green() - 0x9a) + std::abs(c.blue() - 0x1a) < 40;
    }
  return count;
}

}  // namespace

// The ribbon is built once and follows each theme change, as in the window.
TEST(Readability, RibbonPicturesAndCaptionsStandOutInEveryTheme) {
  ApplyTheme(Theme::LunaBlue);
  CCommandSet commands;
  CRibbonBar ribbon(commands);
  ribbon.resize(1000, ribbon.sizeHint().height());
  ribbon.show();
  for (Theme theme : kAllThemes) {
    ApplyTheme(theme);
    // Processing events lets the theme change repaint the ribbon before it is grabbed.
    QApplication::processEvents();
    const std::string name = ThemeName(theme).toStdString();
    QList<std::pair<const char*, QToolButton*>> chrome{
        {"save selected", ribbon.QuickAccessButton(ID_FILE_SAVE_SELECTED_ITEM)},
        {"print", ribbon.QuickAccessButton(ID_FILE_PRINT)},
        {"about", ribbon.RightButton(ID_APP_ABOUT)},
        {"application", ribbon.ApplicationButton()},
    };
    for (const auto& [what, button] : chrome) EXPECT_GE(PictureContrast(button), kIconContrast) << name << " " << what;
    for (int command : {ID_FILE_SAVE_SUMMARY, ID_FILTERS_SET, ID_HIGHLIGHT_SET, ID_EDIT_FIND, ID_FILTERS_ENABLE}) {
      EXPECT_GE(PictureContrast(ribbon.Button(command)), kIconContrast) << name << " " << command;
    }
    for (QLabel* caption : ribbon.findChildren<QLabel*>("RibbonGroupCaption")) {
      // Hidden captions are skipped, since the user never reads them.
      if (!caption->isVisible()) continue;
      EXPECT_GE(DrawnContrast(caption), kTextContrast) << name << " " << caption->text().toStdString();
    }
  }
  // Sets LunaBlue back so that the global theme does not carry the last tested theme into later
  // tests.
  ApplyTheme(Theme::LunaBlue);
}

TEST(Readability, EnablePictureShowsTheRealState) {
  CCommandSet commands;
  CRibbonBar ribbon(commands);
  ribbon.resize(1000, ribbon.sizeHint().height());
  ribbon.show();
  for (int command : {ID_FILTERS_ENABLE, ID_HIGHLIGHT_ENABLE}) {
    bool on = false;
    // The updater makes the action checkable and reads on by reference, so changing on and calling
    // Update is enough to change the shown state.
    commands.SetUpdater(command, [&on](QAction* a) {
      a->setCheckable(true);
      a->setChecked(on);
    });
    CRibbonButton* button = ribbon.Button(command);
    QApplication::processEvents();
    // Off, the picture must hold no accent pixel at all; on, it must hold more than four.
    EXPECT_EQ(AccentPixels(button), 0) << command << ": an unticked box while off";
    on = true;
    commands.Update(command);
    QApplication::processEvents();
    EXPECT_GT(AccentPixels(button), 4) << command << ": the tick while on";
  }
}
