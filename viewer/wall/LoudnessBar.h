#pragma once

#include "core/reception/ServiceSlot.h"
#include "viewer/platform/DrawContext.h"

#include <cstdint>

// Momentary loudness bar on the graph's target-centred scale, coloured by
// distance from the target, with a target mark, over- and under-range squares
// and the momentary value as a number. Keeps no state between draws.
class LoudnessBar {
  public:
    LoudnessBar();

    void Draw(DrawContext& dc, std::int32_t meterScaleMode, bool absoluteUnits,
              const ServiceSlot& slot, const PixelRect& rc);

    const std::int32_t divisions9 = 9;
    const std::int32_t divisions18 = 9;

  private:
    const Font labelFont;
    const Font scaleFont;
    const Pen scalePen{qRgb(255, 255, 255), 1, PenStyle::Solid};
    const Pen segmentPen{qRgb(0, 0, 0), 2, PenStyle::Solid};
};
