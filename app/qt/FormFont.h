#pragma once

#include <QFont>

namespace qvm {

// The windows' font: Tahoma, 11 px high. Where Tahoma is missing, as on most
// Linux desktops, a condensed face of similar width stands in, so that the
// captions fit their fixed places.
QFont FormFont();

} // namespace qvm
