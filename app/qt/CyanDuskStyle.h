#pragma once

#include <QApplication>

namespace qvm {

// The program's "Cyan Dusk" look: the Fusion style with a dark-cyan palette.
// false when the Fusion style is missing; the default look then stays.
bool ApplyCyanDusk(QApplication& application);

} // namespace qvm
