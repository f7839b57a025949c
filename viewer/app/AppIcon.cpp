/*
 * Draws the icon from one shared description laid out in a 64-unit grid. renderIcon paints it
 * scaled to any pixel size, iconSvg writes the same shapes as SVG with that grid as the viewBox,
 * and applicationIcon bundles several raster sizes into one QIcon.
 */
#include "viewer/app/AppIcon.h"

#include <QPainter>
#include <QPixmap>

const IconDrawing& iconDrawing() {
    // A function-local static, built on the first call and shared by every renderer.
    static const IconDrawing drawing{
        QRectF(2, 2, 60, 60),
        10,
        QColor(20, 40, 68),
        {{{QRectF(12, 24, 10, 30), QColor(0, 200, 80)},
          {QRectF(27, 10, 10, 44), QColor(240, 200, 0)},
          {QRectF(42, 32, 10, 22), QColor(0, 162, 232)}}},
        QLineF(8, 26, 56, 26),
        2,
        QColor(255, 0, 255),
    };
    return drawing;
}

QImage renderIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const IconDrawing& d = iconDrawing();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Scaling maps the grid to pixels: at 16 px the factor is 0.25, so the plate's 2 to 62 covers
    // 0.5 to 15.5 px.
    p.scale(qreal(size) / kIconGrid, qreal(size) / kIconGrid);
    p.setPen(Qt::NoPen);
    p.setBrush(d.plateColor);
    p.drawRoundedRect(d.plate, d.plateRadius, d.plateRadius);
    for (const auto& bar : d.bars) {
        p.setBrush(bar.color);
        p.drawRect(bar.rect);
    }
    // Square caps extend the line by half its width past each end; the SVG sets stroke-linecap to
    // square to match.
    p.setPen(QPen(d.targetColor, d.targetWidth, Qt::SolidLine, Qt::SquareCap));
    p.drawLine(d.targetLine);
    return image;
}

QByteArray iconSvg() {
    const IconDrawing& d = iconDrawing();
    // Writes the shortest form up to 6 significant digits, so 12.0 comes out as 12.
    const auto n = [](qreal v) { return QByteArray::number(v, 'g', 6); };
    const auto rect = [&](const QRectF& r) {
        return "x=\"" + n(r.x()) + "\" y=\"" + n(r.y()) + "\" width=\"" + n(r.width()) +
               "\" height=\"" + n(r.height()) + "\"";
    };
    const auto colour = [](const QColor& c) { return c.name(QColor::HexRgb).toLatin1(); };
    const QByteArray grid = QByteArray::number(kIconGrid);
    QByteArray svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                     grid + "\" height=\"" + grid + "\" viewBox=\"0 0 " + grid + " " + grid +
                     "\">\n";
    svg += "  <rect " + rect(d.plate) + " rx=\"" + n(d.plateRadius) + "\" ry=\"" +
           n(d.plateRadius) + "\" fill=\"" + colour(d.plateColor) + "\"/>\n";
    for (const auto& bar : d.bars)
        svg += "  <rect " + rect(bar.rect) + " fill=\"" + colour(bar.color) + "\"/>\n";
    const QLineF& l = d.targetLine;
    svg += "  <line x1=\"" + n(l.x1()) + "\" y1=\"" + n(l.y1()) + "\" x2=\"" + n(l.x2()) +
           "\" y2=\"" + n(l.y2()) + "\" stroke=\"" + colour(d.targetColor) + "\" stroke-width=\"" +
           n(d.targetWidth) + "\" stroke-linecap=\"square\"/>\n";
    svg += "</svg>\n";
    return svg;
}

QIcon applicationIcon() {
    QIcon icon;
    // Six rendered sizes let Qt pick the nearest one for each place the icon appears.
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(renderIcon(size)));
    return icon;
}
