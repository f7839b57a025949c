#pragma once

#include "viewer/platform/DrawContext.h"

// The vertical scale and the caption pair shared by the two bar meters.
namespace meterscale {

// A line at rc.right - 3 and `divisions` + 1 ticks with their "%d" numbers,
// counting from `start` towards `end`; the end numbers are kept within rc,
// and a number that would overlap the one above it is left out.
void drawScale(DrawContext& dc, const PixelRect& rc, int start, int end, int divisions,
               const Pen& scalePen, const Font& scaleFont);

// The caption at rc.bottom + 4 (at text scale 1, growing with it) and the
// number right below the caption's cell, each centred on rc, white.
void drawCaptionPair(DrawContext& dc, const PixelRect& rc, const QString& caption,
                     const QString& number, const Font& labelFont, double textScale = 1.0);

} // namespace meterscale
