// How the traffic grid's column widths fit this platform: widths given for a
// small reference UI font are scaled to the font in use.
#pragma once

class QFont;

namespace wirelens {

// Average width of a-z and A-Z in the reference font (8-point dialog font at
// 96 dpi), the measure its column widths were chosen with.
inline constexpr double kReferenceAverageCharWidth = 6.0;

// The same measure in font, over the reference's.
double FontScaleToReference(const QFont& font);
int ScaledColumnWidth(int referenceWidth, double scale);

}  // namespace wirelens
