#include "shell/CRibbonBar.h"

#include <QAction>
#include <QDataStream>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIODevice>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "shell/CCommandSet.h"
#include "shell/CRibbonButton.h"
#include "base/CommandIds.h"
#include "shell/IconPainter.h"
#include "shell/RibbonLayout.h"
#include "shell/StringTable.h"
#include "shell/Themes.h"

namespace wirelens {
namespace {

// The record starts with this marker and then the version; RestoreState rejects data whose first
// fields differ.
constexpr quint32 kStateMagic = 0x574c5242;  // "WLRB"
constexpr quint8 kStateVersion = 1;
// Small buttons stack in columns of this many before a new column starts.
constexpr int kSmallPerColumn = 3;
// Lets the page stack shrink far below its groups' width, so FitGroups, not the window's minimum
// size, decides what shows.
constexpr int kPagesMinimumWidth = 60;
// Taken twice from the room in FitGroups, once for each side.
constexpr int kPageBorder = 1;  // the themes' frame around a page

}  // namespace

CRibbonBar::CRibbonBar(CCommandSet& commands, QWidget* parent) : QWidget(parent), m_commands(commands) {
  setObjectName(QStringLiteral("RibbonBar"));
  setAttribute(Qt::WA_StyledBackground);
  // Fixed vertical policy: the ribbon keeps its size hint's height while the window grows.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

  m_pAppButton = new QToolButton(this);
  m_pAppButton->setObjectName(QStringLiteral("ApplicationButton"));
  // Drawn in the chrome ink because it sits on the title row; changeEvent redraws it when the
  // palette changes.
  m_pAppButton->setIcon(PictureIcon(IDB_APP_BUTTON, ChromeIconInk()));
  m_pAppButton->setIconSize(QSize(24, 24));
  m_pAppButton->setAutoRaise(true);
  m_pAppButton->setToolTip(ProgramTitle());
  // The program puts no items of its own into the application menu.
  m_pAppMenu = new QMenu(m_pAppButton);
  m_pAppMenu->setObjectName(QStringLiteral("ApplicationMenu"));
  m_pAppButton->setMenu(m_pAppMenu);
  m_pAppButton->setPopupMode(QToolButton::InstantPopup);
  // Removes the menu arrow the style would draw, so the button shows only its picture.
  m_pAppButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));

  auto* quickAccess = new QHBoxLayout;
  quickAccess->setSpacing(1);
  // Each quick access button is an icon-only CRibbonButton keyed by its command; a repeated
  // command replaces the earlier hash entry, though both buttons stay in the row.
  for (const RibbonTitleButtonSpec& spec : RibbonQuickAccess()) {
    CRibbonButton* button = MakeTitleButton(spec.command, QString::fromUtf8(spec.caption), spec.picture,
                                            QString::fromUtf8(spec.tip));
    m_mapQuickAccess.insert(spec.command, button);
    quickAccess->addWidget(button);
  }

  m_pTabs = new QTabBar(this);
  m_pTabs->setObjectName(QStringLiteral("RibbonTabs"));
  m_pTabs->setDrawBase(false);
  m_pTabs->setExpanding(false);
  m_pPages = new QStackedWidget(this);
  m_pPages->setObjectName(QStringLiteral("RibbonPages"));
  // The groups collapse rather than hold the window wide.
  m_pPages->setMinimumWidth(kPagesMinimumWidth);

  // Pages, tabs and m_arrPageGroups are appended in the same order, so one index names a page's
  // tab, its stack widget and its list of group ids.
  for (const RibbonPageSpec& pageSpec : RibbonPages()) {
    auto* page = new QWidget(m_pPages);
    page->setObjectName(QStringLiteral("RibbonPage"));
    page->setAccessibleName(QString::fromUtf8(pageSpec.caption));
    page->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(0);
    QList<int> groupIds;
    for (const RibbonGroupSpec& groupSpec : pageSpec.groups) {
      row->addWidget(BuildGroup(groupSpec));
      // Every group gets both forms side by side in the row; FitGroups shows exactly one of each
      // pair.
      row->addWidget(BuildCollapsedGroup(groupSpec));
      groupIds.append(groupSpec.groupId);
    }
    // The stretch after the last group keeps the groups packed at the left.
    row->addStretch(1);
    m_arrPageGroups.append(groupIds);
    m_pPages->addWidget(page);
    m_pTabs->addTab(QString::fromUtf8(pageSpec.caption));
  }
  // Clicking a tab goes through SelectPage, which also switches the stack and refits the groups.
  connect(m_pTabs, &QTabBar::currentChanged, this, &CRibbonBar::SelectPage);
  // Double-clicking any tab toggles the minimised state by hiding or showing the page stack.
  connect(m_pTabs, &QTabBar::tabBarDoubleClicked, this, [this] { SetMinimised(!IsMinimised()); });

  auto* right = new QHBoxLayout;
  for (const RibbonTitleButtonSpec& spec : RibbonRightButtons()) {
    CRibbonButton* button = MakeTitleButton(spec.command, QString::fromUtf8(spec.caption), spec.picture,
                                            QString::fromUtf8(spec.tip));
    m_mapRight.insert(spec.command, button);
    right->addWidget(button);
  }

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(2, 2, 2, 2);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(0);
  grid->addWidget(m_pAppButton, 0, 0, Qt::AlignLeft | Qt::AlignBottom);
  grid->addLayout(quickAccess, 0, 1, Qt::AlignLeft | Qt::AlignBottom);
  grid->addWidget(m_pTabs, 0, 2, Qt::AlignLeft | Qt::AlignBottom);
  // Column 3 is an empty stretch that pushes the right-hand buttons to the far edge.
  grid->setColumnStretch(3, 1);
  grid->addLayout(right, 0, 4, Qt::AlignRight | Qt::AlignBottom);
  // The page stack spans all five columns of the second row.
  grid->addWidget(m_pPages, 1, 0, 1, 5);

  // Selects the first page and runs a first fit; with no pages SelectPage returns at once.
  SelectPage(0);
}

