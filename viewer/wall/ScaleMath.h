#pragma once

#include <cstdint>

// Scale arithmetic shared by the loudness graph, the loudness bar and the
// peak meter. Every conversion to pixels goes through truncToInt, so values
// from the network (NaN, infinities, huge floats) never reach an undefined
// float-to-int conversion.
namespace scale {

// Rounds toward zero; NaN gives 0 and values beyond the int range saturate.
int truncToInt(double value);

// A target as the scales use it: one that cannot be true (outside -70 to
// 0 LUFS, NaN, infinite) becomes -23 LUFS, so the scale stays a loudness scale.
float usableTarget(float target);

// The target-centred loudness scale. Narrow (meterScaleMode 0): target + 9 to
// target - 18; wide: target + 18 to target - 36. LUFS / LU.
struct LoudnessRange {
    int upper = 0;
    int lower = 0;
    int relTop = 0;
    int relBottom = 0;
};
LoudnessRange loudnessRange(float target, std::int32_t meterScaleMode);

// Row of a value below the top bound: trunc(|value - upper| * pixelsPerUnit + 0.5).
int rowBelow(double value, double upper, double pixelsPerUnit);

// The i-th of `divisions` scale positions over `length` pixels from `origin`:
// origin + trunc(length / divisions * i).
int tickPosition(int origin, int length, int divisions, int i);

// Rows of the tolerance band edges below the top bound, from the target and the
// tolerance in LU, both differences taken in single precision.
struct BandRows {
    int high = 0; // upper edge (target + tolerance)
    int low = 0;  // lower edge (target - tolerance)
};
BandRows bandRows(float target, std::int32_t tolerance, int upper, double pixelsPerUnit);

// How the end numbers of a scale are moved inward by half their size.
int endAdjust(int i, int divisions, int halfSize);

// Text size factor of a tile: 1 on the 240 x 270 px tile of a 32-tile wall
// at 1920 x 1080 and on anything up to about 1.33 times that (text never gets
// smaller than the 12 px titles and 9 px scales drawn there), then growing
// with the tile to 2.5, times the screen's logical DPI over 96 (1 to 2).
// Quarter steps, so that resizing a little does not remake the fonts.
double textScale(int tileWidth, int tileHeight, double dpiScale = 1.0);

// A length in pixels at a text scale, rounded to the nearest pixel.
int scaled(int pixels, double textScale);

// Numbers of a vertical scale drawn top to bottom leave out one that would
// overlap the last one drawn: true when a number spanning [top, top + height)
// may be drawn after one that ended at `previousBottom`.
bool leavesRoom(int top, int previousBottom, int gap);

} // namespace scale
