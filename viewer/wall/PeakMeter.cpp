/*
 * Draws a channel peak meter into a tile: drawScale paints the black ground and the 0 to -60 dB
 * scale, then drawLevels clamps the slot's channel count and hands it to drawBars. drawBars paints
 * the colour zones, covers each bar's unlit part, and adds segment lines, peak-hold marks, column
 * separators and the highest held peak as a caption. Each call to drawBars advances every shown
 * channel's falling bar and peak hold by one step, so the channels array carries state from frame
 * to frame. setTextScale swaps the font pointers that both halves use.
 */
#include "viewer/wall/PeakMeter.h"

#include "viewer/wall/LiveTexts.h"
#include "viewer/wall/MeterScale.h"
#include "viewer/wall/ScaleMath.h"

#include <algorithm>
#include <cstdlib>

namespace {
const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kFloorLine = qRgb(255, 0, 0);
constexpr int kFineScaleHeight = 170; // px from which the scale shows every 5 dB
constexpr int kScaleWidth = 24;       // px right of the bars
constexpr int kSegmentHeight = 6;     // px
} // namespace

CPeakMeter::CPeakMeter() = default;

void CPeakMeter::setTextScale(double s) {
    if (s == textScale)
        return;
    textScale = s;
    // The map inside ScaledFont keeps each size for the object's life, so these pointers stay
    // valid across later size changes.
    labelFont = &labelFonts.at(s);
    scaleFont = &scaleFonts.at(s);
}

void CPeakMeter::Draw(DrawContext& dc, const ServiceSlot& slot, const PixelRect& rc) {
    drawScale(dc, rc);
    drawLevels(dc, slot, rc);
}

void CPeakMeter::drawScale(DrawContext& dc, const PixelRect& rc) {
    dc.fillRect(rc, kBlack);
    // From 170 px up, the 60 dB span gets 12 divisions (every 5 dB); below that it gets 6 (every
    // 10 dB).
    divisions = rc.height() >= kFineScaleHeight ? 12 : 6;
    meterscale::drawScale(dc, rc, scaleTop, scaleBottom, divisions, scalePen, *scaleFont);
}

void CPeakMeter::drawLevels(DrawContext& dc, const ServiceSlot& slot, const PixelRect& rc) {
    const int count = std::clamp(slot.channelCount, 0, kMaxChannels);
    if (count > 0)
        drawBars(dc, slot, rc, count);
}

void CPeakMeter::drawBars(DrawContext& dc, const ServiceSlot& slot, const PixelRect& rc,
                          int count) {
    const int h = rc.height();
    // For example, a 180 px tall rectangle gives 180 / 60 = 3 px per dB.
    const double pixelsPerDb = static_cast<double>(h) / std::abs(scaleBottom - scaleTop);
    auto ypos = [&](float v) {
        // Levels above scaleTop are held at the top row.
        const double level = std::min(static_cast<double>(v), static_cast<double>(scaleTop));
        // Worked case: h = 180 and v = -12 give rc.top + trunc(12 * 3 + 0.5) = rc.top + 36.
        return rc.top + scale::truncToInt((scaleTop - level) * pixelsPerDb + 0.5);
    };

    // The bar area leaves room on the right for the scale numbers; this is 24 px at text scale 1
    // and grows with the text.
    const PixelRect a{rc.left, rc.top, rc.right - scale::scaled(kScaleWidth, textScale), rc.bottom};
    // The zones are painted over the whole height first. Each bar then covers the part above its
    // level with offColor, so only the lit part below the level shows zone colour.
    dc.fillRect({a.left, ypos(-12), a.right, ypos(-60)}, greenColor);
    dc.fillRect({a.left, ypos(-8), a.right, ypos(-12)}, yellowColor);
    dc.fillRect({a.left, rc.top, a.right, ypos(-8)}, redColor);

    // The +2 accounts for the 2 px gap each bar leaves on its right. For example, an area 198 px
    // wide with 2 channels gives 100 px per channel and 98 px bars.
    const int barWidth = std::max(1, (a.width() + 2) / count);
    for (int c = 0; c < count; ++c) {
        MeterChannel& ch = channels[static_cast<std::size_t>(c)];
        ch.advanceBar(slot.channelLevels[static_cast<std::size_t>(c)]);
        const int x0 = rc.left + c * barWidth;
        dc.fillRect({x0, rc.top, x0 + barWidth - 2, ypos(ch.barLevel)}, offColor);
        // A 2 px red line along the bottom marks a channel that onFloor reports.
        if (ch.onFloor())
            dc.fillRect({x0, rc.bottom - 2, x0 + barWidth - 2, rc.bottom}, kFloorLine);
    }

    PenScope pen(dc, segmentPen);
    // For example, h = 100 gives n = 16 and step = 6, so black lines cut the bars every 6 px
    // upward from rc.bottom - 6.
    const int n = h / kSegmentHeight;
    if (n > 0) {
        const int step = h / n;
        for (int k = 1; k <= n; ++k) {
            dc.moveTo(rc.left - 1, rc.bottom - k * step);
            dc.lineTo(a.right - 1, rc.bottom - k * step);
        }
    }

    // Starting at kFloor means the caption appears only when some channel holds a peak above the
    // floor.
    float maxPeak = MeterChannel::kFloor;
    for (int c = 0; c < count; ++c) {
        MeterChannel& ch = channels[static_cast<std::size_t>(c)];
        ch.advancePeak();
        maxPeak = std::max(maxPeak, ch.peakHold);
        if (ch.hasPeakMark()) {
            const int x0 = rc.left + c * barWidth;
            const int y = ypos(ch.peakHold);
            dc.fillRect({x0, y, x0 + barWidth - 2, y + 2}, peakColor);
        }
    }

    // These separators are drawn with segmentPen, which stays selected until pen goes out of
    // scope.
    for (int k = 1; k < count; ++k) {
        dc.moveTo(rc.left - 1 + k * barWidth, rc.top);
        dc.lineTo(rc.left - 1 + k * barWidth, rc.bottom);
    }

    if (maxPeak != MeterChannel::kFloor)
        meterscale::drawCaptionPair(dc, rc, QStringLiteral("dB"),
                                    QString::fromStdString(livetext::oneDecimal(maxPeak)),
                                    *labelFont, textScale);
}
