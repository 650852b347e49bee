// Every command of the program as one QAction keyed by its command id, read
// from the main menu (128) and the details views' context menu (135). The
// ribbon, the menus and the toolbars all show these same actions, so an
// enabled or checked state set once shows everywhere. The shortcuts of the
// captions (Ctrl+F, Ctrl+C, Ctrl+A) are set on the actions; they act only
// where an owner adds the action to a widget.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <functional>
#include <vector>

class QAction;
class QMenu;
class QWidget;

namespace wirelens {

// One line of a menu resource: a command (id > 0), a separator (id 0), the
// start of a popup (id -1, caption = its title) or its end (id -2).
struct MenuLine {
  int id;
  const char* caption;
};

class CCommandSet : public QObject {
  Q_OBJECT

 public:
  explicit CCommandSet(QObject* parent = nullptr);
  ~CCommandSet() override;

  // The action of a command id, or null for an unknown id.
  QAction* Action(int id) const;
  QList<int> CommandIds() const;

  // Menu 128 as a popup of popups ("File", "Edit", ...). The ribbon takes the
  // menu bar's place, so this is not shown as a bar.
  QMenu* BuildMenu128(QWidget* parent);
  // Menu 135: Find, separator, Copy, Select All.
  QMenu* BuildContextMenu135(QWidget* parent);

  // The owner of a command decides its enabled and checked state.
  void SetUpdater(int id, std::function<void(QAction*)> updater);
  void Update(int id);
  void UpdateAll();

  // Redraws the commands' pictures in the current theme's chrome ink (the
  // menus and the status bar toolbar show them on the chrome).
  void RefreshIcons();

 signals:
  // Any command, from any place that shows it.
  void commandTriggered(int id);

 private:
  void ReadMenu(const std::vector<MenuLine>& entries);
  QAction* Ensure(int id, const QString& caption);
  void FillMenu(QMenu* menu, const std::vector<MenuLine>& entries);
  void FinishActions();

  QHash<int, QAction*> m_mapActions;
  QList<int> m_arrOrder;
  QHash<int, std::function<void(QAction*)>> m_mapUpdaters;
};

}  // namespace wirelens
