/*
 * Draws one service's vertical loudness meter. A black scale column gets absolute or relative
 * marks. Then a navy bar has the target band painted over it, and navy is painted again from the
 * top down to the momentary value, so the band shows only below the level. Segment lines, a white
 * target tick and red or green squares for values above or below the scale come last. Draw uses
 * the fonts picked by the last setTextScale.
 */
#include "viewer/wall/LoudnessBar.h"

#include "viewer/wall/LiveTexts.h"
#include "viewer/wall/LoudnessGraph.h"
#include "viewer/wall/MeterScale.h"
#include "viewer/wall/ScaleMath.h"

#include <cmath>
#include <cstdlib>

namespace {
const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kNavy = qRgb(0, 0, 128);
const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kOverRange = qRgb(255, 0, 0);
const QRgb kUnderRange = qRgb(0, 255, 0);
// Relative = absolute + 23. For example, -18 LUFS shows as 5.0.
constexpr float kRelativeReference = 23.0f; // relative figures count from -23 LUFS
constexpr int kSegmentHeight = 6;           // px
} // namespace

LoudnessBar::LoudnessBar() = default;

void LoudnessBar::setTextScale(double s) {
    // The same scale keeps the font pointers already chosen.
    if (s == textScale)
        return;
    textScale = s;
    labelFont = &labelFonts.at(s);
    scaleFont = &scaleFonts.at(s);
}

void LoudnessBar::Draw(DrawContext& dc, std::int32_t meterScaleMode, bool absoluteUnits,
                       const ServiceSlot& slot, const PixelRect& rc) {
    drawScale(dc, meterScaleMode, absoluteUnits, slot.target, rc);
    drawLevel(dc, meterScaleMode, absoluteUnits, slot, rc);
}

void LoudnessBar::drawScale(DrawContext& dc, std::int32_t meterScaleMode, bool absoluteUnits,
                            float rawTarget, const PixelRect& rc) {
    const scale::LoudnessRange range = scale::loudnessRange(rawTarget, meterScaleMode);
    // Mode 0 gets 9 divisions; any other mode gets 18.
    const int divisions = meterScaleMode == 0 ? divisions9 : divisions18;
    dc.fillRect(rc, kBlack);
    if (absoluteUnits)
        meterscale::drawScale(dc, rc, range.upper, range.lower, divisions, scalePen, *scaleFont);
    else
        meterscale::drawScale(dc, rc, range.relTop, range.relBottom, divisions, scalePen,
                              *scaleFont);
}

void LoudnessBar::drawLevel(DrawContext& dc, std::int32_t meterScaleMode, bool absoluteUnits,
                            const ServiceSlot& slot, const PixelRect& rc) {
    const float t = scale::usableTarget(slot.target);
    const scale::LoudnessRange range = scale::loudnessRange(slot.target, meterScaleMode);
    const PixelRect bx{rc.left + 2, rc.top, rc.right - scale::scaled(22, textScale), rc.bottom};
    const int h = rc.height();
    // Figures that cannot be true draw like no value: no caption, an empty
    // bar, no square.
    const float m =
        figures::isPlausibleLoudness(slot.momentary) ? slot.momentary : livetext::kNoMomentary;

    if (m != livetext::kNoMomentary) {
        const float shown = absoluteUnits ? m : m + kRelativeReference;
        meterscale::drawCaptionPair(dc, rc, QStringLiteral("M"),
                                    QString::fromStdString(livetext::oneDecimal(shown)), *labelFont,
                                    textScale);
    }

    // The absolute value makes the order of the bounds irrelevant. For example, h=300 over a range
    // from 0 to -30 gives 10 px per LU.
    const double pixelsPerLU = static_cast<double>(h) / std::abs(range.lower - range.upper);
    dc.fillRect(bx, kNavy);
    drawLoudnessBand(dc, bx, scale::bandRows(t, kBandToleranceLU, range.upper, pixelsPerLU));

    float v = m;
    bool over = false;
    bool under = false;
    // The value is clamped to the range. A no-value marker below the range clamps like any low
    // value, but raises no under square.
    if (v > static_cast<float>(range.upper)) {
        v = static_cast<float>(range.upper);
        over = true;
    } else if (v < static_cast<float>(range.lower)) {
        under = v != livetext::kNoMomentary;
        v = static_cast<float>(range.lower);
    }
    int y = scale::rowBelow(v, range.upper, pixelsPerLU);
    // A level at the very bottom would cover the whole bar in navy. For example, with h=300, y=300
    // becomes 298, so the bottom two rows stay coloured.
    if (y == h)
        y = h - 2; // a two-pixel coloured strip stays at the bottom
    dc.fillRect({bx.left, bx.top, bx.right, bx.top + y}, kNavy);

    {
        PenScope pen(dc, segmentPen);
        const int n = h / kSegmentHeight;
        if (n > 0) {
            const int step = h / n;
            for (int k = 1; k <= n; ++k) {
                dc.moveTo(bx.left - 1, bx.bottom - k * step);
                dc.lineTo(bx.right - 1, bx.bottom - k * step);
            }
        }
    }

    // The tick is drawn only when the target is strictly inside the range. It is two pixels tall,
    // starts a row above the target's, and reaches 2 px past each side of the bar.
    if (static_cast<float>(range.upper) > t && t > static_cast<float>(range.lower)) {
        const int ty = bx.top + scale::rowBelow(t, range.upper, pixelsPerLU) - 1;
        dc.fillRect({bx.left - 2, ty, bx.right + 2, ty + 2}, kWhite);
    }
    // 6x6 squares left of the bar mark values clamped at the top (red) or the bottom (green).
    if (over)
        dc.fillRect({bx.left - 10, bx.top, bx.left - 4, bx.top + 6}, kOverRange);
    if (under)
        dc.fillRect({bx.left - 10, bx.bottom - 6, bx.left - 4, bx.bottom}, kUnderRange);
}
