// Measures how pictures and texts read on their backgrounds, as drawn.
// A picture's ink is the colour that covers most of its opaque area (its
// white fills aside); it is measured against the background the widget
// paints beside the picture. A text's contrast is read from the grabbed
// widget: glyph edges are blended, so a high percentile of the pixels that
// stand out from their row's background stands for the glyphs' colour.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <vector>

#include "shell/Themes.h"

namespace wirelens {

// The most frequent fully opaque colour of a picture other than white.
inline QColor PictureInk(const QImage& picture) {
  QHash<QRgb, int> counts;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      const QRgb c = picture.pixel(x, y);
      if (qAlpha(c) == 255 && (c & 0xffffff) != 0xffffff) ++counts[c];
    }
  QRgb ink = 0;
  int most = 0;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    if (it.value() > most) most = it.value(), ink = it.key();
  return most ? QColor(ink) : QColor();
}

// The widget as the user sees it, with what its parents paint behind it
// (a grab of the widget alone leaves its transparent parts empty).
inline QImage ShownImage(QWidget* widget) {
  QWidget* window = widget->window();
  return window->grab(QRect(widget->mapTo(window, QPoint(0, 0)), widget->size())).toImage();
}

// The button's picture as shown now against the button's own background
// (its first column, at the picture's middle row).
inline double PictureContrast(QAbstractButton* button) {
  const QIcon::State state = button->isChecked() ? QIcon::On : QIcon::Off;
  const QColor ink = PictureInk(button->icon().pixmap(button->iconSize(), QIcon::Normal, state).toImage());
  if (!ink.isValid()) return 0.0;
  const QImage shown = ShownImage(button);
  return ContrastRatio(ink, shown.pixelColor(0, shown.height() / 2));
}

// Ink drawn by the style (arrows, glyphs): the contrast that the strongest
// tenth of the standing-out pixels reach against their row's background.
inline double DrawnContrast(const QImage& image, int backgroundX = 0) {
  std::vector<double> contrasts;
  for (int y = 0; y < image.height(); ++y) {
    const QColor background = image.pixelColor(backgroundX, y);
    for (int x = 0; x < image.width(); ++x) {
      const double c = ContrastRatio(image.pixelColor(x, y), background);
      if (c >= 1.2) contrasts.push_back(c);
    }
  }
  if (contrasts.size() < 4) return 0.0;
  std::sort(contrasts.begin(), contrasts.end());
  return contrasts[contrasts.size() * 9 / 10];
}

inline double DrawnContrast(QWidget* widget) { return DrawnContrast(ShownImage(widget)); }

}  // namespace wirelens
