// One side of the selected exchange rendered in the embedded browser: the
// decoded content goes to "wlprev." plus an extension from its content type,
// and the browser may show only that file or the view's built-in pages. Any
// other navigation is cancelled and, 1.5 s later, the "unable to create a
// preview" page follows.
#pragma once

#include <QString>
#include <QTimer>
#include <QUrl>

#include <cstdint>

#include "views/CExplorer.h"

namespace wirelens {

struct CHTTPItem;

class CHTTPPreview : public CExplorer {
  Q_OBJECT

 public:
  static constexpr int kTimerNoPreview = 1001;
  static constexpr int kNoPreviewDelayMs = 1500;

  // side 0 previews the request, 1 the response.
  explicit CHTTPPreview(int side, QWidget* parent = nullptr);

  int Side() const { return m_nSide; }
  // Makes item current and refreshes; none leaves the browser as it is. The
  // item is read only during this call.
  void SetItem(const CHTTPItem* item);
  // Whether this view's page is the selected tab. Navigations are checked only
  // while it is; a view starts active.
  void SetActive(bool active) { m_bActive = active; }
  bool IsActive() const { return m_bActive; }
  // The before-navigate check: true lets url go ahead; false means it was
  // cancelled (the view stops loading and shows its no-preview page later).
  bool CheckNavigation(const QUrl& url);

  QString ExpectedName() const { return m_strExpectedName; }
  // The preview file last written, or the address of the built-in page shown.
  QString PreviewFilePath() const { return m_strPreviewFilePath; }
  // Blocks until every queued write of every preview view has finished; their
  // results still arrive through the event loop.
  static void WaitForWrites();

 protected:
  bool BeforeNavigate2(const QUrl& url) override;

 private:
  void Refresh();
  void ShowBuiltInPage(int page);
  void OnPreviewWritten(std::uint64_t generation, const QString& path, bool wrote);

  const int m_nSide;
  const CHTTPItem* m_pItem = nullptr;
  QString m_strExpectedName;
  QString m_strPreviewFilePath;
  bool m_bActive = true;
  std::uint64_t m_nGeneration = 0;
  QTimer m_timerNoPreview;
};

}  // namespace wirelens
