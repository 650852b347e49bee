/*
 * Turns one of four colour sets into an application-wide palette and style sheet, remembers which
 * set is installed, and picks the ink for chrome pictures from it. ApplyTheme forces Fusion,
 * records the theme, then installs both. ChromeIconInk reads the recorded theme, so it only
 * reflects a theme once ApplyTheme has run. Themes are saved by name under one settings key, and
 * BindThemeCommands ties apply, save and icon refresh into one command.
 */
#include "shell/Themes.h"

#include <QAction>
#include <QApplication>
#include <QPalette>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>

#include <algorithm>
#include <cmath>

#include "shell/CCommandSet.h"
#include "base/CommandIds.h"
#include "shell/IconPainter.h"

namespace wirelens {
namespace {

// The same key for reading and writing, so a saved theme is found again on the next start.
const QString kKey = QStringLiteral("PaintManager/Theme");
// Used instead of the default ink when that ink falls below the picture contrast on the current
// chrome.
const QColor kLightInk(0xdd, 0xe8, 0xf5);  // pictures on dark chrome

// One theme's full colour set; MakePalette and MakeStyleSheet both read from it, so a colour
// changed here reaches both the dialogs and the ribbon.
struct ThemeColours {
  Theme theme;
  const char* name;
  QColor window;       // frames, dialogs, bars
  QColor chromeTop;    // ribbon and bars, top of the gradient
  QColor chromeBottom;
  QColor border;
  QColor chromeText;   // text on the chrome
  QColor tabSelected;  // selected ribbon tab, hot buttons
  QColor highlight;    // selection in lists
  QColor pageTop;      // the ribbon's page body
  QColor pageBottom;
  QColor pageText;
};

// Looked up by the Theme value, not by position; the first row also serves as the fallback in
// ColoursOf.
const ThemeColours kThemes[] = {
    {Theme::LunaBlue, "LunaBlue", QColor(0xec, 0xf2, 0xfb), QColor(0xe9, 0xf1, 0xfc), QColor(0xc4, 0xd8, 0xf2),
     QColor(0x8d, 0xb2, 0xe3), QColor(0x15, 0x42, 0x8b), QColor(0xff, 0xf3, 0xc8), QColor(0x31, 0x6a, 0xc5),
     QColor(0xf5, 0xf9, 0xff), QColor(0xd5, 0xe4, 0xf7), QColor(0x15, 0x42, 0x8b)},
    {Theme::Blue, "Blue", QColor(0xdf, 0xe9, 0xf5), QColor(0xdb, 0xe6, 0xf4), QColor(0xbf, 0xdb, 0xff),
     QColor(0x8d, 0xb2, 0xe3), QColor(0x15, 0x42, 0x8b), QColor(0xff, 0xe8, 0xa6), QColor(0x3d, 0x7b, 0xd6),
     QColor(0xf0, 0xf6, 0xff), QColor(0xc9, 0xdd, 0xf6), QColor(0x15, 0x42, 0x8b)},
    {Theme::Silver, "Silver", QColor(0xe9, 0xeb, 0xee), QColor(0xf2, 0xf3, 0xf5), QColor(0xd0, 0xd4, 0xdd),
     QColor(0xa5, 0xac, 0xb5), QColor(0x4c, 0x53, 0x5c), QColor(0xff, 0xe8, 0xa6), QColor(0x6b, 0x7a, 0x8f),
     QColor(0xfa, 0xfa, 0xfb), QColor(0xdc, 0xdf, 0xe5), QColor(0x3c, 0x43, 0x4c)},
    {Theme::Black, "Black", QColor(0x53, 0x53, 0x53), QColor(0x6a, 0x6a, 0x6a), QColor(0x3b, 0x3b, 0x3b),
     QColor(0x25, 0x25, 0x25), QColor(0xf0, 0xf0, 0xf0), QColor(0xf2, 0xc9, 0x6b), QColor(0x8a, 0x6d, 0x2e),
     QColor(0xe6, 0xe6, 0xe6), QColor(0xc4, 0xc4, 0xc4), QColor(0x20, 0x20, 0x20)},
};

Theme g_currentTheme = Theme::LunaBlue;

// Linear search over four rows; an enum value with no row returns LunaBlue's colours rather than
// failing.
const ThemeColours& ColoursOf(Theme theme) {
  for (const ThemeColours& c : kThemes) {
    if (c.theme == theme) return c;
  }
  return kThemes[0];
}

QPalette MakePalette(const ThemeColours& c) {
  QPalette p;
  // Lightness runs from 0 to 255. Black's window (0x53 in each channel) has lightness 83, so it
  // counts as dark, while Blue's (0xdf, 0xe9, 0xf5) has 234.
  const bool dark = c.window.lightness() < 128;
  p.setColor(QPalette::Window, c.window);
  p.setColor(QPalette::WindowText, c.chromeText);
  p.setColor(QPalette::Button, c.chromeBottom);
  p.setColor(QPalette::ButtonText, c.chromeText);
  // The content (grid, texts, summary) stays light in every theme.
  p.setColor(QPalette::Base, Qt::white);
  p.setColor(QPalette::AlternateBase, QColor(0xf4, 0xf7, 0xfb));
  p.setColor(QPalette::Text, Qt::black);
  p.setColor(QPalette::ToolTipBase, QColor(0xff, 0xff, 0xf0));
  p.setColor(QPalette::ToolTipText, Qt::black);
  p.setColor(QPalette::Highlight, c.highlight);
  p.setColor(QPalette::HighlightedText, Qt::white);
  // The bevel roles derive from two theme colours, so Fusion's shading follows the theme:
  // lighter(110) multiplies brightness by 1.1, while darker(120) and darker(160) divide it by 1.2
  // and 1.6.
  p.setColor(QPalette::Light, c.chromeTop.lighter(110));
  p.setColor(QPalette::Midlight, c.chromeTop);
  p.setColor(QPalette::Mid, c.border);
  p.setColor(QPalette::Dark, c.border.darker(120));
  p.setColor(QPalette::Shadow, c.border.darker(160));
  // On a dark window the placeholder and disabled greys are lighter so they stay legible on the
  // frame; disabled Text keeps one grey because Base is white in every theme.
  p.setColor(QPalette::PlaceholderText, dark ? QColor(0xb0, 0xb0, 0xb0) : QColor(0x80, 0x80, 0x80));
  p.setColor(QPalette::Disabled, QPalette::WindowText, dark ? QColor(0x99, 0x99, 0x99) : QColor(0x90, 0x90, 0x90));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, dark ? QColor(0x99, 0x99, 0x99) : QColor(0x90, 0x90, 0x90));
  p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x90, 0x90, 0x90));
  return p;
}

