#pragma once

#include <QByteArray>
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QLineF>
#include <QRectF>

#include <array>

// The application's icon: three loudness bars and a target line on a dark
// rounded square. One drawing, in a 64 x 64 grid, gives the window icon at run
// time and the installed SVG and PNG files at build time.
struct IconDrawing {
    struct Bar {
        QRectF rect;
        QColor color;
    };
    QRectF plate;
    qreal plateRadius;
    QColor plateColor;
    std::array<Bar, 3> bars;
    QLineF targetLine; // drawn with square ends, as a pen draws it
    qreal targetWidth;
    QColor targetColor;
};
inline constexpr int kIconGrid = 64;
const IconDrawing& iconDrawing();

// The drawing rendered at `size` x `size` pixels, transparent around the plate.
QImage renderIcon(int size);
// The drawing as a scalable SVG document.
QByteArray iconSvg();

QIcon applicationIcon();
