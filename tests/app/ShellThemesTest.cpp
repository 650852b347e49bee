#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPalette>
#include <QSettings>
#include <QTemporaryDir>

#include "shell/CCommandSet.h"
#include "base/CommandIds.h"
#include "shell/Themes.h"

using namespace wirelens;

namespace {

class ThemesTest : public ::testing::Test {
 protected:
  QString IniPath() const { return m_dir.filePath("Wirelens.conf"); }
  QTemporaryDir m_dir;
};

}  // namespace

TEST_F(ThemesTest, NothingSavedGivesBlue) {
  QSettings settings(IniPath(), QSettings::IniFormat);
  EXPECT_EQ(LoadSavedTheme(settings), Theme::Blue);
  settings.setValue("PaintManager/Theme", "NoSuchTheme");
  EXPECT_EQ(LoadSavedTheme(settings), Theme::Blue);
}

TEST_F(ThemesTest, SavedChoiceIsRestoredByANewSettingsObject) {
  for (Theme theme : {Theme::Black, Theme::Silver, Theme::Blue}) {
    {
      QSettings settings(IniPath(), QSettings::IniFormat);
      SaveTheme(settings, theme);
    }
    QSettings reopened(IniPath(), QSettings::IniFormat);
    EXPECT_EQ(LoadSavedTheme(reopened), theme) << ThemeName(theme).toStdString();
  }
}

TEST_F(ThemesTest, ThemeCommandInstallsAndSavesAtOnce) {
  ApplyTheme(Theme::LunaBlue);
  const QColor startWindow = QApplication::palette().color(QPalette::Window);
  QSettings settings(IniPath(), QSettings::IniFormat);
  CCommandSet commands;
  BindThemeCommands(commands, settings);

  commands.Action(ID_THEME_BLACK)->trigger();
  EXPECT_EQ(CurrentTheme(), Theme::Black);
  const QColor blackWindow = QApplication::palette().color(QPalette::Window);
  EXPECT_NE(blackWindow, startWindow);
  EXPECT_FALSE(qApp->styleSheet().isEmpty());
  // Saved without waiting for exit: another reader sees it now.
  QSettings other(IniPath(), QSettings::IniFormat);
  EXPECT_EQ(LoadSavedTheme(other), Theme::Black);

  commands.Action(ID_THEME_SILVER)->trigger();
  EXPECT_EQ(CurrentTheme(), Theme::Silver);
  EXPECT_NE(QApplication::palette().color(QPalette::Window), blackWindow);
  // The theme commands show no checked state.
  EXPECT_FALSE(commands.Action(ID_THEME_SILVER)->isCheckable());
}

TEST_F(ThemesTest, EachThemeHasItsOwnLook) {
  QList<QColor> windows;
  for (Theme theme : {Theme::LunaBlue, Theme::Blue, Theme::Silver, Theme::Black}) {
    ApplyTheme(theme);
    const QColor c = QApplication::palette().color(QPalette::Window);
    EXPECT_FALSE(windows.contains(c)) << ThemeName(theme).toStdString();
    windows << c;
  }
}
