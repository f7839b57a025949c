/*
 * Paints the icon on a 64-unit grid scaled by size/64, so each pixmap is drawn at its own size
 * rather than scaled from one image; applicationIcon collects five such sizes, 16 to 128 pixels,
 * into one QIcon.
 */
#include "app/AppIcon.h"

#include <QPainter>
#include <QPixmap>

namespace {

QPixmap drawIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size / 64.0;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(20, 40, 68));
    p.drawRoundedRect(QRectF(2 * s, 2 * s, 60 * s, 60 * s), 10 * s, 10 * s);
    const struct {
        qreal x, height;
        QColor color;
    } bars[] = {
        {12, 30, QColor(0, 200, 80)}, {27, 44, QColor(240, 200, 0)}, {42, 22, QColor(0, 162, 232)}};
    for (const auto& bar : bars) {
        p.setBrush(bar.color);
        // Bars stand on y=54; at size 32 (s=0.5) the 44-unit bar spans pixels 5 to 27.
        p.drawRect(QRectF(bar.x * s, (54 - bar.height) * s, 10 * s, bar.height * s));
    }
    p.setPen(QPen(QColor(255, 0, 255), 2 * s));
    p.drawLine(QPointF(8 * s, 26 * s), QPointF(56 * s, 26 * s)); // the target line
    return pixmap;
}

} // namespace

QIcon applicationIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128})
        icon.addPixmap(drawIcon(size));
    return icon;
}
