#pragma once

#include <cstdint>

// Scale arithmetic shared by the loudness graph, the loudness bar and the
// peak meter. Every conversion to pixels goes through truncToInt, so values
// from the network (NaN, infinities, huge floats) never reach an undefined
// float-to-int conversion.
namespace scale {

// Rounds toward zero; NaN gives 0 and values beyond the int range saturate.
int truncToInt(double value);

// A target as the scales use it: NaN becomes -23 LUFS and the value is kept
// within +-1e6 LUFS, so the bounds below stay exact integers.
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

} // namespace scale
