#pragma once

#include <QRect>

class QWidget;

// Where a window of `size` opens over its owner window (`owner`, desktop
// coordinates): centred on it, then moved into `screen` (the available area
// of the owner's screen) where it would stick out; a window larger than the
// screen keeps the screen's top-left corner in view.
QRect centredOver(QSize size, const QRect& owner, const QRect& screen);

// Moves `window` (a top-level window) centred over `owner` on the owner's
// screen. Without it a window of its own opened where the window system put
// it: at 0,0 of the first screen when there is no window manager.
void placeOver(QWidget& window, const QWidget& owner);
