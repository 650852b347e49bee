/*
 * Turns column widths chosen for a reference font into widths for the font in use, by the ratio of
 * their average letter widths.
 */
#include "views/GridColumns.h"

#include <QFontMetricsF>
#include <QString>

#include <algorithm>
#include <cmath>

namespace wirelens {

double FontScaleToReference(const QFont& font) {
  static const QString kLetters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
  const double average = QFontMetricsF(font).horizontalAdvance(kLetters) / kLetters.size();
  return average > 0 ? average / kReferenceAverageCharWidth : 1.0;
}

int ScaledColumnWidth(int referenceWidth, double scale) {
  // The scale is clamped to at least 1, so a smaller font keeps the reference width: 100 at scale
  // 1.25 gives 125, and at 0.8 stays 100.
  return static_cast<int>(std::lround(referenceWidth * std::max(scale, 1.0)));
}

}  // namespace wirelens
