// The program's pictures, drawn at run time in one flat two-colour style so
// they stay sharp at any size and need no image files.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace wirelens {

// The picture of a picture id (see PictureId), or a null icon for an unknown
// id. Icons are drawn at 16, 24, 32 and 48 pixels. A picture of an on/off
// command (Enable) differs in its QIcon::On and QIcon::Off states.
QIcon PictureIcon(int pictureId);
// The same drawn with another ink, for pictures on dark chrome.
QIcon PictureIcon(int pictureId, const QColor& ink);

// One size of a picture; a transparent pixmap for an unknown id.
QPixmap PicturePixmap(int pictureId, int size);
QPixmap PicturePixmap(int pictureId, int size, const QColor& ink);

// The ink of the pictures on light surfaces.
QColor DefaultInk();

bool HasPicture(int pictureId);

}  // namespace wirelens
