// Serves the preview views' built-in pages to the browser engine.
#pragma once

#include <QWebEngineUrlSchemeHandler>

namespace wirelens {

// Answers a built-in page's address with its HTML; any other fails as not found.
class CPreviewPageHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT

 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override;
};

}  // namespace wirelens
