/*
 * Draws the HTTPS padlock as vector paths at five pixel sizes, each in green ink for the normal
 * state and in white for the selected state. The resulting QIcon is built once, on the first call,
 * and kept in a function-local static.
 */
#include "views/HttpsLock.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace wirelens {
namespace {

// A deep green, "secure" without shouting; white on a selected row, whose
// highlight is dark in every theme.
const QColor kInk(0x3a, 0x5a, 0x2a);
const QColor kSelectedInk(Qt::white);

QPixmap DrawLock(int size, const QColor& ink) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // The paths are laid out on a 16-unit grid, so at 24 pixels each unit is 1.5 pixels.
  p.scale(size / 16.0, size / 16.0);
  p.setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  QPainterPath shackle;
  shackle.moveTo(5, 8);
  shackle.lineTo(5, 5.5);
  shackle.arcTo(QRectF(5, 2, 6, 7), 180, -180);
  shackle.lineTo(11, 8);
  p.drawPath(shackle);
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  p.drawRoundedRect(QRectF(3, 7.5, 10, 7), 1.2, 1.2);
  return pixmap;
}

}  // namespace

const QIcon& HttpsLockIcon() {
  static const QIcon icon = [] {
    QIcon lock;
    for (int size : {12, 16, 20, 24, 32}) {
      lock.addPixmap(DrawLock(size, kInk));
      lock.addPixmap(DrawLock(size, kSelectedInk), QIcon::Selected);
    }
    return lock;
  }();
  return icon;
}

}  // namespace wirelens
