#pragma once

#include "PictureShapes.h"

#include <QIcon>
#include <QPixmap>

namespace qvm {

// The window's pictures painted from their shapes. Qt greys an icon out on a
// disabled button.
QPixmap PicturePixmap(const Picture& picture);
QIcon PictureIcon(const Picture& picture);

} // namespace qvm
