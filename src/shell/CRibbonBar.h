// The ribbon: the application button, the quick access bar, the tab pages
// "Home" and "View" with their groups of command buttons, and About at the
// right. It takes the menu bar's place; every button runs a command of the
// command set.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QWidget>

class QMenu;
class QStackedWidget;
class QTabBar;
class QToolButton;

namespace wirelens {

class CCommandSet;
class CRibbonButton;
struct RibbonButtonSpec;
struct RibbonGroupSpec;

class CRibbonBar : public QWidget {
  Q_OBJECT

 public:
  CRibbonBar(CCommandSet& commands, QWidget* parent = nullptr);
  ~CRibbonBar() override;

  int PageCount() const;
  QString PageCaption(int page) const;
  int CurrentPage() const;
  void SelectPage(int page);

  // Group ids of a page in order, a group's caption and its widget.
  QList<int> GroupIds(int page) const;
  QString GroupCaption(int groupId) const;
  QWidget* Group(int groupId) const;
  QList<CRibbonButton*> GroupButtons(int groupId) const;

  // The button of a command on the pages, or null.
  CRibbonButton* Button(int commandId) const;
  CRibbonButton* QuickAccessButton(int commandId) const;
  CRibbonButton* RightButton(int commandId) const;
  QToolButton* ApplicationButton() const { return m_pAppButton; }
  QMenu* ApplicationMenu() const { return m_pAppMenu; }

  // A group too wide for the ribbon shows as one button: its picture and
  // caption, with its commands in a drop-down list. Groups collapse from the
  // right of the page as the ribbon narrows.
  bool IsGroupCollapsed(int groupId) const;
  QToolButton* CollapsedGroupButton(int groupId) const;

  // Minimised: only the tab row shows; a double click on a tab toggles it.
  bool IsMinimised() const;
  void SetMinimised(bool minimised);

  // The selected page and the minimised state; RestoreState ignores (and
  // returns false for) data it does not recognise.
  QByteArray SaveState() const;
  bool RestoreState(const QByteArray& state);

 protected:
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* BuildGroup(const RibbonGroupSpec& spec);
  QToolButton* BuildCollapsedGroup(const RibbonGroupSpec& spec);
  QMenu* BuildDropDown(const RibbonButtonSpec& spec, QWidget* parent);
  void FitGroups();
  CRibbonButton* MakeTitleButton(int command, const QString& caption, int picture, const QString& tip);

  CCommandSet& m_commands;
  QToolButton* m_pAppButton = nullptr;
  QMenu* m_pAppMenu = nullptr;
  QTabBar* m_pTabs = nullptr;
  QStackedWidget* m_pPages = nullptr;
  QList<QList<int>> m_arrPageGroups;
  QHash<int, QWidget*> m_mapGroups;
  QHash<int, QString> m_mapGroupCaptions;
  QHash<int, QList<CRibbonButton*>> m_mapGroupButtons;
  QHash<int, CRibbonButton*> m_mapButtons;
  QHash<int, CRibbonButton*> m_mapQuickAccess;
  QHash<int, CRibbonButton*> m_mapRight;
  QHash<int, QToolButton*> m_mapCollapsed;
};

}  // namespace wirelens