// Only the chrome is styled: the item views keep the plain style so that
// large lists paint fast.
QString MakeStyleSheet(const ThemeColours& c) {
  // Each @name is a placeholder filled in below; a placeholder missing from that list would stay
  // in the sheet as written.
  QString css = QStringLiteral(
      "#RibbonBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 @top, stop:1 @bottom);"
      " border-bottom: 1px solid @border; }"
      "#RibbonBar QTabBar::tab { color: @text; background: transparent; padding: 3px 12px;"
      " border: 1px solid transparent; border-bottom: none; }"
      "#RibbonBar QTabBar::tab:selected { color: @pageText; background: @pageTop; border-color: @border; }"
      "#RibbonBar QTabBar::tab:hover:!selected { color: @pageText; background: @hot; }"
      "#RibbonPage { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 @pageTop, stop:1 @pageBottom);"
      " border: 1px solid @border; border-radius: 3px; }"
      "#RibbonGroup { border-right: 1px solid @border; }"
      "#RibbonPage QLabel { color: @pageText; }"
      "#RibbonBar QToolButton { color: @text; border: 1px solid transparent; border-radius: 3px;"
      " padding: 2px; background: transparent; }"
      "#RibbonPage QToolButton { color: @pageText; }"
      "#RibbonBar QToolButton:hover, #RibbonBar QToolButton:checked { color: #202020; background: @hot;"
      " border-color: @border; }"
      "#RibbonBar QToolButton:disabled { color: #8c8c8c; }"
      "#RibbonBar QToolButton[popupMode=\"1\"] { padding-right: 14px; }"
      "#RibbonBar QToolButton::menu-button { border: none; background: transparent; width: 12px; }"
      "QStatusBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 @top, stop:1 @bottom);"
      " color: @text; border-top: 1px solid @border; }"
      "QStatusBar QLabel { color: @text; }"
      // The pane's title and its buttons stand on the light page colours:
      // the style's float and close pictures are dark in every theme.
      "QDockWidget { color: @pageText; }"
      "QDockWidget::title { background: @pageBottom; padding: 3px; border: 1px solid @border; }");
  // Each pair maps a placeholder to a theme colour. No name is contained in another, so the order
  // of replacement does not change the result.
  const std::pair<const char*, QColor> colours[] = {
      {"@pageTop", c.pageTop}, {"@pageBottom", c.pageBottom}, {"@pageText", c.pageText},
      {"@top", c.chromeTop},   {"@bottom", c.chromeBottom},   {"@border", c.border},
      {"@text", c.chromeText}, {"@hot", c.tabSelected},
  };
  // QColor::name gives "#rrggbb", so in Blue every @hot becomes "#ffe8a6".
  for (const auto& [name, colour] : colours) css.replace(QLatin1String(name), colour.name());
  return css;
}

}  // namespace

