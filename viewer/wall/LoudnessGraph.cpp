#include "viewer/wall/LoudnessGraph.h"

#include "viewer/wall/ScaleMath.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {
const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kPlotBackground = qRgb(0, 0, 40);
const QRgb kBand = qRgb(0, 255, 0);   // within the tolerance
const QRgb kNear = qRgb(255, 255, 0); // gradient next to the band
const QRgb kFar = qRgb(255, 0, 0);    // gradient at the scale's ends
constexpr int kGradientBands = 64;
constexpr int kSamplesPerSecond = 5; // one history sample per 200 ms
constexpr int kMinPlotSize = 10;     // px; a narrower or lower plot is not drawn at all
constexpr int kTimeNumberGap = 2;    // px at least between two time-scale numbers

QRgb blend(QRgb c1, QRgb c2, int k) {
    auto channel = [k](int a, int b) {
        return (a * (kGradientBands - k) + b * k) / kGradientBands;
    };
    return qRgb(channel(qRed(c1), qRed(c2)), channel(qGreen(c1), qGreen(c2)),
                channel(qBlue(c1), qBlue(c2)));
}
} // namespace

void gradientFill(DrawContext& dc, QRgb c1, QRgb c2, const PixelRect& q) {
    if (c1 == c2) {
        dc.fillRect(q, c1);
        return;
    }
    const int h = q.bottom - q.top;
    for (int k = 0; k < kGradientBands; ++k) {
        const int top = q.bottom - (h * (k + 1)) / kGradientBands;
        const int bottom = q.bottom - (h * k) / kGradientBands;
        if (top < bottom)
            dc.fillRect({q.left, top, q.right, bottom}, blend(c1, c2, k));
    }
}

bool bandFits(const scale::BandRows& band, int height) {
    return band.high >= 0 && band.high <= height && band.low >= 0 && band.low <= height;
}

void drawLoudnessBand(DrawContext& dc, const PixelRect& area, const scale::BandRows& band) {
    if (!bandFits(band, area.height()))
        return;
    dc.fillRect({area.left, area.top + band.high, area.right, area.top + band.low}, kBand);
    gradientFill(dc, kFar, kNear, {area.left, area.top + band.low, area.right, area.bottom});
    gradientFill(dc, kNear, kFar, {area.left, area.top, area.right, area.top + band.high});
}

LoudnessGraph::LoudnessGraph() = default;

void LoudnessGraph::setTextScale(double s) {
    if (s == textScale)
        return;
    textScale = s;
    axisTitleFont = &axisTitleFonts.at(s);
    timeTitleFont = &timeTitleFonts.at(s);
    tickFont = &tickFonts.at(s);
}

PixelRect LoudnessGraph::layOutTitles(DrawContext& dc, bool absoluteUnits, const AxisSpec& absolute,
                                      const AxisSpec& relative, const PixelRect& g, bool draw) {
    dc.setTextColor(kWhite);
    dc.selectFont(timeTitleFont);
    const TextExtent e0 = dc.textExtent(timeAxis.title);
    if (draw)
        // 3 px above the bottom, so its cell stays clear of the time numbers.
        dc.textOut(g.left + (g.right - e0.cx - g.left) / 2, g.bottom - e0.cy - 3, timeAxis.title);

    int left = g.left + 2;
    const int top = g.top + 4;
    int right = g.right - 4;
    // Room below the plot for the time numbers, and beside it for the scale numbers.
    const int bottom = g.bottom - e0.cy - scale::scaled(18, textScale);
    const int numberRoom = scale::scaled(20, textScale);

    // Vertical titles read upward from their point, centred between top and bottom.
    dc.selectFont(axisTitleFont);
    const QString& leftTitle = absoluteUnits ? relative.title : absolute.title;
    const QString& rightTitle = absoluteUnits ? absolute.title : relative.title;
    const TextExtent e1 = dc.textExtent(leftTitle);
    if (draw)
        dc.textOut(left + 2, top + (bottom - top + e1.cx) / 2, leftTitle);
    left += e1.cy;
    const TextExtent e2 = dc.textExtent(rightTitle);
    if (draw)
        dc.textOut(right - e2.cy, top + (bottom - top + e2.cx) / 2, rightTitle);

    left += numberRoom;
    right -= e2.cy + numberRoom;
    return {left, top, right, bottom};
}

void LoudnessGraph::drawGrid(DrawContext& dc, const PixelRect& p, int nAbs) {
    PenScope pen(dc, gridPen);
    for (int i = 1; i < nAbs; ++i) {
        const int y = scale::tickPosition(p.top, p.height(), nAbs, i);
        dc.moveTo(p.left + 5, y);
        dc.lineTo(p.right - 1, y);
    }
    for (int i = 1; i < timeAxis.divisions; ++i) {
        const int x = scale::tickPosition(p.left, p.width(), timeAxis.divisions, i);
        dc.moveTo(x, p.top + 1);
        dc.lineTo(x, p.bottom - 4);
    }
}

