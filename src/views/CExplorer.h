// The embedded browser of the preview views. What it shows comes from the
// network and may be hostile, so it runs in an off-the-record profile with
// JavaScript off, and every request other than the file it was told to show
// and the built-in pages is blocked: a preview never starts network traffic
// and never reads other local files.
#pragma once

#include <QStringList>
#include <QUrl>
#include <QWidget>

class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace wirelens {

class CExplorerPage;
class CRequestGuard;

class CExplorer : public QWidget {
  Q_OBJECT

 public:
  explicit CExplorer(QWidget* parent = nullptr);
  ~CExplorer() override;

  // Starts showing url; a local file becomes the one file requests may read.
  void Navigate2(const QUrl& url);
  // Stops the current navigation or loading.
  void Stop();

  QWebEnginePage* Page() const;
  // Requests the guard refused, oldest first (kept up to a bound).
  QStringList BlockedRequests() const;

 signals:
  void navigating(const QUrl& url);

 protected:
  // The before-navigate event, for every navigation of any frame: return false
  // to cancel it.
  virtual bool BeforeNavigate2(const QUrl& url);

 private:
  friend class CExplorerPage;

  QWebEngineProfile* m_pProfile;
  CRequestGuard* m_pGuard;
  CExplorerPage* m_pPage;
  QWebEngineView* m_pView;
};

}  // namespace wirelens
