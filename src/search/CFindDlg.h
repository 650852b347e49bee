// The Find dialog of the traffic list: finds the next row, in the grid's
// current order, with a cell that holds the text, and selects it. The dialog
// stays open between finds; each showing starts again at the top.
#pragma once

#include <QDialog>

#include <functional>

#include "search/GridFindSource.h"
#include "search/ListSearch.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace wirelens {

class CHTTPGrid;

class CFindDlg : public QDialog {
  Q_OBJECT

 public:
  // The grid is searched and is the dialog's parent; its model must be a CTrafficModel.
  explicit CFindDlg(CHTTPGrid* grid);

  // Builds the dialog over grid and shows it modally.
  static void Run(CHTTPGrid* grid);

  // What a search that finds nothing says; message 129 in the program's
  // message box unless replaced.
  void SetNotFoundHandler(std::function<void()> handler) { m_fnNotFound = std::move(handler); }
  // One press of "Find".
  void FindNext();
  const CListFinder& Finder() const { return m_finder; }

  QLineEdit* FindWhat() const { return m_pFindWhat; }
  QComboBox* FindWhere() const { return m_pFindWhere; }
  QCheckBox* MatchCase() const { return m_pMatchCase; }
  QCheckBox* WholeWord() const { return m_pWholeWord; }
  QPushButton* FindButton() const { return m_pFind; }

 private:
  void BuildControls();
  ListFindSettings ReadSettings() const;

  CGridFindSource m_source;
  CListFinder m_finder;
  std::function<void()> m_fnNotFound;
  QLineEdit* m_pFindWhat = nullptr;
  QComboBox* m_pFindWhere = nullptr;
  QCheckBox* m_pMatchCase = nullptr;
  QCheckBox* m_pWholeWord = nullptr;
  QPushButton* m_pFind = nullptr;
};

}  // namespace wirelens
