#pragma once

#include "core/reception/ServiceSlot.h"
#include "viewer/platform/DrawContext.h"
#include "viewer/wall/ScaledFont.h"

#include <cstdint>

// Momentary loudness bar on the graph's target-centred scale, coloured by
// distance from the target, with a target mark, over- and under-range squares
// and the momentary value as a number. Keeps no state between draws.
class LoudnessBar {
  public:
    LoudnessBar();

    void Draw(DrawContext& dc, std::int32_t meterScaleMode, bool absoluteUnits,
              const ServiceSlot& slot, const PixelRect& rc);
    // The two halves of Draw, so the first can be kept in a layer between
    // frames: the black ground and the scale, which change only with rc's
    // size, the modes, the text scale and the target; then the bar, target
    // mark, range squares and momentary figure over a scale drawn for a
    // rectangle of rc's size.
    void drawScale(DrawContext& dc, std::int32_t meterScaleMode, bool absoluteUnits,
                   float rawTarget, const PixelRect& rc);
    void drawLevel(DrawContext& dc, std::int32_t meterScaleMode, bool absoluteUnits,
                   const ServiceSlot& slot, const PixelRect& rc);
    // Text size factor (see scale::textScale); remakes the fonts on a change.
    void setTextScale(double textScale);

    const std::int32_t divisions9 = 9;
    const std::int32_t divisions18 = 9;

  private:
    double textScale = 1.0;
    ScaledFont labelFonts{"Tahoma", -9, 700};
    ScaledFont scaleFonts{"Tahoma", -9, 400};
    const Font* labelFont = &labelFonts.at(1.0);
    const Font* scaleFont = &scaleFonts.at(1.0);
    const Pen scalePen{qRgb(255, 255, 255), 1, PenStyle::Solid};
    const Pen segmentPen{qRgb(0, 0, 0), 2, PenStyle::Solid};
};
