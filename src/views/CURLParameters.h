// The summary's "URL Parameters" row: its value is the query text as a whole,
// its children are the parameters, one row each, undecoded.
#pragma once

#include <QString>
#include <QTreeWidgetItem>

#include <string_view>

namespace wirelens {

class CURLParameters : public QTreeWidgetItem {
 public:
  static constexpr int kNameColumn = 0;
  static constexpr int kValueColumn = 1;

  // Fills the row from a URL's extra information ("?a=1&b=2").
  explicit CURLParameters(std::string_view extraInfo);

  const QString& DisplayText() const { return m_strDisplayText; }

 private:
  QString m_strDisplayText;
};

}  // namespace wirelens
