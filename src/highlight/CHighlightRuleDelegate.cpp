#include "highlight/CHighlightRuleDelegate.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

#include "highlight/CHighlightRulesModel.h"

namespace wirelens {
namespace {

using Model = CHighlightRulesModel;

bool IsListColumn(int column) { return column == Model::ColColumn || column == Model::ColExpression; }
bool IsValueColumn(int column) { return column == Model::ColValue1 || column == Model::ColValue2; }

template <std::size_t N>
void AddEntries(QComboBox& list, const std::array<std::string_view, N>& captions) {
  for (std::string_view caption : captions) {
    list.addItem(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
  }
}

}  // namespace

QWidget* CHighlightRuleDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                              const QModelIndex& index) const {
  if (IsListColumn(index.column())) {
    auto* list = new QComboBox(parent);
    if (index.column() == Model::ColColumn) AddEntries(*list, HIGHLIGHT_COLUMN_CAPTIONS);
    else AddEntries(*list, HIGHLIGHT_EXPRESSION_CAPTIONS);
    return list;
  }
  if (IsValueColumn(index.column())) return new QLineEdit(parent);
  if (index.column() == Model::ColColor) {
    emit colorPickRequested(index);
    return nullptr;
  }
  return QStyledItemDelegate::createEditor(parent, option, index);
}

void CHighlightRuleDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  if (auto* list = qobject_cast<QComboBox*>(editor)) {
    list->setCurrentIndex(index.data(Qt::EditRole).toInt());  // -1 selects nothing
  } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
    line->setText(index.data(Qt::EditRole).toString());
    line->selectAll();
  }
}

void CHighlightRuleDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  if (auto* list = qobject_cast<QComboBox*>(editor)) {
    model->setData(index, list->currentIndex(), Qt::EditRole);
  } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
    // The cell shows three decimals of what it holds: an untouched text keeps
    // the value as it was rather than the rounded one.
    if (line->text() != index.data(Qt::EditRole).toString()) model->setData(index, line->text(), Qt::EditRole);
  }
}

// The base class takes Escape to undo the edit, so the dialog would need a
// second one. Passed on, it reaches the dialog, whose close commits the edit.
bool CHighlightRuleDelegate::eventFilter(QObject* editor, QEvent* event) {
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) return false;
  return QStyledItemDelegate::eventFilter(editor, event);
}

}  // namespace wirelens
