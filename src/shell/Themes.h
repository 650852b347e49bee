// The colour themes: a palette and a style sheet for the whole application,
// so every window and dialog repaints in the chosen theme.
#pragma once

#include <QColor>
#include <QString>

class QSettings;

namespace wirelens {

class CCommandSet;

// LunaBlue is only the start-up theme, installed before the saved one is
// loaded; the user chooses among Blue, Silver and Black.
enum class Theme { LunaBlue, Blue, Silver, Black };

void ApplyTheme(Theme theme);
Theme CurrentTheme();

QString ThemeName(Theme theme);

// Readable contrast, as the WCAG ratio of relative luminances: text needs
// 4.5, the ink of a picture 3.
constexpr double kTextContrast = 4.5;
constexpr double kIconContrast = 3.0;
double ContrastRatio(const QColor& a, const QColor& b);

// The ink of the pictures on the current theme's chrome (title row, status
// bar, menus): the pictures' own ink, or a light one where that is too dark.
QColor ChromeIconInk();

// The saved theme under "PaintManager"; Blue when none (or an unknown one)
// is saved.
Theme LoadSavedTheme(QSettings& settings);
// Saves at once, so a crash later does not lose the choice.
void SaveTheme(QSettings& settings, Theme theme);

// Commands 32802 to 32804: install the theme, save it and redraw the
// commands' pictures in its ink. The settings object must outlive the
// command set.
void BindThemeCommands(CCommandSet& commands, QSettings& settings);

}  // namespace wirelens
