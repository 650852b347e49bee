#include "views/CHTTPSummary.h"

#include <QActionGroup>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

#include "capture/CHTTPItem.h"
#include "http/HeaderAccess.h"
#include "views/CURLParameters.h"
#include "views/TextCodec.h"

namespace wirelens {
namespace {

constexpr int kName = CURLParameters::kNameColumn;
constexpr int kValue = CURLParameters::kValueColumn;
// What a row remembers to find its place again when the categories return.
constexpr int kCategoryRole = Qt::UserRole + 1;
constexpr int kOrderRole = Qt::UserRole + 2;
// The captions' column never takes more than this share of the width, so
// the values keep room to show (elided, whole in their tool tips).
constexpr int kNameSharePercent = 65;
// Longer than most hosts in a browser's capture.
constexpr const char* kTypicalHost = "assets.cdn.example.com";

// Numbers stay empty when 0, as the grid's cells do.
QString IntegerText(int64_t value) { return value ? QString::number(value) : QString(); }
QString RealText(double value) { return value != 0.0 ? QString::number(value, 'g', 15) : QString(); }
QString HeaderText(std::string_view field, std::string_view header) {
  return BytesToQString(GetHeaderValue(field, header));
}

void AddRow(QTreeWidgetItem* parent, const char* caption, const QString& value) {
  auto* row = new QTreeWidgetItem(QStringList{QString::fromLatin1(caption), value});
  // The narrow pane elides long captions and values.
  row->setToolTip(kName, row->text(kName));
  row->setToolTip(kValue, value);
  parent->addChild(row);
}

QTreeWidgetItem* AddCategory(QTreeWidget& tree, const char* caption) {
  auto* category = new QTreeWidgetItem(&tree, QStringList{QString::fromLatin1(caption)});
  QFont bold = category->font(kName);
  bold.setBold(true);
  category->setFont(kName, bold);
  category->setFirstColumnSpanned(true);
  return category;
}

// A side's sizes and content type. Sums in 64 bits: two sizes near 2 GB must
// not wrap to a negative total.
void AddSizeRows(QTreeWidgetItem* side, int64_t headerSize, int64_t contentSize, std::string_view header) {
  AddRow(side, "Total Size", IntegerText(headerSize + contentSize));
  AddRow(side, "Header Size", IntegerText(headerSize));
  AddRow(side, "Content Size", IntegerText(contentSize));
  AddRow(side, "Content Type", HeaderText("content-type:", header));
}

}  // namespace

CHTTPSummary::CHTTPSummary(QWidget* parent) : QTreeWidget(parent) {
  setColumnCount(2);
  setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value")});
  setHeaderHidden(true);
  setUniformRowHeights(true);
  setIndentation(12);  // the narrow pane needs the room for the captions
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Long values are elided within the pane rather than scrolled out of it,
  // in the middle: a URL's host and its last part both stay in view.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTextElideMode(Qt::ElideMiddle);
  header()->setMinimumSectionSize(20);
  header()->setSectionResizeMode(kName, QHeaderView::Interactive);
  header()->setStretchLastSection(false);
  connect(header(), &QHeaderView::sectionResized, this, [this](int section, int, int size) {
    if (section == kName) header()->resizeSection(kValue, std::max(viewport()->width() - size, 20));
  });
  // The names shown change when a row opens or closes.
  connect(this, &QTreeView::expanded, this, &CHTTPSummary::FitColumns);
  connect(this, &QTreeView::collapsed, this, &CHTTPSummary::FitColumns);
  // The expand arrows are drawn in the window text colour, which dark themes
  // make light; the rows stay on white in every theme.
  QPalette arrows = palette();
  arrows.setColor(QPalette::WindowText, arrows.color(QPalette::Text));
  setPalette(arrows);
  ShowItem(nullptr);
}

QTreeWidgetItem* CHTTPSummary::CategoryRow(Category category) const {
  switch (category) {
    case CategoryMain: return m_pMain;
    case CategoryRequest: return m_pRequest;
    case CategoryResponse: return m_pResponse;
  }
  return nullptr;
}

void CHTTPSummary::SaveExpandedState() {
  if (m_pMain) m_bMainExpanded = m_pMain->isExpanded();
  if (m_pRequest) m_bRequestExpanded = m_pRequest->isExpanded();
  if (m_pResponse) m_bResponseExpanded = m_pResponse->isExpanded();
  if (m_pParameters) m_bParametersExpanded = m_pParameters->isExpanded();
}

void CHTTPSummary::ApplyExpandedState() {
  if (m_pMain) m_pMain->setExpanded(m_bMainExpanded);
  if (m_pRequest) m_pRequest->setExpanded(m_bRequestExpanded);
  if (m_pResponse) m_pResponse->setExpanded(m_bResponseExpanded);
  if (m_pParameters) m_pParameters->setExpanded(m_bParametersExpanded);
}

void CHTTPSummary::ShowItem(const CHTTPItem* item) {
  SaveExpandedState();
  m_pMain = m_pRequest = m_pResponse = nullptr;
  m_pParameters = nullptr;
  setUpdatesEnabled(false);
  clear();
  static const CHTTPItem kEmptyItem;
  BuildRows(item ? *item : kEmptyItem);
  ApplyExpandedState();
  if (m_bSorted) Flatten();
  FitColumns();
  setUpdatesEnabled(true);
}

void CHTTPSummary::SetSorted(bool sorted) {
  if (sorted == m_bSorted) return;
  m_bSorted = sorted;
  setUpdatesEnabled(false);
  SaveExpandedState();
  sorted ? Flatten() : Regroup();
  ApplyExpandedState();
  FitColumns();
  setUpdatesEnabled(true);
}

// Taking a row out of the tree forgets whether it was expanded; the flags
// keep it.
void CHTTPSummary::Flatten() {
  QTreeWidgetItem** categories[] = {&m_pMain, &m_pRequest, &m_pResponse};
  QList<QTreeWidgetItem*> rows;
  for (QTreeWidgetItem** category : categories) {
    rows += (*category)->takeChildren();
    delete std::exchange(*category, nullptr);
  }
  addTopLevelItems(rows);
  sortItems(kName, Qt::AscendingOrder);
  ApplyExpandedState();
}

void CHTTPSummary::Regroup() {
  QList<QTreeWidgetItem*> rows;
  while (topLevelItemCount() > 0) rows.append(takeTopLevelItem(0));
  std::stable_sort(rows.begin(), rows.end(), [](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
    return a->data(kName, kOrderRole).toInt() < b->data(kName, kOrderRole).toInt();
  });
  AddCategories();
  for (QTreeWidgetItem* row : rows) CategoryRow(Category(row->data(kName, kCategoryRole).toInt()))->addChild(row);
}

void CHTTPSummary::AddCategories() {
  m_pMain = AddCategory(*this, "Main");
  m_pRequest = AddCategory(*this, "Request Details");
  m_pResponse = AddCategory(*this, "Response Details");
}

// The two columns share the width exactly; a stretched last section would
// not shrink below its default size and push the values out of view.
void CHTTPSummary::FitColumns() {
  const int room = viewport()->width();
  const int name = std::min(sizeHintForColumn(kName), room * kNameSharePercent / 100);
  header()->resizeSection(kName, name);
  header()->resizeSection(kValue, std::max(room - name, header()->minimumSectionSize()));
}

int CHTTPSummary::DefaultWidth() const {
  const int margins = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
  const int host = fontMetrics().horizontalAdvance(QString::fromLatin1(kTypicalHost)) + margins;
  return sizeHintForColumn(kName) + host + 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
}

void CHTTPSummary::resizeEvent(QResizeEvent* event) {
  QTreeWidget::resizeEvent(event);
  FitColumns();
}

void CHTTPSummary::BuildRows(const CHTTPItem& item) {
  const std::string_view request = item.m_strRequestHeader.view();
  const std::string_view response = item.m_strResponseHeader.view();

  AddCategories();
  AddRow(m_pMain, "User Name", BytesToQString(item.m_strUser));
  AddRow(m_pMain, "Program Path", BytesToQString(item.m_strProgram));
  AddRow(m_pMain, "User-Agent", HeaderText("user-agent:", request));
  AddRow(m_pMain, "Time Taken (sec)", RealText(item.TimeTaken()));
  AddRow(m_pMain, "Protocol", QString::fromLatin1(item.Protocol()));

  AddRow(m_pRequest, "Full URL", BytesToQString(item.m_strUrl));
  AddRow(m_pRequest, "Server", BytesToQString(item.Host()));
  AddRow(m_pRequest, "URL Path", BytesToQString(item.Path()));
  m_pParameters = new CURLParameters(item.ExtraInfo());
  m_pRequest->addChild(m_pParameters);
  AddSizeRows(m_pRequest, item.m_nRequestHeaderSize, item.m_nRequestContentSize, request);
  AddRow(m_pRequest, "Cookie", HeaderText("cookie:", request));
  AddRow(m_pRequest, "Cookie2", HeaderText("cookie2:", request));
  AddRow(m_pRequest, "Referer", HeaderText("referer:", request));

  AddRow(m_pResponse, "Status", BytesToQString(item.m_strStatus));
  // Only a failed exchange whose library said why has the row.
  if (!item.m_strFailReason.empty()) AddRow(m_pResponse, "Failure Reason", BytesToQString(item.m_strFailReason));
  AddSizeRows(m_pResponse, item.m_nResponseHeaderSize, item.m_nResponseContentSize, response);
  AddRow(m_pResponse, "Location", HeaderText("location:", response));
  AddRow(m_pResponse, "Server", HeaderText("server:", response));
  AddRow(m_pResponse, "Connection", HeaderText("connection:", response));
  AddRow(m_pResponse, "Transfer Encoding", HeaderText("transfer-encoding:", response));
  AddRow(m_pResponse, "Content Encoding", HeaderText("content-encoding:", response));

  int order = 0;
  for (Category category : {CategoryMain, CategoryRequest, CategoryResponse}) {
    QTreeWidgetItem* parent = CategoryRow(category);
    for (int i = 0; i < parent->childCount(); ++i) {
      parent->child(i)->setData(kName, kCategoryRole, int(category));
      parent->child(i)->setData(kName, kOrderRole, order++);
    }
  }
}

CSummaryPane::CSummaryPane(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SummaryPaneContent"));
  m_pToolBar = new QToolBar(this);
  m_pToolBar->setObjectName(QStringLiteral("SummaryToolBar"));
  m_pToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  m_pToolBar->setMovable(false);
  auto* group = new QActionGroup(this);
  m_pCategorized = m_pToolBar->addAction(QStringLiteral("Categorized"));
  m_pAlphabetical = m_pToolBar->addAction(QStringLiteral("Alphabetical"));
  m_pCategorized->setToolTip(QStringLiteral("Show the rows by category"));
  m_pAlphabetical->setToolTip(QStringLiteral("Show the rows sorted by name"));
  for (QAction* action : {m_pCategorized, m_pAlphabetical}) {
    action->setCheckable(true);
    group->addAction(action);
  }
  m_pCategorized->setChecked(true);
  m_pGrid = new CHTTPSummary(this);
  connect(m_pAlphabetical, &QAction::toggled, m_pGrid, &CHTTPSummary::SetSorted);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(m_pToolBar);
  layout->addWidget(m_pGrid, 1);
}

}  // namespace wirelens
