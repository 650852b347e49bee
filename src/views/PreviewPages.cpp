/*
 * Registers the preview scheme with the browser engine and maps page numbers to scheme addresses
 * and to HTML files in the program's resources. The handler serves the pages through
 * BuiltInPageHtml.
 */
#include "views/PreviewPages.h"

#include <QFile>
#include <QWebEngineUrlScheme>

// Resources of a static library are linked in only when asked for by name.
static void InitPreviewResources() { Q_INIT_RESOURCE(preview); }

namespace wirelens {

void RegisterPreviewScheme() {
  InitPreviewResources();
  // Returns early when the scheme is already registered, so a second call changes nothing.
  if (QWebEngineUrlScheme::schemeByName(kPreviewPageScheme).name() == kPreviewPageScheme) return;
  QWebEngineUrlScheme scheme(kPreviewPageScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
  QWebEngineUrlScheme::registerScheme(scheme);
}

QUrl BuiltInPageUrl(int page) {
  return QUrl(QStringLiteral("%1:%2").arg(QLatin1String(kPreviewPageScheme), BuiltInPageName(page)));
}

QString BuiltInPageName(int page) { return QStringLiteral("/%1").arg(page); }

QByteArray BuiltInPageHtml(int page) {
  // A number outside 144 to 147 gives an empty result, which the handler answers as not found.
  if (page < kPageRequestNoPreview || page > kPageResponseNoPreview) return {};
  QFile file(QStringLiteral(":/preview/%1.html").arg(page));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

}  // namespace wirelens
