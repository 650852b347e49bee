// The summary pane's grid: the main facts of one exchange in three categories.
// Each item rebuilds every row; only the expanded state of the categories and
// of "URL Parameters" carries over. Holds no reference to the item.
#pragma once

#include <QTreeWidget>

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

  QTreeWidgetItem* CategoryRow(Category category) const;
  CURLParameters* ParametersRow() const { return m_pParameters; }

 private:
  void SaveExpandedState();
  void BuildRows(const CHTTPItem& item);

  QTreeWidgetItem* m_pMain = nullptr;
  QTreeWidgetItem* m_pRequest = nullptr;
  QTreeWidgetItem* m_pResponse = nullptr;
  CURLParameters* m_pParameters = nullptr;
  bool m_bMainExpanded = true;
  bool m_bRequestExpanded = true;
  bool m_bResponseExpanded = true;
  bool m_bParametersExpanded = false;
};

}  // namespace wirelens
