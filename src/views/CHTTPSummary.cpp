#include "views/CHTTPSummary.h"

#include <QHeaderView>

#include <cstdint>
#include <string_view>

#include "capture/CHTTPItem.h"
#include "http/HeaderAccess.h"
#include "views/CURLParameters.h"
#include "views/TextCodec.h"

namespace wirelens {
namespace {

constexpr int kName = CURLParameters::kNameColumn;
constexpr int kValue = CURLParameters::kValueColumn;

// Numbers stay empty when 0, as the grid's cells do.
QString IntegerText(int64_t value) { return value ? QString::number(value) : QString(); }
QString RealText(double value) { return value != 0.0 ? QString::number(value, 'g', 15) : QString(); }
QString HeaderText(std::string_view field, std::string_view header) {
  return BytesToQString(GetHeaderValue(field, header));
}

void AddRow(QTreeWidgetItem* parent, const char* caption, const QString& value) {
  auto* row = new QTreeWidgetItem(QStringList{QString::fromLatin1(caption), value});
  row->setToolTip(kValue, value);  // the narrow pane cuts long values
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

}  // namespace

CHTTPSummary::CHTTPSummary(QWidget* parent) : QTreeWidget(parent) {
  setColumnCount(2);
  setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value")});
  setHeaderHidden(true);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  header()->setSectionResizeMode(kName, QHeaderView::ResizeToContents);
  header()->setStretchLastSection(true);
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
  m_pMain = m_pRequest = m_pResponse = nullptr;
  m_pParameters = nullptr;
}

void CHTTPSummary::ShowItem(const CHTTPItem* item) {
  SaveExpandedState();
  setUpdatesEnabled(false);
  clear();
  static const CHTTPItem kEmptyItem;
  BuildRows(item ? *item : kEmptyItem);
  m_pMain->setExpanded(m_bMainExpanded);
  m_pRequest->setExpanded(m_bRequestExpanded);
  m_pResponse->setExpanded(m_bResponseExpanded);
  m_pParameters->setExpanded(m_bParametersExpanded);
  setUpdatesEnabled(true);
}

void CHTTPSummary::BuildRows(const CHTTPItem& item) {
  const std::string_view request = item.m_strRequestHeader.view();
  const std::string_view response = item.m_strResponseHeader.view();

  m_pMain = AddCategory(*this, "Main");
  AddRow(m_pMain, "User Name", BytesToQString(item.m_strUser));
  AddRow(m_pMain, "Program Path", BytesToQString(item.m_strProgram));
  AddRow(m_pMain, "User-Agent", HeaderText("user-agent:", request));
  AddRow(m_pMain, "Time Taken (sec)", RealText(item.TimeTaken()));

  // Sums in 64 bits: two sizes near 2 GB must not wrap to a negative total.
  m_pRequest = AddCategory(*this, "Request Details");
  AddRow(m_pRequest, "Full URL", BytesToQString(item.m_strUrl));
  AddRow(m_pRequest, "Server", BytesToQString(item.Host()));
  AddRow(m_pRequest, "URL Path", BytesToQString(item.Path()));
  m_pParameters = new CURLParameters(item.ExtraInfo());
  m_pRequest->addChild(m_pParameters);
  AddRow(m_pRequest, "Total Size", IntegerText(int64_t{item.m_nRequestHeaderSize} + item.m_nRequestContentSize));
  AddRow(m_pRequest, "Header Size", IntegerText(item.m_nRequestHeaderSize));
  AddRow(m_pRequest, "Content Size", IntegerText(item.m_nRequestContentSize));
  AddRow(m_pRequest, "Content Type", HeaderText("content-type:", request));
  AddRow(m_pRequest, "Cookie", HeaderText("cookie:", request));
  AddRow(m_pRequest, "Cookie2", HeaderText("cookie2:", request));
  AddRow(m_pRequest, "Referer", HeaderText("referer:", request));

  m_pResponse = AddCategory(*this, "Response Details");
  AddRow(m_pResponse, "Status", BytesToQString(item.m_strStatus));
  AddRow(m_pResponse, "Total Size", IntegerText(int64_t{item.m_nResponseHeaderSize} + item.m_nResponseContentSize));
  AddRow(m_pResponse, "Header Size", IntegerText(item.m_nResponseHeaderSize));
  AddRow(m_pResponse, "Content Size", IntegerText(item.m_nResponseContentSize));
  AddRow(m_pResponse, "Content Type", HeaderText("content-type:", response));
  AddRow(m_pResponse, "Location", HeaderText("location:", response));
  AddRow(m_pResponse, "Server", HeaderText("server:", response));
  AddRow(m_pResponse, "Connection", HeaderText("connection:", response));
  AddRow(m_pResponse, "Transfer Encoding", HeaderText("transfer-encoding:", response));
  AddRow(m_pResponse, "Content Encoding", HeaderText("content-encoding:", response));
}

}  // namespace wirelens
