#pragma once

#include <QIcon>
#include <QPixmap>

namespace qvm {

// The main window's pictures, painted so that the program carries no image
// files: the card beside the ID box and the tool buttons' icons. The icons
// are drawn in colour; Qt greys them out on a disabled button, so a glance
// tells which buttons work.
QPixmap DevicePicture();
QIcon SearchIcon();
QIcon StartIcon();
QIcon ExitIcon();

} // namespace qvm
