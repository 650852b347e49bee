/*
 * Implements the locked-down preview browser. It uses an unnamed QWebEngineProfile with an
 * in-memory cache, no persistent cookies and most web features off. A page subclass asks the
 * owning CExplorer about each navigation, and a request interceptor admits only the preview scheme
 * and the one local file last passed to Navigate2. Navigate2 records that file with the guard
 * before loading, so the page's own request for it is not blocked.
 */
#include "views/CExplorer.h"

#include <QMutex>
#include <QMutexLocker>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include "views/PreviewPageHandler.h"
#include "views/PreviewPages.h"

namespace wirelens {

// Lets through the built-in pages and the one file being previewed; blocks
// everything else the page asks for (links, images, style sheets, frames).
class CRequestGuard : public QWebEngineUrlRequestInterceptor {
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

  void Allow(const QUrl& file) {
    // m_allowed and m_blocked are shared with interceptRequest, so every access takes the mutex.
    QMutexLocker lock(&m_mutex);
    m_allowed = file;
  }

  QStringList Blocked() const {
    QMutexLocker lock(&m_mutex);
    return m_blocked;
  }

  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    const QUrl url = info.requestUrl();
    // Built-in preview pages pass without taking the lock.
    if (url.scheme() == QLatin1String(kPreviewPageScheme)) return;
    QMutexLocker lock(&m_mutex);
    // The fragment is dropped, so page.html#top still matches page.html; while m_allowed is empty,
    // no file request passes.
    if (!m_allowed.isEmpty() && url.adjusted(QUrl::RemoveFragment) == m_allowed) return;
    info.block(true);
    // Past 1000 entries, requests are still blocked but no longer recorded.
    if (m_blocked.size() < kMaxBlocked) m_blocked.append(url.toString());
  }

 private:
  static constexpr int kMaxBlocked = 1000;
  mutable QMutex m_mutex;
  QUrl m_allowed;
  QStringList m_blocked;
};

class CExplorerPage : public QWebEnginePage {
 public:
  CExplorerPage(QWebEngineProfile* profile, CExplorer& owner) : QWebEnginePage(profile), m_owner(owner) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
    // Navigation type and main-frame flag are ignored: every navigation goes through the owner's
    // virtual hook.
    return m_owner.BeforeNavigate2(url);
  }

 private:
  CExplorer& m_owner;
};

namespace {

// Turns off scripting, storage, plugins, prefetching, icon loads and the other listed features.
void LockDown(QWebEngineSettings* settings) {
  using S = QWebEngineSettings;
  for (S::WebAttribute off :
       {S::JavascriptEnabled, S::JavascriptCanOpenWindows, S::JavascriptCanAccessClipboard,
        S::JavascriptCanPaste, S::LocalContentCanAccessRemoteUrls, S::LocalContentCanAccessFileUrls,
        S::LocalStorageEnabled, S::PluginsEnabled, S::HyperlinkAuditingEnabled, S::DnsPrefetchEnabled,
        S::AutoLoadIconsForPage, S::TouchIconsEnabled, S::WebGLEnabled, S::ScreenCaptureEnabled,
        S::FullScreenSupportEnabled, S::AllowRunningInsecureContent, S::NavigateOnDropEnabled}) {
    settings->setAttribute(off, false);
  }
  // A mailto: or other unknown scheme must not start another program.
  settings->setUnknownUrlSchemePolicy(S::DisallowUnknownUrlSchemes);
}

}  // namespace

CExplorer::CExplorer(QWidget* parent)
    : QWidget(parent),
      m_pProfile(new QWebEngineProfile(this)),  // no storage name: off the record
      m_pGuard(new CRequestGuard(this)) {
  m_pProfile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
  m_pProfile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  m_pProfile->setSpellCheckEnabled(false);
  // The handler is parented to the profile, so it lives exactly as long as the profile does.
  m_pProfile->installUrlSchemeHandler(kPreviewPageScheme, new CPreviewPageHandler(m_pProfile));
  LockDown(m_pProfile->settings());

  m_pPage = new CExplorerPage(m_pProfile, *this);
  // The interceptor is set on this page alone, so only its requests are checked.
  m_pPage->setUrlRequestInterceptor(m_pGuard);
  m_pView = new QWebEngineView(this);
  m_pView->setPage(m_pPage);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_pView);
}

CExplorer::~CExplorer() {
  // The page must go before its profile.
  delete m_pView;
  // The profile and guard are children of this widget, so Qt deletes them after this body, once
  // the view and page are gone.
  delete m_pPage;
}

void CExplorer::Navigate2(const QUrl& url) {
  // A non-local URL leaves the previously allowed file in place.
  if (url.isLocalFile()) m_pGuard->Allow(url);
  emit navigating(url);
  m_pPage->load(url);
}

void CExplorer::Stop() { m_pPage->triggerAction(QWebEnginePage::Stop); }

QWebEnginePage* CExplorer::Page() const { return m_pPage; }

QStringList CExplorer::BlockedRequests() const { return m_pGuard->Blocked(); }

bool CExplorer::BeforeNavigate2(const QUrl&) { return true; }

}  // namespace wirelens
