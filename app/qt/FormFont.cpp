/*
 * Adds condensed fallback faces for Tahoma only if it has no substitutes yet, then returns Tahoma
 * at 11 pixels.
 */
#include "FormFont.h"

#include <QStringList>

namespace qvm {

QFont FormFont() {
    if (QFont::substitutes("Tahoma").isEmpty())
        QFont::insertSubstitutions("Tahoma", {"DejaVu Sans Condensed", "Liberation Sans Narrow", "Nimbus Sans Narrow"});
    QFont font("Tahoma");
    font.setPixelSize(11);
    return font;
}

} // namespace qvm
