#include "views/CURLParameters.h"

#include "http/UrlParameters.h"
#include "views/TextCodec.h"

namespace wirelens {

CURLParameters::CURLParameters(std::string_view extraInfo) {
  const UrlParameters split = SplitUrlParameters(extraInfo);
  m_strDisplayText = BytesToQString(split.displayText);
  setText(kNameColumn, QStringLiteral("URL Parameters"));
  // The row's value is the query text itself, not a join of its children.
  setText(kValueColumn, m_strDisplayText);
  setToolTip(kValueColumn, m_strDisplayText);
  for (const auto& [name, value] : split.parameters) {
    auto* row = new QTreeWidgetItem(QStringList{BytesToQString(name), BytesToQString(value)});
    // Elided in the narrow pane; whole in the tool tips.
    row->setToolTip(kNameColumn, row->text(kNameColumn));
    row->setToolTip(kValueColumn, row->text(kValueColumn));
    addChild(row);
  }
}

}  // namespace wirelens
