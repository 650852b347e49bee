#include "views/CHTTPPreview.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <cstdio>
#include <memory>
#include <string>

#include "capture/CHTTPItem.h"
#include "views/PreviewFile.h"
#include "views/PreviewPages.h"

namespace wirelens {
namespace {

// One writer thread for all previews: both sides may share a file name, so
// deletes and writes must happen in the order the views asked for them.
QThreadPool& PreviewWriter() {
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool(QCoreApplication::instance());
    p->setMaxThreadCount(1);
    return p;
  }();
  return *pool;
}

// What the writer needs, copied: the item may change or go away meanwhile.
struct PreviewJob {
  std::string previousFile;
  std::string path;  // empty: only delete the previous file
  std::string header;
  ContentBlocks blocks;  // refer to the store's bytes, held by contentKeeper
  std::shared_ptr<const void> contentKeeper;
};

bool RunPreviewJob(const PreviewJob& job) {
  if (!job.previousFile.empty()) std::remove(job.previousFile.c_str());
  return !job.path.empty() && WritePreviewFile(job.path, job.header, job.blocks);
}

bool IsBuiltInPageAddress(const QString& path) {
  return path.startsWith(QLatin1String(kPreviewPageScheme) + QLatin1Char(':'));
}

}  // namespace

CHTTPPreview::CHTTPPreview(int side, QWidget* parent) : CExplorer(parent), m_nSide(side) {
  m_timerNoPreview.setSingleShot(true);
  m_timerNoPreview.setInterval(kNoPreviewDelayMs);
  connect(&m_timerNoPreview, &QTimer::timeout, this, [this] {
    m_timerNoPreview.stop();
    ShowBuiltInPage(m_nSide == 0 ? kPageRequestNoPreview : kPageResponseNoPreview);
  });
}

void CHTTPPreview::SetItem(const CHTTPItem* item) {
  m_pItem = item;
  Refresh();
}

void CHTTPPreview::Refresh() {
  if (!m_pItem) return;
  // A navigation blocked on the previous item must not replace this one's preview.
  m_timerNoPreview.stop();
  const CText& header = m_pItem->Header(m_nSide);
  const ContentBlocks& blocks = m_pItem->Content(m_nSide);

  auto job = std::make_shared<PreviewJob>();
  if (!m_strPreviewFilePath.isEmpty() && !IsBuiltInPageAddress(m_strPreviewFilePath)) {
    job->previousFile = m_strPreviewFilePath.toStdString();
  }
  m_strPreviewFilePath.clear();
  m_strExpectedName.clear();
  const std::uint64_t generation = ++m_nGeneration;

  if (!blocks.empty()) {
    const std::string name = std::string(kPreviewFilePrefix) + PreviewExtension(header.view());
    const std::string folder = PreviewFolder();
    m_strExpectedName = QString::fromStdString(name);
    if (!folder.empty()) {
      job->path = folder + name;
      job->header = header.str();
      job->blocks = ShareBlocks(blocks);
      job->contentKeeper = m_pItem->m_contentKeeper;
      m_strPreviewFilePath = QString::fromStdString(job->path);
    }
  }

  // Large content is decoded off the window's thread; the browser renders in
  // its own process, so neither blocks the window.
  QPointer<CHTTPPreview> self(this);
  PreviewWriter().start([self, job, generation] {
    const bool wrote = RunPreviewJob(*job);
    const QString path = QString::fromStdString(job->path);
    QMetaObject::invokeMethod(QCoreApplication::instance(), [self, generation, path, wrote] {
      if (self) self->OnPreviewWritten(generation, path, wrote);
    }, Qt::QueuedConnection);
  });

  if (blocks.empty()) ShowBuiltInPage(m_nSide == 0 ? kPageRequestNoContent : kPageResponseNoContent);
}

void CHTTPPreview::OnPreviewWritten(std::uint64_t generation, const QString& path, bool wrote) {
  // A later refresh has taken over; what it shows wins.
  if (generation != m_nGeneration || !wrote) return;
  Navigate2(QUrl::fromLocalFile(path));
}

void CHTTPPreview::ShowBuiltInPage(int page) {
  const QUrl url = BuiltInPageUrl(page);
  m_strPreviewFilePath = url.toString();
  m_strExpectedName = BuiltInPageName(page);
  Navigate2(url);
}

bool CHTTPPreview::CheckNavigation(const QUrl& url) {
  const QString text = url.toString().trimmed();
  if (text.endsWith(m_strExpectedName, Qt::CaseInsensitive)) return true;
  m_timerNoPreview.start();
  Stop();
  return false;
}

bool CHTTPPreview::BeforeNavigate2(const QUrl& url) { return !m_bActive || CheckNavigation(url); }

void CHTTPPreview::WaitForWrites() { PreviewWriter().waitForDone(); }

}  // namespace wirelens
