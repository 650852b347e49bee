/*
 * Draws every program picture with QPainter on a 32 by 32 grid scaled to the requested size, and
 * hands the pictures out as pixmaps or as cached icons holding several sizes. Each picture id maps
 * to a draw function in Painters, with a second function in OffPainters for pictures that look
 * different in the QIcon Off state. Render sets the shared ink g_ink before calling a draw
 * function and resets it afterwards, so the helpers read the ink from there and the draw functions
 * take only the painter. PictureIcon builds the icons from Render's pixmaps and caches each one
 * per picture id and ink.
 */
#include "shell/IconPainter.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <array>
#include <initializer_list>

#include "base/CommandIds.h"

namespace wirelens {
namespace {

// A closed outline through the points, in order.
QPainterPath Closed(std::initializer_list<QPointF> points) {
  QPainterPath path;
  // addPolygon leaves the path open; closeSubpath joins the last point back to the first.
  path.addPolygon(QPolygonF(QList<QPointF>(points)));
  path.closeSubpath();
  return path;
}

// The two colours of every picture; theme swatches add their own fill. The
// ink is swapped for a light one where the picture sits on dark chrome.
const QColor kDefaultInk(0x2b, 0x4f, 0x7e);
const QColor kAccent(0xf0, 0x9a, 0x1a);
// Only Render changes it, for the length of one draw call.
QColor g_ink = kDefaultInk;  // the ink of the picture being drawn

using DrawFn = void (*)(QPainter&);

void Fill(QPainter& p, const QColor& c) {
  // Fill and Stroke each set both pen and brush, so the next shape never takes on the other mode.
  p.setPen(Qt::NoPen);
  p.setBrush(c);
}

void Stroke(QPainter& p, const QColor& c, qreal width) {
  p.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
}

void Page(QPainter& p) {
  // The edge from (20,3) to (26,9) cuts off the page's top-right corner.
  const QPainterPath page = Closed({{7, 3}, {20, 3}, {26, 9}, {26, 29}, {7, 29}});
  p.setPen(QPen(g_ink, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // White paper with only the outline in the ink.
  p.setBrush(Qt::white);
  p.drawPath(page);
}

void DrawLogFiles(QPainter& p) {
  Page(p);
  Stroke(p, kAccent, 2.5);
  for (int y : {12, 17, 22}) p.drawLine(11, y, 22, y);
}

void DrawSave(QPainter& p) {
  Fill(p, g_ink);
  p.drawRoundedRect(QRectF(4, 4, 24, 24), 3, 3);
  Fill(p, Qt::white);
  p.drawRect(QRectF(9, 4, 14, 8));
  Fill(p, kAccent);
  p.drawRect(QRectF(8, 17, 16, 11));
}

void DrawPrint(QPainter& p) {
  Fill(p, Qt::white);
  Stroke(p, g_ink, 2);
  p.drawRect(QRectF(9, 4, 14, 9));
  Fill(p, g_ink);
  p.drawRoundedRect(QRectF(3, 12, 26, 11), 2, 2);
  Fill(p, Qt::white);
  // The lower sheet overlaps the printer body, so it is drawn after the body.
  p.setPen(QPen(g_ink, 2));
  p.drawRect(QRectF(9, 19, 14, 9));
  Fill(p, kAccent);
  p.drawEllipse(QPointF(24.5, 15.5), 1.8, 1.8);
}

void DrawAbout(QPainter& p) {
  Fill(p, g_ink);
  p.drawEllipse(QRectF(3, 3, 26, 26));
  Fill(p, kAccent);
  p.drawEllipse(QPointF(16, 9.5), 2.3, 2.3);
  p.drawRoundedRect(QRectF(13.8, 13.5, 4.4, 11.5), 1.5, 1.5);
}

// The accent wave of the lens and of interception: from a start point
// through two cubic segments.
void AccentWave(QPainter& p, const std::array<QPointF, 7>& at) {
  // Seven points: a start, then two cubic segments of three points each, the second going on from
  // the first's end.
  Stroke(p, kAccent, 2.5);
  QPainterPath wave;
  wave.moveTo(at[0]);
  wave.cubicTo(at[1], at[2], at[3]);
  wave.cubicTo(at[4], at[5], at[6]);
  p.drawPath(wave);
}

// A magnifying glass: its handle, then the white glass in an ink rim.
void Magnifier(QPainter& p, const QColor& handle, const QLineF& stick, qreal rim, QPointF centre, qreal radius) {
  // The handle is drawn first, so the glass covers its inner end.
  Stroke(p, handle, 5);
  p.drawLine(stick);
  Fill(p, Qt::white);
  p.setPen(QPen(g_ink, rim));
  p.drawEllipse(centre, radius, radius);
}

void DrawLens(QPainter& p) {
  Magnifier(p, g_ink, QLineF(21, 21, 28, 28), 3, QPointF(13.5, 13.5), 10);
  // The wave stays inside the glass: from x 7 to 20.5 in a glass of radius 10 around 13.5.
  AccentWave(p, {{{7, 14}, {10, 8}, {12, 20}, {14.5, 14}, {17, 8}, {18, 20}, {20.5, 13}}});
}

void DrawFilters(QPainter& p) {
  const QPainterPath funnel = Closed({{3, 5}, {29, 5}, {19, 17}, {19, 27}, {13, 30}, {13, 17}});
  Fill(p, g_ink);
  p.drawPath(funnel);
  Fill(p, kAccent);
  p.drawRect(QRectF(6, 6.5, 20, 2.5));
}

void DrawHighlighting(QPainter& p) {
  Fill(p, kAccent);
  p.drawRect(QRectF(3, 26, 26, 3));
  p.save();
  p.translate(16, 13);
  // Turned 45 degrees about (16,13), so the marker's coordinates below are in its own rotated
  // frame; restore returns to the plain grid.
  p.rotate(45);
  Fill(p, g_ink);  // the marker's body is the picture's ink
  p.drawRoundedRect(QRectF(-5, -13, 10, 17), 1.5, 1.5);
  const QPainterPath tip = Closed({{-4.5, 5}, {4.5, 5}, {1.5, 10}, {-1.5, 10}});
  Fill(p, kAccent);
  p.drawPath(tip);
  p.restore();
}

// Find draws its handle in the accent, while the lens's handle is in the ink.
void DrawFind(QPainter& p) { Magnifier(p, kAccent, QLineF(20, 20, 28, 28), 3.5, QPointF(13, 13), 9); }

void DrawApplyNow(QPainter& p) {
  const QPainterPath bolt = Closed({{19, 2}, {6, 18}, {15, 18}, {12, 30}, {26, 13}, {17, 13}});
  p.setPen(QPen(g_ink, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(kAccent);
  p.drawPath(bolt);
}

// The unticked box: Enable while the feature is off.
void DrawEnableOff(QPainter& p) {
  Fill(p, Qt::white);
  p.setPen(QPen(g_ink, 4));  // whole pixels at 16: the box is shown that small
  p.drawRoundedRect(QRectF(4, 4, 24, 24), 3, 3);
}

void DrawEnable(QPainter& p) {
  // The ticked form draws the unticked box first, then the tick over it.
  DrawEnableOff(p);
  Stroke(p, kAccent, 4);
  QPainterPath check;
  check.moveTo(9, 16);
  check.lineTo(14, 21);
  check.lineTo(23, 10);
  p.drawPath(check);
}

void Window(QPainter& p) {
  Fill(p, Qt::white);
  p.setPen(QPen(g_ink, 2));
  p.drawRect(QRectF(3, 5, 26, 22));
  Fill(p, g_ink);
  p.drawRect(QRectF(3, 5, 26, 5));
}

void DrawWindows(QPainter& p) {
  Window(p);
  Stroke(p, kAccent, 2);
  for (int y : {15, 19, 23}) p.drawLine(7, y, 25, y);
}

void DrawSummaryPane(QPainter& p) {
  Window(p);
  Fill(p, kAccent);
  p.drawRect(QRectF(19, 11, 9, 15));
  Stroke(p, g_ink, 1.5);
  p.drawLine(7, 15, 16, 15);
  p.drawLine(7, 19, 16, 19);
}

void DrawClearLog(QPainter& p) {
  Page(p);
  Stroke(p, kAccent, 3.5);
  p.drawLine(11, 12, 22, 24);
  p.drawLine(22, 12, 11, 24);
}

void DrawExportExcel(QPainter& p) {
  Fill(p, Qt::white);
  p.setPen(QPen(g_ink, 2));
  p.drawRect(QRectF(3, 3, 20, 24));
  Stroke(p, g_ink, 1.2);
  for (int y : {9, 15, 21}) p.drawLine(3, y, 23, y);
  p.drawLine(11, 3, 11, 27);
  const QPainterPath arrow = Closed({{16, 19}, {23, 19}, {23, 15}, {30, 22.5}, {23, 30}, {23, 26}, {16, 26}});
  Fill(p, kAccent);
  p.drawPath(arrow);
}

void Swatch(QPainter& p, const QColor& fill) {
  p.setPen(QPen(g_ink, 2.5));
  p.setBrush(fill);
  p.drawEllipse(QRectF(4, 4, 24, 24));
  Fill(p, QColor(255, 255, 255, 150));
  p.drawEllipse(QRectF(9, 8, 9, 6));
}

void DrawThemeBlue(QPainter& p) { Swatch(p, QColor(0x5b, 0x9b, 0xe0)); }
void DrawThemeSilver(QPainter& p) { Swatch(p, QColor(0xc6, 0xcc, 0xd6)); }
void DrawThemeBlack(QPainter& p) { Swatch(p, QColor(0x30, 0x30, 0x30)); }

// Navigation arrows: a triangle pointing left or right, with a bar for the ends.
void Arrow(QPainter& p, bool right, bool bar) {
  const qreal tipX = right ? 24 : 8;
  const qreal baseX = right ? 10 : 22;
  const QPainterPath tri = Closed({{baseX, 6}, {tipX, 16}, {baseX, 26}});
  Fill(p, g_ink);
  p.drawPath(tri);
  if (bar) {  // in ink too: the accent reads poorly on the light status bars
    // The bar sits beyond the triangle's tip: x 24 to 28 when pointing right, x 4 to 8 when
    // pointing left.
    p.drawRect(QRectF(right ? 24 : 4, 6, 4, 20));
  }
}

// A padlock: the shackle closed, or open (swung up and to the right).
void Padlock(QPainter& p, bool open) {
  Stroke(p, g_ink, 3.5);
  QPainterPath shackle;
  // The open shackle is lifted 4 units and its right leg stops at y 9, above the body's top at 14,
  // so it no longer enters the body.
  const qreal lift = open ? 4 : 0;
  shackle.moveTo(10, 15 - lift);
  shackle.lineTo(10, 10 - lift);
  // From the left leg's top the arc sweeps 180 degrees clockwise over the top to the right leg at
  // x 22.
  shackle.arcTo(QRectF(10, 3 - lift, 12, 14), 180, -180);
  shackle.lineTo(22, open ? 9 : 15);
  p.drawPath(shackle);
  Fill(p, g_ink);
  p.drawRoundedRect(QRectF(5, 14, 22, 16), 2.5, 2.5);
}

void DrawHttps(QPainter& p) {
  Padlock(p, false);
  Fill(p, kAccent);
  // The accent keyhole: a dot with a short stem below it.
  p.drawEllipse(QPointF(16, 20.5), 2.6, 2.6);
  p.drawRect(QRectF(15, 21, 2, 5.5));
}

// Intercepting: the lock with the lens's wave across it; open while off.
void InterceptWave(QPainter& p) {
  AccentWave(p, {{{8, 22}, {11, 16}, {13, 28}, {16, 22}, {19, 16}, {21, 28}, {24, 21}}});
}

void DrawIntercept(QPainter& p) {
  Padlock(p, false);
  InterceptWave(p);
}

void DrawInterceptOff(QPainter& p) {
  Padlock(p, true);
  InterceptWave(p);
}

void DrawLaunch(QPainter& p) {
  Window(p);
  const QPainterPath play = Closed({{12, 13}, {23, 18.5}, {12, 24}});
  Fill(p, kAccent);
  p.drawPath(play);
}

// A tap on the wire: a mast sending waves both ways.
void DrawCaptureSource(QPainter& p) {
  Stroke(p, g_ink, 2.5);
  p.drawLine(QPointF(16, 17), QPointF(16, 29));
  p.drawLine(QPointF(11, 29), QPointF(21, 29));
  for (qreal r : {6.5, 11.0}) {
    // Qt arcs are in sixteenths of a degree: each radius draws a 90-degree arc to the left (135 to
    // 225) and to the right (-45 to 45) of the point at (16,13).
    p.drawArc(QRectF(16 - r, 13 - r, 2 * r, 2 * r), 135 * 16, 90 * 16);
    p.drawArc(QRectF(16 - r, 13 - r, 2 * r, 2 * r), -45 * 16, 90 * 16);
  }
  Fill(p, kAccent);
  p.drawEllipse(QPointF(16, 13), 3.5, 3.5);
}

void DrawNavFirst(QPainter& p) { Arrow(p, false, true); }
void DrawNavPrevious(QPainter& p) { Arrow(p, false, false); }
void DrawNavNext(QPainter& p) { Arrow(p, true, false); }
void DrawNavLast(QPainter& p) { Arrow(p, true, true); }

const QHash<int, DrawFn>& Painters() {
  // Built once on first use; IDI_APP and IDB_APP_BUTTON share the lens, and an id not listed has
  // no picture.
  static const QHash<int, DrawFn> painters{
      {IDI_APP, DrawLens},
      {IDB_APP_BUTTON, DrawLens},
      {IDB_PRINT, DrawPrint},
      {IDB_SAVE_SELECTED, DrawSave},
      {IDB_LOG_FILES, DrawLogFiles},
      {IDB_ABOUT, DrawAbout},
      {IDB_FILTERS, DrawFilters},
      {IDB_HIGHLIGHTING, DrawHighlighting},
      {IDB_FIND, DrawFind},
      {IDB_APPLY_NOW, DrawApplyNow},
      {IDB_ENABLE, DrawEnable},
      {IDB_SUMMARY_PANE, DrawSummaryPane},
      {IDB_WINDOWS, DrawWindows},
      {IDB_CLEAR_LOG, DrawClearLog},
      {IDB_EXPORT_EXCEL, DrawExportExcel},
      {IDB_THEME_BLUE, DrawThemeBlue},
      {IDB_THEME_SILVER, DrawThemeSilver},
      {IDB_THEME_BLACK, DrawThemeBlack},
      {IDB_NAV_FIRST, DrawNavFirst},
      {IDB_NAV_PREVIOUS, DrawNavPrevious},
      {IDB_NAV_NEXT, DrawNavNext},
      {IDB_NAV_LAST, DrawNavLast},
      {IDB_HTTPS, DrawHttps},
      {IDB_INTERCEPT, DrawIntercept},
      {IDB_CAPTURE_SOURCE, DrawCaptureSource},
      {IDB_LAUNCH, DrawLaunch},
  };
  return painters;
}

// Pictures with a different look while their command is off (QIcon::Off).
const QHash<int, DrawFn>& OffPainters() {
  // Only these two ids differ between On and Off; every other picture uses the same pixmap for
  // both.
  static const QHash<int, DrawFn> painters{{IDB_ENABLE, DrawEnableOff}, {IDB_INTERCEPT, DrawInterceptOff}};
  return painters;
}

QPixmap Render(DrawFn draw, int size, const QColor& ink) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  // A null draw function, as for an unknown id, gives a fully transparent pixmap of the requested
  // size.
  if (!draw) return pixmap;
  g_ink = ink;
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // Maps the 32-unit grid onto the pixmap: at 16 every coordinate halves, at 48 it grows by 1.5.
  painter.scale(size / 32.0, size / 32.0);
  draw(painter);
  // Reset after drawing, so each use starts from the default ink unless Render is given another.
  g_ink = kDefaultInk;
  return pixmap;
}

}  // namespace

bool HasPicture(int pictureId) { return Painters().contains(pictureId); }

QColor DefaultInk() { return kDefaultInk; }

QPixmap PicturePixmap(int pictureId, int size, const QColor& ink) {
  return Render(Painters().value(pictureId, nullptr), size, ink);
}

QPixmap PicturePixmap(int pictureId, int size) { return PicturePixmap(pictureId, size, kDefaultInk); }

QIcon PictureIcon(int pictureId, const QColor& ink) {
  // Keyed by picture id and the ink's RGBA value, so one picture in two inks is cached as two
  // icons.
  static QHash<QPair<int, QRgb>, QIcon> cache;
  // An unknown id returns a null icon, which is not cached.
  if (!HasPicture(pictureId)) return {};
  const QPair<int, QRgb> key(pictureId, ink.rgba());
  auto it = cache.find(key);
  if (it != cache.end()) return *it;
  const DrawFn off = OffPainters().value(pictureId, nullptr);
  QIcon icon;
  // Each icon holds four sizes, so Qt can pick the nearest one for a button's icon size.
  for (int size : {16, 24, 32, 48}) {
    QPixmap on = PicturePixmap(pictureId, size, ink);
    icon.addPixmap(on, QIcon::Normal, QIcon::On);
    // Pictures without an Off form reuse the On pixmap, so their buttons look the same checked or
    // not.
    icon.addPixmap(off ? Render(off, size, ink) : on, QIcon::Normal, QIcon::Off);
  }
  // insert returns an iterator to the stored icon, which is returned by value.
  return *cache.insert(key, icon);
}

QIcon PictureIcon(int pictureId) { return PictureIcon(pictureId, kDefaultInk); }

}  // namespace wirelens
