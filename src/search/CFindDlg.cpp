/*
 * Runs the Find dialog over the traffic grid. Each press of Find flushes the grid's pending rows
 * through m_source, reads the controls into ListFindSettings, and lets m_finder focus the next
 * matching row or report not found. m_finder lives as long as the dialog, so presses continue
 * below the last hit, while Run builds a new dialog for each showing.
 */
#include "search/CFindDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "shell/CMessageBoxDlg.h"
#include "shell/StringTable.h"
#include "search/FindDialogLayout.h"
#include "views/CHTTPGrid.h"

namespace wirelens {

CFindDlg::CFindDlg(CHTTPGrid* grid) : QDialog(grid), m_source(*grid) {
  setObjectName(QStringLiteral("FindDlg"));
  m_fnNotFound = [this] { ShowMessage(this, IDS_TEXT_NOT_FOUND, false, MB_ICON_ERROR); };
  BuildControls();
  // Item 0 searches every column and item k searches column k-1, the numbering
  // ListFindSettings.where uses.
  m_pFindWhere->addItem(QStringLiteral("Everywhere"));
  m_pFindWhere->addItems(m_source.Captions());
  m_pFindWhere->setCurrentIndex(0);
  connect(m_pFind, &QPushButton::clicked, this, &CFindDlg::FindNext);
}

void CFindDlg::Run(CHTTPGrid* grid) {
  CFindDlg dialog(grid);
  dialog.exec();
}

void CFindDlg::BuildControls() {
  const FindFields shared = MakeFindFields(*this);
  m_pFindWhat = shared.findWhat;
  m_pMatchCase = shared.matchCase;
  m_pWholeWord = shared.wholeWord;
  m_pFindWhere = new QComboBox(this);
  m_pFindWhere->setObjectName(QStringLiteral("findWhere"));
  // findWhere is made after the check boxes, so without this Tab would reach it last.
  setTabOrder(m_pFindWhat, m_pFindWhere);

  auto* fields = new QGridLayout;
  auto* where = new QLabel(QStringLiteral("Find where:"), this);
  where->setBuddy(m_pFindWhere);
  fields->addWidget(shared.findWhatLabel, 0, 0);
  fields->addWidget(m_pFindWhat, 0, 1);
  fields->addWidget(where, 1, 0);
  fields->addWidget(m_pFindWhere, 1, 1);
  fields->addWidget(m_pMatchCase, 2, 0, 1, 2);
  fields->addWidget(m_pWholeWord, 3, 0, 1, 2);
  fields->setColumnStretch(1, 1);
  m_pFind = LayOutFindDialog(*this, fields);
}

ListFindSettings CFindDlg::ReadSettings() const {
  ListFindSettings settings;
  // currentIndex is -1 when nothing is chosen; that becomes 0, every column.
  settings.where = std::max(0, m_pFindWhere->currentIndex());
  settings.matchCase = m_pMatchCase->isChecked();
  settings.wholeWord = m_pWholeWord->isChecked();
  settings.needle = m_pFindWhat->text().toStdString();
  return settings;
}

void CFindDlg::FindNext() {
  m_source.Sync();
  if (m_finder.FindNext(m_source, ReadSettings()) == CListFinder::Result::NotFound && m_fnNotFound) m_fnNotFound();
}

}  // namespace wirelens
