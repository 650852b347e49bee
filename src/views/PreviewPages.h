// The built-in pages of the preview views (144 to 147), kept in the program's
// resources and served through the "wlpage" scheme. Their addresses end with
// "/" and the page number, so a view can tell its own pages by their ending.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace wirelens {

enum : int {
  kPageRequestNoPreview = 144,
  kPageRequestNoContent = 145,
  kPageResponseNoContent = 146,
  kPageResponseNoPreview = 147,
};

inline constexpr char kPreviewPageScheme[] = "wlpage";

// Registers the scheme with the browser engine. Must run before the
// QApplication is created; call it first thing in main().
void RegisterPreviewScheme();

QUrl BuiltInPageUrl(int page);
// The ending of the page's address: "/" and the number.
QString BuiltInPageName(int page);
// The page's HTML, empty for a number that is not a built-in page.
QByteArray BuiltInPageHtml(int page);

}  // namespace wirelens
