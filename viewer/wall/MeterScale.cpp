/*
 * Draws the vertical scale beside a bar meter, and the caption with its number centred below the
 * bar, all in white text.
 */
#include "viewer/wall/MeterScale.h"

#include "viewer/wall/ScaleMath.h"

#include <climits>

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
    // With no divisions only the axis line is drawn, which also keeps the step below from dividing
    // by zero.
    if (divisions <= 0)
        return;
    // Integer step, truncated toward zero: 0 to -18 over 9 divisions counts 0, -2, ..., -18.
    const int step = (end - start) / divisions;
    // Starts far enough above any row that the first number always fits.
    int previousBottom = INT_MIN / 2;
    for (int i = 0, value = start; i <= divisions; ++i, value += step) {
        const int y = scale::tickPosition(rc.top, rc.height(), divisions, i);
        dc.moveTo(rc.right - 7, y);
        dc.lineTo(rc.right - 2, y);
        const QString text = QString::number(value);
        const TextExtent e = dc.textExtent(text);
        const int top = y - e.cy / 2 + scale::endAdjust(i, divisions, e.cy / 2);
        // On a short scale a number that would run into the one above is left out.
        if (!scale::leavesRoom(top, previousBottom, 0))
            continue;
        // Right-aligned 8 px left of rc.right, clear of the ticks that reach to rc.right - 7.
        dc.textOut(rc.right - e.cx - 8, top, text);
        previousBottom = top + e.cy;
    }
}

void drawCaptionPair(DrawContext& dc, const PixelRect& rc, const QString& caption,
                     const QString& number, const Font& labelFont, double textScale) {
    FontScope font(dc, labelFont);
    dc.setTextColor(kWhite);
    const TextExtent c = dc.textExtent(caption);
    // Centred horizontally: (rc.right - c.cx - rc.left) / 2 is half the width left over.
    dc.textOut(rc.left + (rc.right - c.cx - rc.left) / 2, rc.bottom + scale::scaled(4, textScale),
               caption);
    // The number right below the caption's cell, never into it.
    const TextExtent n = dc.textExtent(number);
    dc.textOut(rc.left + (rc.right - n.cx - rc.left) / 2,
               rc.bottom + scale::scaled(4, textScale) + c.cy, number);
}

} // namespace meterscale
