/*
 * Converts scale values to pixels, with every result passed through truncToInt. It also derives
 * the loudness range, the tolerance band rows and tick positions from a target, and computes a
 * tile's text scale in quarter steps.
 */
#include "viewer/wall/ScaleMath.h"

#include "core/reception/ServiceSlot.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace scale {
namespace {
constexpr float kDefaultTarget = -23.0f;
} // namespace

int truncToInt(double value) {
    // NaN is checked first because every comparison with NaN is false, so it would otherwise reach
    // the cast.
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (value <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(value);
}

float usableTarget(float target) {
    return figures::isPlausibleTarget(target) ? target : kDefaultTarget;
}

LoudnessRange loudnessRange(float target, std::int32_t meterScaleMode) {
    const float t = usableTarget(target);
    if (meterScaleMode == 0)
        return {truncToInt(t + 9.0f), truncToInt(t - 18.0f), 9, -18};
    return {truncToInt(t + 18.0f), truncToInt(t - 36.0f), 18, -36};
}

int rowBelow(double value, double upper, double pixelsPerUnit) {
    return truncToInt(std::fabs(value - upper) * pixelsPerUnit + 0.5);
}

int tickPosition(int origin, int length, int divisions, int i) {
    // Zero divisions would divide by zero, so the position stays at origin.
    if (divisions == 0)
        return origin;
    return origin + truncToInt(static_cast<double>(length) / divisions * i);
}

BandRows bandRows(float target, std::int32_t tolerance, int upper, double pixelsPerUnit) {
    const float t = usableTarget(target);
    // With target -23, tolerance 2 and upper -14, this gives high |2 - 23 + 14| = 7 and low |-23 -
    // 2 + 14| = 11 units, scaled and rounded below.
    const float high = std::fabs(static_cast<float>(tolerance) + t - static_cast<float>(upper));
    const float low = std::fabs(t - static_cast<float>(tolerance) - static_cast<float>(upper));
    return {truncToInt(high * pixelsPerUnit + 0.5), truncToInt(low * pixelsPerUnit + 0.5)};
}

int endAdjust(int i, int divisions, int halfSize) {
    // The first number moves down by halfSize and the last moves up, so neither hangs past the
    // scale's ends.
    if (i == 0)
        return halfSize;
    if (i == divisions)
        return -halfSize;
    return 0;
}

double textScale(int tileWidth, int tileHeight, double dpiScale) {
    constexpr double kBaseWidth = 240.0;
    constexpr double kBaseHeight = 270.0;
    const double ratio = std::min(tileWidth / kBaseWidth, tileHeight / kBaseHeight);
    // Three quarters of the tile's growth: text grows, but slower than the
    // plots it labels.
    const double bySize = std::clamp(ratio * 0.75, 1.0, 2.5);
    const double byDpi = std::isfinite(dpiScale) ? std::clamp(dpiScale, 1.0, 2.0) : 1.0;
    // For example, bySize 1.8 and byDpi 1.0 give floor(7.2) / 4 = 1.75.
    return std::floor(bySize * byDpi * 4.0) / 4.0;
}

int scaled(int pixels, double textScale) {
    return truncToInt(std::lround(pixels * textScale));
}

bool leavesRoom(int top, int previousBottom, int gap) {
    return top >= previousBottom + gap;
}

} // namespace scale
