#pragma once

#include <cstdint>

// Falling bar and peak-hold mark of one peak-meter channel, in dB from 0 down
// to -60. Advanced once per draw: at the 100 ms repaint a bar falls 20 dB/s
// and a mark holds 1 s, then falls 24 dB/s.
struct MeterChannel {
    static constexpr float kFloor = -60.0f;
    static constexpr float kTop = 0.0f;
    static constexpr float kBarFallPerDraw = 2.0f;
    static constexpr double kPeakFallPerDraw = 2.4;
    static constexpr std::int32_t kHoldDraws = 10;

    std::int32_t holdCount = 0; // draws left before the mark starts to fall
    float peakHold = kFloor;
    float barLevel = kFloor;

    // A level as the meter can show it: clamped to [kFloor, kTop]; a
    // non-finite level reads as the floor. Clamping comes before the fall, so a
    // huge level cannot hold the bar at the top for good.
    static float meterLevel(float level);

    // The bar falls, then jumps up to a higher level at once.
    void advanceBar(float level);
    // The mark holds or falls, then is caught by a bar above it.
    void advancePeak();

    // The red floor line shows only while the bar rests exactly on the floor.
    bool onFloor() const { return barLevel == kFloor; }
    bool hasPeakMark() const { return peakHold != kFloor; }
};
