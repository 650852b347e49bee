/*
 * Builds one QAction per command id from static menu tables and gives those same actions to every
 * menu it builds. The constructor reads the main menu, then the context menu, then the bar-only
 * commands, so the first caption names a command and Ensure may add a shortcut later.
 * FinishActions then adds icons, status tips, tool tips and checkability, which needs every action
 * to exist already. Triggering an action emits commandTriggered with its id. Updaters set with
 * SetUpdater run at once, and again before any built menu or submenu opens.
 */
#include "shell/CCommandSet.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

#include "base/CommandIds.h"
#include "shell/IconPainter.h"
#include "shell/StringTable.h"
#include "shell/Themes.h"

namespace wirelens {
namespace {

// These are table markers beside the command ids. kPopup opens a submenu named by its caption,
// kEndPopup closes the innermost one, id 0 is a separator, and a positive id is a command. Each
// kPopup needs its kEndPopup; the View popup nests UI Theme.
constexpr int kPopup = -1;
constexpr int kEndPopup = -2;

using Entry = std::vector<MenuLine>;

const Entry& Menu128() {
  static const Entry menu{
      {kPopup, "File"},
      {ID_FILE_SAVE_SELECTED_ITEM, "Save Selected Item"},
      {ID_FILE_SAVE_SUMMARY, "Save Summary"},
      {ID_FILE_SAVE_ALL, "Save All"},
      {ID_FILE_SAVE_HAR, "Save as HAR..."},
      {ID_FILE_OPEN_HAR, "Open HAR..."},
      {0, nullptr},
      {ID_FILE_SAVE_HEADER_CONTENT_DECODED, "Save Header and Content Decoded"},
      {ID_FILE_SAVE_HEADER_CONTENT_RAW, "Save Header and Content RAW"},
      {0, nullptr},
      {ID_FILE_SAVE_CONTENT_DECODED, "Save Content Decoded"},
      {ID_FILE_SAVE_CONTENT_RAW, "Save Content RAW"},
      {0, nullptr},
      {ID_APP_EXIT, "Exit"},
      {kEndPopup, nullptr},
      {kPopup, "Edit"},
      {ID_EDIT_FIND, "Find"},
      {0, nullptr},
      {ID_EDIT_SELECT_ALL, "Select All\tCtrl+A"},
      {kEndPopup, nullptr},
      {kPopup, "Filters"},
      {ID_FILTERS_SET, "Set Filters"},
      {ID_FILTERS_ENABLE, "Enable"},
      {ID_FILTERS_APPLY, "Apply Now"},
      {kEndPopup, nullptr},
      {kPopup, "Highlighting"},
      {ID_HIGHLIGHT_SET, "Set Rules"},
      {ID_HIGHLIGHT_ENABLE, "Enable"},
      {ID_HIGHLIGHT_APPLY, "Apply Now"},
      {kEndPopup, nullptr},
      {kPopup, "View"},
      {ID_VIEW_MAIN, "Main"},
      {0, nullptr},
      {ID_VIEW_REQUEST_DETAILS, "Request Details"},
      {ID_VIEW_REQUEST_PREVIEW, "Request Preview"},
      {0, nullptr},
      {ID_VIEW_RESPONSE_DETAILS, "Response Details"},
      {ID_VIEW_RESPONSE_PREVIEW, "Response Preview"},
      {0, nullptr},
      {ID_VIEW_SUMMARY, "Summary"},
      {0, nullptr},
      {kPopup, "UI Theme"},
      {ID_THEME_BLUE, "Blue"},
      {ID_THEME_SILVER, "Silver"},
      {ID_THEME_BLACK, "Black"},
      {kEndPopup, nullptr},
      {kEndPopup, nullptr},
      {kPopup, "Tools"},
      {ID_CLEAR_LOG, "Clear Log"},
      {ID_EXPORT_EXCEL, "Export To Excel"},
      {0, nullptr},
      {ID_NAV_FIRST, "First"},
      {ID_NAV_PREVIOUS, "Previous"},
      {ID_NAV_NEXT, "Next"},
      {ID_NAV_LAST, "Last"},
      {0, nullptr},
      {ID_HTTPS_INTERCEPT, "Intercept HTTPS"},
      {ID_HTTPS_SETUP, "HTTPS..."},
      {ID_LAUNCH_PROGRAM, "Launch Program..."},
      {ID_CAPTURE_SOURCE, "Capture Source..."},
      {kEndPopup, nullptr},
      {kPopup, "Help"},
      {ID_APP_ABOUT, "About Tollwick Wirelens..."},
      {kEndPopup, nullptr},
  };
  return menu;
}

const Entry& Menu135() {
  static const Entry menu{
      {ID_EDIT_FIND, "Find\tCtrl+F"},
      {0, nullptr},
      {ID_EDIT_COPY, "Copy\tCtrl+C"},
      {ID_EDIT_SELECT_ALL, "Select All\tCtrl+A"},
  };
  return menu;
}

// Commands that only the ribbon and the frame's bars reach.
const Entry& OtherCommands() {
  static const Entry commands{
      {ID_FILE_PRINT, "Print"},
      {ID_VIEW_SUMMARY_BAR, "Summary Pane"},
  };
  return commands;
}

struct CommandLook {
  int id;
  int picture;
  int tipString;  // the ribbon's screen tip text, 0 for none
};

// Commands missing from this table get no icon and no string-table status tip. ID_VIEW_SUMMARY and
// ID_VIEW_SUMMARY_BAR share a picture and a tip.
constexpr CommandLook kLooks[] = {
    {ID_FILE_SAVE_SELECTED_ITEM, IDB_SAVE_SELECTED, 0},
    {ID_FILE_SAVE_SUMMARY, IDB_LOG_FILES, 34308},
    {ID_CLEAR_LOG, IDB_CLEAR_LOG, 34310},
    {ID_EXPORT_EXCEL, IDB_EXPORT_EXCEL, 34312},
    {ID_FILTERS_SET, IDB_FILTERS, 34321},
    {ID_FILTERS_ENABLE, IDB_ENABLE, 34323},
    {ID_FILTERS_APPLY, IDB_APPLY_NOW, 34325},
    {ID_HIGHLIGHT_SET, IDB_HIGHLIGHTING, 34327},
    {ID_HIGHLIGHT_ENABLE, IDB_ENABLE, 34329},
    {ID_HIGHLIGHT_APPLY, IDB_APPLY_NOW, 34331},
    {ID_EDIT_FIND, IDB_FIND, 34333},
    {ID_VIEW_MAIN, IDB_WINDOWS, 34335},
    {ID_VIEW_SUMMARY, IDB_SUMMARY_PANE, 34341},
    {ID_VIEW_SUMMARY_BAR, IDB_SUMMARY_PANE, 34341},
    {ID_THEME_BLUE, IDB_THEME_BLUE, 34343},
    {ID_THEME_SILVER, IDB_THEME_SILVER, 34345},
    {ID_THEME_BLACK, IDB_THEME_BLACK, 34347},
    {ID_APP_ABOUT, IDB_ABOUT, 0},
    {ID_HTTPS_INTERCEPT, IDB_INTERCEPT, 34349},
    {ID_HTTPS_SETUP, IDB_HTTPS, 34351},
    {ID_LAUNCH_PROGRAM, IDB_LAUNCH, 34353},
    {ID_CAPTURE_SOURCE, IDB_CAPTURE_SOURCE, 34355},
    {ID_FILE_PRINT, IDB_PRINT, 0},
    {ID_NAV_FIRST, IDB_NAV_FIRST, 0},
    {ID_NAV_PREVIOUS, IDB_NAV_PREVIOUS, 0},
    {ID_NAV_NEXT, IDB_NAV_NEXT, 0},
    {ID_NAV_LAST, IDB_NAV_LAST, 0},
};

// Each id here must name a command the constructor read, because FinishActions calls setCheckable
// on Action(id) directly; all four do.
constexpr int kCheckable[] = {ID_FILTERS_ENABLE, ID_HIGHLIGHT_ENABLE, ID_VIEW_SUMMARY_BAR, ID_HTTPS_INTERCEPT};

}  // namespace

CCommandSet::CCommandSet(QObject* parent) : QObject(parent) {
  ReadMenu(Menu128());
  ReadMenu(Menu135());
  ReadMenu(OtherCommands());
  FinishActions();
}

CCommandSet::~CCommandSet() = default;

// Gives null for an id that no table names.
QAction* CCommandSet::Action(int id) const { return m_mapActions.value(id, nullptr); }

QList<int> CCommandSet::CommandIds() const { return m_arrOrder; }

void CCommandSet::ReadMenu(const std::vector<MenuLine>& entries) {
  for (const MenuLine& e : entries) {
    // Ids of 0 and below are separators and popup markers, which get no action.
    if (e.id > 0) Ensure(e.id, QString::fromUtf8(e.caption));
  }
}

// The first caption read names the command; a later one may add a shortcut
// ("Find" in the main menu, "Find\tCtrl+F" in the context menu).
QAction* CCommandSet::Ensure(int id, const QString& caption) {
  // section splits at the tab: "Find\tCtrl+F" gives the text "Find" and the keys "Ctrl+F". A
  // caption with no tab gives empty keys.
  const QString text = caption.section(QLatin1Char('\t'), 0, 0);
  const QString keys = caption.section(QLatin1Char('\t'), 1, 1);
  QAction* action = m_mapActions.value(id, nullptr);
  if (!action) {
    action = new QAction(text, this);
    action->setData(id);
    action->setObjectName(QStringLiteral("command%1").arg(id));
    connect(action, &QAction::triggered, this, [this, id] { emit commandTriggered(id); });
    m_mapActions.insert(id, action);
    // m_arrOrder keeps each id once, in the order first read; CommandIds returns it.
    m_arrOrder.append(id);
  }
  // Only the first shortcut sticks: Select All carries Ctrl+A in both menus and is set once.
  if (!keys.isEmpty() && action->shortcut().isEmpty()) action->setShortcut(QKeySequence(keys));
  return action;
}

void CCommandSet::RefreshIcons() {
  const QColor ink = ChromeIconInk();
  for (const CommandLook& look : kLooks) {
    // Uses the current chrome ink, so calling this again repaints the icons for the theme now in
    // force.
    if (QAction* action = Action(look.id)) action->setIcon(PictureIcon(look.picture, ink));
  }
}

void CCommandSet::FinishActions() {
  RefreshIcons();
  for (const CommandLook& look : kLooks) {
    QAction* action = Action(look.id);
    if (action && look.tipString) action->setStatusTip(LoadString(look.tipString));
  }
  for (int id : kCheckable) Action(id)->setCheckable(true);
  for (QAction* action : std::as_const(m_mapActions)) {
    const int id = action->data().toInt();
    // The status tip ends as the last non-empty of these: the string-table tip, then StatusPrompt,
    // and failing both, the action's text. Print has no table tip, so unless StatusPrompt gives
    // one its tip is "Print".
    const QString prompt = StatusPrompt(id);
    if (!prompt.isEmpty()) action->setStatusTip(prompt);
    if (action->statusTip().isEmpty()) action->setStatusTip(action->text());
    const QString tip = ToolTipText(id);
    if (!tip.isEmpty()) action->setToolTip(tip);
  }
}

void CCommandSet::FillMenu(QMenu* menu, const std::vector<MenuLine>& entries) {
  // The menu being filled is at the stack's end: a popup pushes the submenu that addMenu made, and
  // an end marker pops it.
  QList<QMenu*> stack{menu};
  for (const MenuLine& e : entries) {
    QMenu* current = stack.last();
    if (e.id == kPopup) {
      stack.append(current->addMenu(QString::fromUtf8(e.caption)));
    } else if (e.id == kEndPopup) {
      stack.removeLast();
    } else if (e.id == 0) {
      current->addSeparator();
    } else {
      current->addAction(Action(e.id));
    }
  }
  // findChildren reaches the submenus because addMenu parents them to their menu, so opening any
  // level runs every updater first.
  for (QMenu* m : menu->findChildren<QMenu*>()) connect(m, &QMenu::aboutToShow, this, &CCommandSet::UpdateAll);
  connect(menu, &QMenu::aboutToShow, this, &CCommandSet::UpdateAll);
}

QMenu* CCommandSet::BuildMenu128(QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->setObjectName(QStringLiteral("menu128"));
  FillMenu(menu, Menu128());
  return menu;
}

QMenu* CCommandSet::BuildContextMenu135(QWidget* parent) {
  auto* menu = new QMenu(QStringLiteral("EDIT"), parent);
  menu->setObjectName(QStringLiteral("menu135"));
  FillMenu(menu, Menu135());
  return menu;
}

// Ids without an action are ignored, and a second updater for an id replaces the first. Running it
// now brings the action up to date before any menu opens.
void CCommandSet::SetUpdater(int id, std::function<void(QAction*)> updater) {
  if (!Action(id)) return;
  m_mapUpdaters.insert(id, std::move(updater));
  Update(id);
}

void CCommandSet::Update(int id) {
  auto it = m_mapUpdaters.constFind(id);
  QAction* action = Action(id);
  // An empty std::function is skipped instead of called.
  if (it != m_mapUpdaters.constEnd() && action && *it) (*it)(action);
}

void CCommandSet::UpdateAll() {
  for (auto it = m_mapUpdaters.cbegin(); it != m_mapUpdaters.cend(); ++it) {
    // Every updater runs, whichever menu is opening.
    if (QAction* action = Action(it.key()); action && it.value()) it.value()(action);
  }
}

}  // namespace wirelens
