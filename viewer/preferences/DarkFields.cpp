/*
 * Sets the dark field, alternate-row, text and placeholder colours from the darkfields constants
 * on a widget's palette, which Qt passes on to its children.
 */
#include "viewer/preferences/DarkFields.h"

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace {

QColor color(const int (&rgb)[3]) {
    return QColor(rgb[0], rgb[1], rgb[2]);
}

} // namespace

void darkenFields(QWidget& widget) {
    QPalette p = widget.palette();
    // Both Active and Inactive are set, so fields stay dark when the window loses focus.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Base, color(darkfields::kBase));
        p.setColor(group, QPalette::AlternateBase, color(darkfields::kAlternate));
        p.setColor(group, QPalette::Text, color(darkfields::kText));
        p.setColor(group, QPalette::PlaceholderText, color(darkfields::kPlaceholder));
    }
    // Disabled fields take the window colour and blend into the background.
    p.setColor(QPalette::Disabled, QPalette::Base, p.color(QPalette::Window));
    widget.setPalette(p);
}
