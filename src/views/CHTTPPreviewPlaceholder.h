// Stands in for a preview page until the browser view exists: an empty page.
#pragma once

#include <QWidget>

namespace wirelens {

struct CHTTPItem;

class CHTTPPreviewPlaceholder : public QWidget {
  Q_OBJECT

 public:
  explicit CHTTPPreviewPlaceholder(QWidget* parent = nullptr) : QWidget(parent) {}
  void SetItem(const CHTTPItem*) {}
};

}  // namespace wirelens