void LoudnessGraph::drawHistory(DrawContext& dc, const ServiceSlot& slot, float target, int upper,
                                int lower, const PixelRect& p) {
    const int maxPoints = std::abs(timeStart - timeEnd) * kSamplesPerSecond;
    const PixelRect d{p.left - 2, p.top, p.right - 1, p.bottom};
    const int w = d.width();
    const int h = d.height();
    if (w <= 1 || h <= 1)
        return;
    const double pixelsPerLU = static_cast<double>(h) / std::abs(lower - upper);
    updateBandRows(scale::bandRows(target, kBandToleranceLU, upper, pixelsPerLU), h);

    // The rows each column is black down to: above the curve, and all of it
    // left of the oldest sample; sample 0, the newest, lies at the right edge.
    const int n = std::min(
        {static_cast<int>(slot.historyCount), maxPoints, static_cast<int>(slot.history.size())});
    const double step = static_cast<double>(w) / maxPoints;
    int xoff = 0;
    outline.clear();
    for (int i = 0; i < n; ++i) {
        xoff = scale::truncToInt(i * step);
        float v = slot.history[static_cast<std::size_t>(i)] / -10.0f;
        v = std::clamp(v, static_cast<float>(lower), static_cast<float>(upper));
        outline.push_back({w - xoff, scale::rowBelow(v, upper, pixelsPerLU)});
    }
    if (outline.size() >= 2)
        DrawContext::hangingDepths(outline, w, h, depths);
    else
        depths.assign(static_cast<std::size_t>(w), -1);
    std::fill_n(depths.begin(), std::clamp(w - xoff, 0, w), h - 1);

    // OR: the navy background and the grid show through where it is black.
    dc.orBelowDepths(d.left, d.top, depths, bandRows);
}

void LoudnessGraph::updateBandRows(const scale::BandRows& band, int h) {
    if (bandRowsKey.height == h && bandRowsKey.high == band.high && bandRowsKey.low == band.low)
        return;
    bandRowsKey = {h, band.high, band.low};
    // Drawn the way a full plot would be, one column wide: every row has one colour.
    Bitmap column;
    column.ensureSize(1, h);
    DrawContext mem(column);
    if (!bandFits(band, h) || band.high > band.low)
        mem.fillRect({0, 0, 1, h}, kBlack);
    drawLoudnessBand(mem, {0, 0, 1, h}, band);
    bandRows.resize(static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y)
        bandRows[static_cast<std::size_t>(y)] = column.image().pixel(0, y);
}

void LoudnessGraph::drawFrame(DrawContext& dc, const PixelRect& p) {
    dc.moveTo(p.left, p.top);
    dc.lineTo(p.right, p.top);
    dc.lineTo(p.right, p.bottom);
    dc.lineTo(p.left, p.bottom);
    dc.lineTo(p.left, p.top - 1);
}

void LoudnessGraph::drawScales(DrawContext& dc, bool absoluteUnits, int upper, int lower,
                               int relTop, int relBottom, int nAbs, int nRel, const PixelRect& p) {
    dc.selectFont(tickFont);
    dc.setTextColor(kWhite);
    // Left scale: its numbers stand left of the plot, ending 4 px before it.
    {
        const int start = absoluteUnits ? relTop : upper;
        const int end = absoluteUnits ? relBottom : lower;
        const int stepValue = nAbs > 0 ? (end - start) / nAbs : 0;
        int previousBottom = INT_MIN / 2;
        for (int i = 0, value = start; nAbs > 0 && i <= nAbs; ++i, value += stepValue) {
            const int y = scale::tickPosition(p.top, p.height(), nAbs, i);
            dc.moveTo(p.left, y);
            dc.lineTo(p.left + 3, y);
            const QString text = QString::number(value);
            const TextExtent e = dc.textExtent(text);
            const int top = y - e.cy / 2 + scale::endAdjust(i, nAbs, e.cy / 2);
            // On a low plot a number that would run into the one above is left out.
            if (!scale::leavesRoom(top, previousBottom, 0))
                continue;
            dc.textOut(p.left - e.cx - 4, top, text);
            previousBottom = top + e.cy;
        }
    }
    // Right scale: numbers start 4 px right of the plot.
    {
        const int start = absoluteUnits ? upper : relTop;
        const int end = absoluteUnits ? lower : relBottom;
        const int stepValue = nRel > 0 ? (end - start) / nRel : 0;
        int previousBottom = INT_MIN / 2;
        for (int i = 0, value = start; nRel > 0 && i <= nRel; ++i, value += stepValue) {
            const int y = scale::tickPosition(p.top, p.height(), nRel, i);
            dc.moveTo(p.right, y);
            dc.lineTo(p.right - 4, y);
            const QString text = QString::number(value);
            const TextExtent e = dc.textExtent(text);
            const int top = y - e.cy / 2 + scale::endAdjust(i, nRel, e.cy / 2);
            if (!scale::leavesRoom(top, previousBottom, 0))
                continue;
            dc.textOut(p.right + 4, top, text);
            previousBottom = top + e.cy;
        }
    }
    // Time scale below the plot. A number that would touch the one before it
    // is left out, so narrow graphs do not run them together ("-60-50").
    {
        const int divisions = timeAxis.divisions;
        const int stepValue = (timeEnd - timeStart) / divisions;
        int previousRight = INT_MIN;
        for (int i = 0, value = timeStart; i <= divisions; ++i, value += stepValue) {
            const int x = scale::tickPosition(p.left, p.width(), divisions, i);
            dc.moveTo(x, p.bottom - 4);
            dc.lineTo(x, p.bottom);
            const QString text = QString::number(value);
            const TextExtent e = dc.textExtent(text);
            const int textLeft = x - e.cx / 2 + scale::endAdjust(i, divisions, e.cx / 2);
            if (textLeft < previousRight + kTimeNumberGap)
                continue;
            dc.textOut(textLeft, p.bottom + 4, text);
            previousRight = textLeft + e.cx;
        }
    }
}

