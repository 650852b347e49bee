// In-place editors of the highlighting rules grid: pick-only lists for Column
// and Expression, a line for each value. The colour cell has no editor of its
// own: opening it (double-click, F2) asks for the colour picker. Escape in an
// editor goes on to the dialog, which closes (committing the edit).
#pragma once

#include <QStyledItemDelegate>

namespace wirelens {

class CHighlightRuleDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

 protected:
  bool eventFilter(QObject* editor, QEvent* event) override;

 signals:
  void colorPickRequested(const QModelIndex& index) const;
};

}  // namespace wirelens
