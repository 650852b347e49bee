// The summary pane's grid: the main facts of one exchange in three categories,
// or all rows by name. Each item rebuilds every row; only the expanded state of
// the categories and of "URL Parameters" carries over. Holds no reference to
// the item. CSummaryPane puts the grid under its tool bar.
#pragma once

#include <QTreeWidget>
#include <QWidget>

class QAction;
class QToolBar;

namespace wirelens {

struct CHTTPItem;
class CURLParameters;

class CHTTPSummary : public QTreeWidget {
  Q_OBJECT

 public:
  enum Category { CategoryMain = 0, CategoryRequest, CategoryResponse };

  // Starts with the rows of an empty item: categories expanded, parameters collapsed.
  explicit CHTTPSummary(QWidget* parent = nullptr);

  // Rebuilds the rows for item; none shows the empty item (every row, no value).
  void ShowItem(const CHTTPItem* item);

  // The category's row; none while the rows are sorted by name.
  QTreeWidgetItem* CategoryRow(Category category) const;
  CURLParameters* ParametersRow() const { return m_pParameters; }

  // Sorted: every row at the top level in the order of the captions, without
  // the categories; the rows stay, only their places change.
  bool IsSorted() const { return m_bSorted; }
  void SetSorted(bool sorted);

  // A width that shows every name and a typical host whole, for the pane's
  // first showing.
  int DefaultWidth() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void SaveExpandedState();
  void ApplyExpandedState();
  void AddCategories();
  void BuildRows(const CHTTPItem& item);
  void Flatten();
  void Regroup();
  void FitColumns();

  QTreeWidgetItem* m_pMain = nullptr;
  QTreeWidgetItem* m_pRequest = nullptr;
  QTreeWidgetItem* m_pResponse = nullptr;
  CURLParameters* m_pParameters = nullptr;
  bool m_bMainExpanded = true;
  bool m_bRequestExpanded = true;
  bool m_bResponseExpanded = true;
  bool m_bParametersExpanded = false;
  bool m_bSorted = false;
};

// The summary pane's content: the grid's tool bar ("Categorized",
// "Alphabetical") above the grid.
class CSummaryPane : public QWidget {
  Q_OBJECT

 public:
  explicit CSummaryPane(QWidget* parent = nullptr);

  CHTTPSummary* Grid() const { return m_pGrid; }
  QToolBar* ToolBar() const { return m_pToolBar; }
  QAction* CategorizedAction() const { return m_pCategorized; }
  QAction* AlphabeticalAction() const { return m_pAlphabetical; }

 private:
  CHTTPSummary* m_pGrid;
  QToolBar* m_pToolBar;
  QAction* m_pCategorized;
  QAction* m_pAlphabetical;
};

}  // namespace wirelens
