/*
 * Answers a preview-scheme request by reading the page number after the path's leading "/" and
 * replying with that page's HTML, or fails it as not found.
 */
#include "views/PreviewPageHandler.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>

#include "views/PreviewPages.h"

namespace wirelens {

void CPreviewPageHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  bool isNumber = false;
  int page = job->requestUrl().path().mid(1).toInt(&isNumber);
  QByteArray html = isNumber ? BuiltInPageHtml(page) : QByteArray();
  if (html.isEmpty()) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // Parented to the job, which therefore owns the buffer.
  auto* body = new QBuffer(job);
  body->setData(html);
  job->reply("text/html", body);
}

}  // namespace wirelens
