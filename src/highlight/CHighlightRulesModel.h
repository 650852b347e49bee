// The rows of the Set Highlighting Rules dialog as a table model: the only
// copy of the rules while the dialog is open. Combo cells take the entry's
// index (-1: none), value cells text, the colour cell a QColor; Bold is a
// check box.
#pragma once

#include <QAbstractTableModel>
#include <QColor>

#include <vector>

#include "highlight/HighlightRuleRows.h"

namespace wirelens {

class CHighlightRulesModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { ColColumn, ColExpression, ColValue1, ColValue2, ColColor, ColBold, ColCount };

  explicit CHighlightRulesModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  int AppendRow(const HighlightRuleRow& row);  // the new row's position
  void RemoveRow(int position);
  bool MoveRow(int from, int to);
  const std::vector<HighlightRuleRow>& Rows() const { return m_rows; }

  static QColor ToQColor(uint32_t color);  // 0x00BBGGRR
  static uint32_t FromQColor(const QColor& color);

 private:
  QVariant DisplayText(const HighlightRuleRow& row, int column) const;
  bool SetCell(HighlightRuleRow& row, int column, const QVariant& value);

  std::vector<HighlightRuleRow> m_rows;
};

}  // namespace wirelens
