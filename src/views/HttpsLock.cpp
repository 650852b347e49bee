#include "views/HttpsLock.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace wirelens {
namespace {

QPixmap DrawLock(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 16.0, size / 16.0);
  const QColor ink(0x3a, 0x5a, 0x2a);  // a deep green: "secure" without shouting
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
    for (int size : {12, 16, 20, 24, 32}) lock.addPixmap(DrawLock(size));
    return lock;
  }();
  return icon;
}

}  // namespace wirelens