CRibbonBar::~CRibbonBar() = default;

void CRibbonBar::changeEvent(QEvent* event) {
  // A palette change, such as a theme switch, redraws the application picture in the new chrome
  // ink.
  if (event->type() == QEvent::PaletteChange) m_pAppButton->setIcon(PictureIcon(IDB_APP_BUTTON, ChromeIconInk()));
  QWidget::changeEvent(event);
}

CRibbonButton* CRibbonBar::MakeTitleButton(int command, const QString& caption, int picture, const QString& tip) {
  // The action is null for an unknown command id; the button then has command id 0 and no binding.
  return new CRibbonButton(m_commands.Action(command), caption, CRibbonButton::Size::IconOnly, picture, tip, this);
}

QMenu* CRibbonBar::BuildDropDown(const RibbonButtonSpec& spec, QWidget* parent) {
  auto* menu = new QMenu(LoadString(spec.captionString), parent);
  menu->setObjectName(QStringLiteral("dropDown%1").arg(spec.command));
  for (const RibbonDropItem& item : spec.dropDown) {
    // Command 0 is a separator; an id with no action is skipped without leaving a gap.
    if (item.command == 0) {
      menu->addSeparator();
    } else if (QAction* action = m_commands.Action(item.command)) {
      menu->addAction(action);
    }
  }
  // Each time the list opens, every command's updater runs first, so the items show current
  // enabled and checked states.
  connect(menu, &QMenu::aboutToShow, &m_commands, &CCommandSet::UpdateAll);
  return menu;
}

// A collapsed group: one large button with the group's picture and caption
// whose list holds the group's commands (a drop-down as a submenu).
QToolButton* CRibbonBar::BuildCollapsedGroup(const RibbonGroupSpec& spec) {
  auto* button = new QToolButton;
  button->setObjectName(QStringLiteral("RibbonCollapsedGroup"));
  button->setText(LoadString(spec.captionString));
  button->setIcon(PictureIcon(spec.picture));
  button->setIconSize(QSize(32, 32));
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setAutoRaise(true);
  button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  auto* menu = new QMenu(button);
  for (const RibbonButtonSpec& b : spec.buttons) {
    QAction* action = m_commands.Action(b.command);
    // Commands with no action are left out of the collapsed list, whereas BuildGroup still makes a
    // button for them.
    if (!action) continue;
    if (b.dropDown.empty()) {
      menu->addAction(action);
    } else {
      // A button with a drop-down becomes a submenu titled by its caption string and showing its
      // picture.
      menu->addMenu(BuildDropDown(b, menu))->setIcon(PictureIcon(b.picture));
    }
  }
  connect(menu, &QMenu::aboutToShow, &m_commands, &CCommandSet::UpdateAll);
  button->setMenu(menu);
  button->setPopupMode(QToolButton::InstantPopup);
  // Starts hidden; FitGroups shows it only while the group is collapsed.
  button->hide();
  m_mapCollapsed.insert(spec.groupId, button);
  return button;
}