// An unknown value is named LunaBlue, through ColoursOf's fallback.
QString ThemeName(Theme theme) { return QString::fromLatin1(ColoursOf(theme).name); }

void ApplyTheme(Theme theme) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  // Nothing happens without a QApplication, for instance under a bare QCoreApplication.
  if (!app) return;
  // A palette shows the same on every platform only with Fusion.
  if (QApplication::style()->name().compare(QStringLiteral("fusion"), Qt::CaseInsensitive) != 0) {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  }
  // Set first: widgets redraw their chrome pictures on the palette change.
  g_currentTheme = theme;
  const ThemeColours& colours = ColoursOf(theme);
  QApplication::setPalette(MakePalette(colours));
  app->setStyleSheet(MakeStyleSheet(colours));
}

Theme CurrentTheme() { return g_currentTheme; }

// Relative luminance: each channel in 0..1 is linearised, then weighted 0.2126, 0.7152 and 0.0722.
// Black on white gives (1 + 0.05) / (0 + 0.05) = 21, the maximum; equal colours give 1.
double ContrastRatio(const QColor& a, const QColor& b) {
  auto luminance = [](const QColor& c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double la = luminance(a);
  const double lb = luminance(b);
  // The larger luminance goes on top, so the ratio is the same whichever colour comes first and is
  // never below 1.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Checks the default ink against three surfaces of the current theme; a single surface under
// kIconContrast switches to kLightInk, so all chrome pictures share one ink.
QColor ChromeIconInk() {
  const ThemeColours& c = ColoursOf(g_currentTheme);
  const QColor ink = DefaultInk();
  for (const QColor& surface : {c.chromeTop, c.chromeBottom, c.window}) {
    if (ContrastRatio(ink, surface) < kIconContrast) return kLightInk;
  }
  return ink;
}

// Matches the stored name against every row, LunaBlue included, so a saved "LunaBlue" loads as
// LunaBlue.
Theme LoadSavedTheme(QSettings& settings) {
  const QString name = settings.value(kKey).toString();
  for (const ThemeColours& c : kThemes) {
    if (name == QLatin1String(c.name)) return c.theme;
  }
  return Theme::Blue;
}

// sync writes to storage now rather than at QSettings' own later flush.
void SaveTheme(QSettings& settings, Theme theme) {
  settings.setValue(kKey, ThemeName(theme));
  settings.sync();
}

// Only the three user themes are bound; an id with no action in the command set is skipped without
// notice.
void BindThemeCommands(CCommandSet& commands, QSettings& settings) {
  const std::pair<int, Theme> binding[] = {
      {ID_THEME_BLUE, Theme::Blue}, {ID_THEME_SILVER, Theme::Silver}, {ID_THEME_BLACK, Theme::Black}};
  for (const auto& [id, theme] : binding) {
    QAction* action = commands.Action(id);
    if (!action) continue;
    // The action is the connection's context, so the connection ends with the action. The lambda
    // holds references to commands and settings, so both must outlive it. RefreshIcons runs after
    // ApplyTheme, so the current theme is already the new one when it runs.
    QObject::connect(action, &QAction::triggered, action, [&commands, &settings, theme = theme] {
      ApplyTheme(theme);
      SaveTheme(settings, theme);
      commands.RefreshIcons();
    });
  }
}

}  // namespace wirelens
