#include "highlight/CHighlightDlg.h"

#include <QColorDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

#include "highlight/CHighlightRuleDelegate.h"
#include "highlight/CHighlightRulesModel.h"
#include "views/CHTTPGrid.h"
#include "views/RuleListButtons.h"

namespace wirelens {
namespace {

using Model = CHighlightRulesModel;

// Widths in pixels at the usual 8-point font; a column is widened when its
// caption or its longest entry would not fit with this system's font.
constexpr int kColumnWidths[Model::ColCount] = {140, 90, 70, 70, 40, 25};
constexpr int kCellPadding = 16;
constexpr int kListPadding = 36;  // the drop-down arrow of an open list

int LongestText(const QFontMetrics& metrics, auto const& captions) {
  int widest = 0;
  for (std::string_view caption : captions) {
    widest = std::max(widest, metrics.horizontalAdvance(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size()))));
  }
  return widest;
}

int ContentWidth(const QFontMetrics& metrics, int column) {
  switch (column) {
    case Model::ColColumn: return LongestText(metrics, HIGHLIGHT_COLUMN_CAPTIONS) + kListPadding;
    case Model::ColExpression: return LongestText(metrics, HIGHLIGHT_EXPRESSION_CAPTIONS) + kListPadding;
    case Model::ColValue1:
    case Model::ColValue2: return metrics.horizontalAdvance(QStringLiteral("4294967.295")) + kCellPadding;
    default: return 0;
  }
}

}  // namespace

CHighlightDlg::CHighlightDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Set Highlighting Rules"));
  setSizeGripEnabled(true);

  m_pModel = new CHighlightRulesModel(this);
  m_pGrid = new CHTTPGrid(this);
  auto* delegate = new CHighlightRuleDelegate(m_pGrid);
  m_pGrid->setItemDelegate(delegate);
  m_pGrid->setModel(m_pModel);
  m_pGrid->SetUpGrid(nullptr, false, false);
  m_pGrid->setSortingEnabled(false);  // the rows' order is the rules' order
  SetUpColumns();
  connect(delegate, &CHighlightRuleDelegate::colorPickRequested, this, &CHighlightDlg::PickColor);

  const CRuleListButtons buttons = MakeRuleListButtons(this);
  m_pNew = buttons.pNew;
  m_pDelete = buttons.pDelete;
  m_pClose = buttons.pClose;
  connect(m_pNew, &QPushButton::clicked, this, &CHighlightDlg::OnNew);
  connect(m_pDelete, &QPushButton::clicked, this, &CHighlightDlg::OnDelete);
  auto* up = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up), m_pGrid, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
  auto* down = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down), m_pGrid, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
  connect(up, &QShortcut::activated, this, [this] { MoveFocusedRow(-1); });
  connect(down, &QShortcut::activated, this, [this] { MoveFocusedRow(1); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_pGrid, 1);
  layout->addLayout(buttons.pRow);

  int gridWidth = 2 * m_pGrid->frameWidth();
  for (int c = 0; c < Model::ColCount; ++c) gridWidth += m_pGrid->columnWidth(c);
  resize(std::max(520, gridWidth + 2 * layout->contentsMargins().left()), 330);

  for (const HIGHLIGHT_RULE& rule : g_HighlightRules) AddHighlightRuleRow(rule);
}

void CHighlightDlg::SetUpColumns() {
  const QFontMetrics& metrics = m_pGrid->fontMetrics();
  const QFontMetrics header(m_pGrid->horizontalHeader()->font());
  for (int c = 0; c < Model::ColCount; ++c) {
    const int caption = header.horizontalAdvance(m_pModel->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
    m_pGrid->setColumnWidth(c, std::max({kColumnWidths[c], caption + kCellPadding, ContentWidth(metrics, c)}));
  }
}

void CHighlightDlg::AddHighlightRuleRow(const HIGHLIGHT_RULE& rule) {
  const int row = m_pModel->AppendRow(RowFromRule(rule));
  m_pGrid->FocusRow(row);
  // The editor opens on the current cell, so that leaving it commits it.
  const QModelIndex value1 = m_pModel->index(row, Model::ColValue1);
  m_pGrid->selectionModel()->setCurrentIndex(value1, QItemSelectionModel::NoUpdate);
  m_pGrid->edit(value1);
}

void CHighlightDlg::OnNew() { AddHighlightRuleRow(NewHighlightRule()); }

void CHighlightDlg::OnDelete() {
  const int row = m_pGrid->FocusedPosition();
  if (row >= 0) m_pModel->RemoveRow(row);
}

void CHighlightDlg::MoveFocusedRow(int step) {
  const int row = m_pGrid->FocusedPosition();
  CommitOpenEditor();
  if (row >= 0 && m_pModel->MoveRow(row, row + step)) m_pGrid->FocusRow(row + step);
}

void CHighlightDlg::PickColor(const QModelIndex& index) {
  if (m_pPicker) return;  // a double-click on a selected row asks twice
  auto* picker = new QColorDialog(index.data(Qt::EditRole).value<QColor>(), this);
  picker->setOption(QColorDialog::DontUseNativeDialog);
  picker->setAttribute(Qt::WA_DeleteOnClose);
  const QPersistentModelIndex cell(index);
  connect(picker, &QColorDialog::colorSelected, this, [this, cell](const QColor& color) {
    if (cell.isValid()) m_pModel->setData(cell, color, Qt::EditRole);
  });
  m_pPicker = picker;
  picker->open();
}

// What is typed in an open cell counts, as if the user had left the cell.
void CHighlightDlg::CommitOpenEditor() {
  QWidget* editor = m_pGrid->indexWidget(m_pGrid->currentIndex());
  if (!editor) return;
  QAbstractItemDelegate* delegate = m_pGrid->itemDelegate();
  emit delegate->commitData(editor);
  emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
}

// Close, Escape and the close box all end here, and all keep the rows.
void CHighlightDlg::done(int result) {
  CommitOpenEditor();
  SyncHighlightRulesFromRows(m_pModel->Rows());
  QDialog::done(result);
}

// Enter in the grid ends an edit; it must not also close the dialog.
void CHighlightDlg::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && m_pGrid->isAncestorOf(focusWidget())) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void RunHighlightRulesDialog(QWidget* parent) {
  CHighlightDlg dialog(parent);
  dialog.exec();
}

}  // namespace wirelens