void LoudnessGraph::drawLevelLine(DrawContext& dc, float value, int upper, int lower,
                                  double pixelsPerLU, const Pen& pen, const PixelRect& p) {
    // Strict: a line exactly on a bound is not drawn.
    if (!(static_cast<float>(upper) > value && value > static_cast<float>(lower)))
        return;
    const int y = scale::rowBelow(value, upper, pixelsPerLU);
    PenScope scope(dc, pen);
    dc.moveTo(p.left, p.top + y);
    dc.lineTo(p.right, p.top + y);
}

bool LoudnessGraph::drawBackdrop(DrawContext& dc, std::int32_t meterScaleMode, bool absoluteUnits,
                                 float rawTarget, const PixelRect& g) {
    const Font* previousFont = dc.selectFont(nullptr);
    const Pen* previousPen = dc.selectPen(nullptr);
    const bool drawn = drawBackdropParts(dc, meterScaleMode, absoluteUnits, rawTarget, g);
    dc.selectFont(previousFont);
    dc.selectPen(previousPen);
    return drawn;
}

bool LoudnessGraph::drawBackdropParts(DrawContext& dc, std::int32_t meterScaleMode,
                                      bool absoluteUnits, float rawTarget, const PixelRect& g) {
    const float target = scale::usableTarget(rawTarget);
    const scale::LoudnessRange range = scale::loudnessRange(rawTarget, meterScaleMode);
    const bool narrow = meterScaleMode == 0;
    const AxisSpec& absolute = narrow ? absoluteAxis9 : absoluteAxis18;
    const AxisSpec& relative = narrow ? relativeAxis9 : relativeAxis18;

    plot = layOutTitles(dc, absoluteUnits, absolute, relative, g, false);
    plotInGraph = {plot.left - g.left, plot.top - g.top, plot.right - g.left, plot.bottom - g.top};
    // Too narrow (or too low) a plot would be drawn inverted over its neighbours.
    if (!hasPlot())
        return false;
    layOutTitles(dc, absoluteUnits, absolute, relative, g, true);
    const PixelRect p = plot;
    dc.fillRect(p, kPlotBackground);
    drawGrid(dc, p, absolute.divisions);
    // The frame, the scales' ticks and the target line are white and the
    // history is ORed in over them (white stays white): they may come first.
    dc.selectPen(&framePen);
    drawFrame(dc, p);
    drawScales(dc, absoluteUnits, range.upper, range.lower, range.relTop, range.relBottom,
               absolute.divisions, relative.divisions, p);
    const double pixelsPerLU =
        static_cast<double>(p.height()) / std::abs(range.lower - range.upper);
    drawLevelLine(dc, target, range.upper, range.lower, pixelsPerLU,
                  narrow ? framePen : targetPenThin, p);
    return true;
}

bool LoudnessGraph::hasPlot() const {
    return plotInGraph.width() >= kMinPlotSize && plotInGraph.height() >= kMinPlotSize;
}

void LoudnessGraph::drawValues(DrawContext& dc, std::int32_t meterScaleMode,
                               const ServiceSlot& slot, const PixelRect& g) {
    plot = {plotInGraph.left + g.left, plotInGraph.top + g.top, plotInGraph.right + g.left,
            plotInGraph.bottom + g.top};
    dc.setTextColor(kWhite);
    if (!hasPlot())
        return;
    const float target = scale::usableTarget(slot.target);
    const scale::LoudnessRange range = scale::loudnessRange(slot.target, meterScaleMode);
    const PixelRect p = plot;
    drawHistory(dc, slot, target, range.upper, range.lower, p);
    const double pixelsPerLU =
        static_cast<double>(p.height()) / std::abs(range.lower - range.upper);
    const Pen* previousPen = dc.selectPen(nullptr);
    drawLevelLine(dc, slot.integrated, range.upper, range.lower, pixelsPerLU, integratedPen, p);
    dc.selectPen(previousPen);
}

void LoudnessGraph::Draw(DrawContext& dc, std::int32_t meterScaleMode, bool absoluteUnits,
                         const ServiceSlot& slot, const PixelRect& g) {
    drawBackdrop(dc, meterScaleMode, absoluteUnits, slot.target, g);
    drawValues(dc, meterScaleMode, slot, g);
}
