/*
 * Switches the application to the Fusion style, then replaces its palette with fixed colours for
 * the listed roles and greys out disabled text and button captions. Returns false before changing
 * anything when Fusion cannot be created.
 */
#include "CyanDuskStyle.h"

#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace qvm {

bool ApplyCyanDusk(QApplication& application) {
    QStyle* fusion = QStyleFactory::create("Fusion");
    if (!fusion)
        return false;
    application.setStyle(fusion);
    const struct {
        QPalette::ColorRole role;
        QColor color;
    } colours[] = {
        {QPalette::Window, QColor(23, 56, 64)},
        {QPalette::WindowText, QColor(214, 240, 240)},
        {QPalette::Base, QColor(14, 36, 42)},
        {QPalette::AlternateBase, QColor(28, 66, 75)},
        {QPalette::Text, QColor(214, 240, 240)},
        {QPalette::Button, QColor(31, 78, 88)},
        {QPalette::ButtonText, QColor(214, 240, 240)},
        {QPalette::Highlight, QColor(0, 150, 170)},
        {QPalette::HighlightedText, QColor(255, 255, 255)},
        {QPalette::ToolTipBase, QColor(31, 78, 88)},
        {QPalette::ToolTipText, QColor(214, 240, 240)},
        {QPalette::PlaceholderText, QColor(120, 160, 165)},
        {QPalette::Link, QColor(120, 220, 235)}, // the server address in the log
    };
    QPalette palette;
    // setColor without a group sets the role in every colour group, so the two Disabled lines
    // after the loop override only the disabled group.
    for (const auto& [role, color] : colours)
        palette.setColor(role, color);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(100, 130, 135));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(100, 130, 135));
    application.setPalette(palette);
    return true;
}

} // namespace qvm