// A group: its buttons side by side (small ones stacked three to a column)
// above its caption.
QWidget* CRibbonBar::BuildGroup(const RibbonGroupSpec& spec) {
  auto* group = new QWidget;
  group->setObjectName(QStringLiteral("RibbonGroup"));
  group->setAccessibleName(LoadString(spec.captionString));
  group->setProperty("groupId", spec.groupId);
  // commandText is the string loaded with the group id itself as the string id.
  group->setProperty("commandText", LoadString(spec.groupId));
  group->setWindowIcon(PictureIcon(spec.picture));
  group->setAttribute(Qt::WA_StyledBackground);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(2);
  QVBoxLayout* column = nullptr;
  int inColumn = 0;
  // A reference into the hash: operator[] creates the group's empty list, and the buttons append
  // to it in spec order.
  QList<CRibbonButton*>& groupButtons = m_mapGroupButtons[spec.groupId];
  for (const RibbonButtonSpec& b : spec.buttons) {
    auto* button = new CRibbonButton(m_commands.Action(b.command), LoadString(b.captionString),
                                     b.large ? CRibbonButton::Size::Large : CRibbonButton::Size::Small, b.picture,
                                     LoadString(b.tipString), group);
    if (!b.dropDown.empty()) button->SetDropDown(BuildDropDown(b, button));
    groupButtons.append(button);
    // Button() keeps only the first button of a command, so a command placed in two groups
    // resolves to the earlier one.
    if (!m_mapButtons.contains(b.command)) m_mapButtons.insert(b.command, button);
    if (b.large) {
      // A large button ends any open column, so small buttons after it start a new column.
      column = nullptr;
      buttons->addWidget(button);
      continue;
    }
    // Example: five small buttons in a row fill one column of three and start a second that holds
    // two.
    if (!column || inColumn == kSmallPerColumn) {
      column = new QVBoxLayout;
      column->setSpacing(1);
      buttons->addLayout(column);
      inColumn = 0;
    }
    column->addWidget(button);
    ++inColumn;
  }
  // Keep small buttons at the top when a column is not full.
  for (int i = 0; i < buttons->count(); ++i) {
    if (auto* v = qobject_cast<QVBoxLayout*>(buttons->itemAt(i)->layout())) v->addStretch(1);
  }

  auto* caption = new QLabel(LoadString(spec.captionString), group);
  caption->setObjectName(QStringLiteral("RibbonGroupCaption"));
  caption->setAlignment(Qt::AlignHCenter);

  auto* layout = new QVBoxLayout(group);
  layout->setContentsMargins(4, 2, 4, 1);
  layout->setSpacing(1);
  layout->addLayout(buttons, 1);
  layout->addWidget(caption);

  m_mapGroups.insert(spec.groupId, group);
  // The caption text is cached so GroupCaption can answer from the hash without the widget.
  m_mapGroupCaptions.insert(spec.groupId, caption->text());
  return group;
}

int CRibbonBar::PageCount() const { return m_pTabs->count(); }

QString CRibbonBar::PageCaption(int page) const { return m_pTabs->tabText(page); }

int CRibbonBar::CurrentPage() const { return m_pTabs->currentIndex(); }

void CRibbonBar::SelectPage(int page) {
  // Out-of-range pages, including -1 from an empty tab bar, are ignored.
  if (page < 0 || page >= PageCount()) return;
  m_pTabs->setCurrentIndex(page);
  // Tab and stack take the same index; when this runs from the tab's own signal, the tab call
  // changes nothing.
  m_pPages->setCurrentIndex(page);
  FitGroups();
}

