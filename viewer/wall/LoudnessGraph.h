#pragma once

#include "core/reception/ServiceSlot.h"
#include "viewer/platform/DrawContext.h"
#include "viewer/wall/ScaleMath.h"
#include "viewer/wall/ScaledFont.h"

#include <QString>

#include <cstdint>
#include <vector>

// The 64-band vertical gradient: c1 at the bottom of q, nearly c2 at its top.
void gradientFill(DrawContext& dc, QRgb c1, QRgb c2, const PixelRect& q);

// The green band of the target's tolerance with its yellow-to-red gradients
// above and below, as the graph and the loudness bar both draw it.
inline constexpr std::int32_t kBandToleranceLU = 1; // either side of the target
// True when both band edges lie within `height` rows.
bool bandFits(const scale::BandRows& band, int height);
// Fills `area` with the band (rows counted from its top) and the gradients;
// nothing when the band does not fit the area.
void drawLoudnessBand(DrawContext& dc, const PixelRect& area, const scale::BandRows& band);

struct AxisSpec {
    std::int32_t divisions;
    QString title;
};

// The last 60 s of a service's loudness around its target: a filled area
// coloured by distance from the target, absolute and relative scales, a time
// scale, the target line and the dashed integrated-loudness line.
class LoudnessGraph {
  public:
    LoudnessGraph();

    // Draws the whole graph into g. Leaves the font and pen as it found them,
    // the text colour white.
    void Draw(DrawContext& dc, std::int32_t meterScaleMode, bool absoluteUnits,
              const ServiceSlot& slot, const PixelRect& g);

    // The two halves of Draw, so the first can be kept in a layer between
    // frames. drawBackdrop: what changes only with g's size, the modes, the
    // text scale and the target (titles, plot, grid, frame, scales, target
    // line); false when g has no room for a plot. drawValues: the history and
    // the integrated line, over a backdrop drawn for a rectangle of g's size
    // (in this or another picture). Both leave the font and pen as they found them.
    bool drawBackdrop(DrawContext& dc, std::int32_t meterScaleMode, bool absoluteUnits,
                      float rawTarget, const PixelRect& g);
    void drawValues(DrawContext& dc, std::int32_t meterScaleMode, const ServiceSlot& slot,
                    const PixelRect& g);

    // Text size factor (see scale::textScale); picks the fonts and margins.
    void setTextScale(double textScale);

    // The plot rectangle of the last draw, inside the titles and scales.
    const PixelRect& plotRect() const { return plot; }

  private:
    bool drawBackdropParts(DrawContext& dc, std::int32_t meterScaleMode, bool absoluteUnits,
                           float rawTarget, const PixelRect& g);
    bool hasPlot() const;
    // Draws the three titles (only measures them unless `draw`) and returns
    // the plot rectangle they leave.
    PixelRect layOutTitles(DrawContext& dc, bool absoluteUnits, const AxisSpec& absolute,
                           const AxisSpec& relative, const PixelRect& g, bool draw);
    void drawGrid(DrawContext& dc, const PixelRect& p, int nAbs);
    void drawHistory(DrawContext& dc, const ServiceSlot& slot, float target, int upper, int lower,
                     const PixelRect& p);
    // The band's colour of each of the plot's h rows, kept while band and height stay.
    void updateBandRows(const scale::BandRows& band, int h);
    void drawFrame(DrawContext& dc, const PixelRect& p);
    void drawScales(DrawContext& dc, bool absoluteUnits, int upper, int lower, int relTop,
                    int relBottom, int nAbs, int nRel, const PixelRect& p);
    void drawLevelLine(DrawContext& dc, float value, int upper, int lower, double pixelsPerLU,
                       const Pen& pen, const PixelRect& p);

    PixelRect plot{};
    PixelRect plotInGraph{};            // the plot relative to the graph's top-left corner
    std::vector<PixelPoint> outline;    // the history's points, kept to reuse its memory
    std::vector<int> depths;            // per plot column: the rows above the curve
    std::vector<QRgb> bandRows;         // per plot row: the band's colour there
    struct BandRowsKey {
        int height = -1;
        int high = 0;
        int low = 0;
    } bandRowsKey;
    const std::int32_t timeStart = -60; // s at the left edge
    const std::int32_t timeEnd = 0;
    const AxisSpec timeAxis{6, QStringLiteral("Time (s)")};
    const AxisSpec absoluteAxis9{9, QStringLiteral("Loudness (LUFS)")};
    const AxisSpec relativeAxis9{9, QStringLiteral("Loudness (LU)")};
    const AxisSpec absoluteAxis18{9, QStringLiteral("Loudness (LUFS)")};
    const AxisSpec relativeAxis18{9, QStringLiteral("Loudness (LU)")};
    double textScale = 1.0;
    ScaledFont axisTitleFonts{"Arial", 12, 500, 900};
    ScaledFont timeTitleFonts{"Tahoma", 12, 500};
    ScaledFont tickFonts{"Tahoma", -9, 400};
    const Font* axisTitleFont = &axisTitleFonts.at(1.0);
    const Font* timeTitleFont = &timeTitleFonts.at(1.0);
    const Font* tickFont = &tickFonts.at(1.0);
    const Pen framePen{qRgb(255, 255, 255), 2, PenStyle::Solid};
    const Pen targetPenThin{qRgb(255, 255, 255), 1, PenStyle::Solid};
    const Pen integratedPen{qRgb(195, 195, 195), 1, PenStyle::Dash};
    const Pen gridPen{qRgb(85, 40, 85), 1, PenStyle::Solid};
    const QRgb maskColor = qRgb(0, 0, 0);
};
