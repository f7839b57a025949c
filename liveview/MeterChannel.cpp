/*
 * Moves a channel's bar and held peak by one draw each: both fall at a fixed rate to a floor and
 * jump up at once to anything higher.
 */
#include "liveview/MeterChannel.h"

#include <algorithm>

void MeterChannel::advanceBar(float level) {
    barLevel = std::max(barLevel - kBarFallPerDraw, kFloor);
    if (level > barLevel)
        barLevel = level;
}

void MeterChannel::advancePeak() {
    if (holdCount > 0)
        --holdCount;
    else
        peakHold = std::max(static_cast<float>(peakHold - kPeakFallPerDraw), kFloor);
    // Compared after the fall or hold step, so a new bar peak restarts the full hold count.
    if (barLevel > peakHold) {
        peakHold = barLevel;
        holdCount = kHoldDraws;
    }
}
