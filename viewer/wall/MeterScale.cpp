#include "viewer/wall/MeterScale.h"

#include "viewer/wall/ScaleMath.h"

namespace meterscale {
namespace {
const QRgb kWhite = qRgb(255, 255, 255);
}

void drawScale(DrawContext& dc, const PixelRect& rc, int start, int end, int divisions,
               const Pen& scalePen, const Font& scaleFont) {
    PenScope pen(dc, scalePen);
    FontScope font(dc, scaleFont);
    dc.setTextColor(kWhite);
    dc.moveTo(rc.right - 3, rc.top);
    dc.lineTo(rc.right - 3, rc.bottom);
    if (divisions <= 0)
        return;
    const int step = (end - start) / divisions;
    for (int i = 0, value = start; i <= divisions; ++i, value += step) {
        const int y = scale::tickPosition(rc.top, rc.height(), divisions, i);
        dc.moveTo(rc.right - 7, y);
        dc.lineTo(rc.right - 2, y);
        const QString text = QString::number(value);
        const TextExtent e = dc.textExtent(text);
        const int adj = scale::endAdjust(i, divisions, e.cy / 2);
        dc.textOut(rc.right - e.cx - 8, y - e.cy / 2 + adj, text);
    }
}

void drawCaptionPair(DrawContext& dc, const PixelRect& rc, const QString& caption,
                     const QString& number, const Font& labelFont) {
    FontScope font(dc, labelFont);
    dc.setTextColor(kWhite);
    const TextExtent c = dc.textExtent(caption);
    dc.textOut(rc.left + (rc.right - c.cx - rc.left) / 2, rc.bottom + 4, caption);
    const TextExtent n = dc.textExtent(number);
    dc.textOut(rc.left + (rc.right - n.cx - rc.left) / 2, rc.bottom + 14, number);
}

} // namespace meterscale