QList<int> CRibbonBar::GroupIds(int page) const { return m_arrPageGroups.value(page); }

QString CRibbonBar::GroupCaption(int groupId) const { return m_mapGroupCaptions.value(groupId); }

QWidget* CRibbonBar::Group(int groupId) const { return m_mapGroups.value(groupId, nullptr); }

QList<CRibbonButton*> CRibbonBar::GroupButtons(int groupId) const { return m_mapGroupButtons.value(groupId); }

CRibbonButton* CRibbonBar::Button(int commandId) const { return m_mapButtons.value(commandId, nullptr); }

CRibbonButton* CRibbonBar::QuickAccessButton(int commandId) const {
  return m_mapQuickAccess.value(commandId, nullptr);
}

CRibbonButton* CRibbonBar::RightButton(int commandId) const { return m_mapRight.value(commandId, nullptr); }

bool CRibbonBar::IsGroupCollapsed(int groupId) const {
  const QToolButton* button = CollapsedGroupButton(groupId);
  return button && !button->isHidden();
}

QToolButton* CRibbonBar::CollapsedGroupButton(int groupId) const { return m_mapCollapsed.value(groupId, nullptr); }

// Collapses groups from the right of the selected page until the rest fit.
void CRibbonBar::FitGroups() {
  // A page with no groups leaves both loops with nothing to do.
  const QList<int> groups = GroupIds(CurrentPage());
  auto* page = m_pPages->currentWidget();
  if (!page) return;
  // The stack's width is set at once by the ribbon's layout; the page's own
  // follows only when the stack is laid out.
  const QMargins margins = page->layout()->contentsMargins();
  // Example: a 600-wide stack with 2-pixel margins on each side and the 1-pixel frame on each side
  // leaves 600 - 4 - 2 = 594.
  const int room = m_pPages->width() - margins.left() - margins.right() - 2 * kPageBorder;
  int total = 0;
  // Sums the preferred widths of all of the page's full groups.
  for (int group : groups) total += Group(group)->sizeHint().width();
  QList<bool> collapse(groups.size(), false);
  for (qsizetype i = groups.size() - 1; i >= 0 && total > room; --i) {
    total += CollapsedGroupButton(groups[i])->sizeHint().width() - Group(groups[i])->sizeHint().width();
    collapse[i] = true;
  }
  // Visibility is set in one pass after the decision, so groups that fit again expand when the
  // ribbon widens.
  for (qsizetype i = 0; i < groups.size(); ++i) {
    Group(groups[i])->setHidden(collapse[i]);
    CollapsedGroupButton(groups[i])->setHidden(!collapse[i]);
  }
}

void CRibbonBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Refits on every resize, whether the ribbon narrows or widens.
  FitGroups();
}

bool CRibbonBar::IsMinimised() const { return m_pPages->isHidden(); }

// Only the page stack hides; the title row with the tabs stays.
void CRibbonBar::SetMinimised(bool minimised) { m_pPages->setHidden(minimised); }

QByteArray CRibbonBar::SaveState() const {
  QByteArray state;
  QDataStream out(&state, QIODevice::WriteOnly);
  // The stream version is pinned, so the record's encoding does not change with the Qt version
  // that writes or reads it.
  out.setVersion(QDataStream::Qt_6_0);
  // Fields in order: marker, version byte, page as a 32-bit integer, minimised flag.
  out << kStateMagic << kStateVersion << qint32(CurrentPage()) << IsMinimised();
  return state;
}

bool CRibbonBar::RestoreState(const QByteArray& state) {
  QDataStream in(state);
  in.setVersion(QDataStream::Qt_6_0);
  quint32 magic = 0;
  quint8 version = 0;
  qint32 page = -1;
  bool minimised = false;
  in >> magic >> version >> page >> minimised;
  // A short or empty array leaves the stream in a status other than Ok, so it is rejected here.
  if (in.status() != QDataStream::Ok || magic != kStateMagic || version != kStateVersion) return false;
  // A saved page beyond the current page count is rejected rather than clamped, and nothing
  // changes.
  if (page < 0 || page >= PageCount()) return false;
  SelectPage(page);
  SetMinimised(minimised);
  return true;
}

}  // namespace wirelens
