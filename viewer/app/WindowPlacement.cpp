#include "viewer/app/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

QRect centredOver(QSize size, const QRect& owner, const QRect& screen) {
    QRect placed(QPoint(0, 0), size);
    placed.moveCenter(owner.center());
    // Right and bottom edges first, so that a window larger than the screen
    // ends with its top-left corner (its title bar) on the screen.
    placed.moveLeft(std::min(placed.left(), screen.right() + 1 - size.width()));
    placed.moveTop(std::min(placed.top(), screen.bottom() + 1 - size.height()));
    placed.moveLeft(std::max(placed.left(), screen.left()));
    placed.moveTop(std::max(placed.top(), screen.top()));
    return placed;
}

void placeOver(QWidget& window, const QWidget& owner) {
    // A dialog takes its size from its layout only when shown: take it now.
    if (!window.testAttribute(Qt::WA_Resized))
        window.adjustSize();
    // The screen under the owner's middle: the one it shows on.
    const QScreen* screen = QGuiApplication::screenAt(owner.frameGeometry().center());
    if (!screen)
        screen = owner.screen();
    const QRect area = screen ? screen->availableGeometry() : owner.frameGeometry();
    window.move(centredOver(window.size(), owner.frameGeometry(), area).topLeft());
}
