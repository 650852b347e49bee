// The program's pictures, drawn at run time in one flat two-colour style so
// they stay sharp at any size and need no image files.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace wirelens {

// The picture of a picture id (see PictureId), or a null icon for an unknown
// id. Icons are drawn at 16, 24 and 32 pixels.
QIcon PictureIcon(int pictureId);

// One size of a picture; a transparent pixmap for an unknown id.
QPixmap PicturePixmap(int pictureId, int size);

bool HasPicture(int pictureId);

}  // namespace wirelens
