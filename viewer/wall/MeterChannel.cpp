/*
 * Advances one channel per draw; call advanceBar before advancePeak so the mark is caught by this
 * draw's bar.
 */
#include "viewer/wall/MeterChannel.h"

#include <algorithm>
#include <cmath>

float MeterChannel::meterLevel(float level) {
    if (!std::isfinite(level))
        return kFloor;
    return std::clamp(level, kFloor, kTop);
}

void MeterChannel::advanceBar(float level) {
    level = meterLevel(level);
    // Bar at -10 with level -30 falls to -12; level -5 lifts it to -5.
    barLevel = std::max(meterLevel(barLevel) - kBarFallPerDraw, kFloor);
    if (level > barLevel)
        barLevel = level;
}

void MeterChannel::advancePeak() {
    if (holdCount > 0)
        --holdCount;
    else
        peakHold = std::max(static_cast<float>(peakHold - kPeakFallPerDraw), kFloor);
    if (barLevel > peakHold) {
        peakHold = barLevel;
        holdCount = kHoldDraws;
    }
}
