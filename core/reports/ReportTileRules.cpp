/*
 * Decides what a report tile's header shows without drawing anything: the flash after a recording
 * start, the value box text and colour, how stale the tile is, and the header name. Each function
 * reads a slot or tick values and returns plain values for the drawing code; none keeps state
 * between calls.
 */
#include "core/reports/ReportTileRules.h"

#include "core/reports/ServiceNameText.h"

#include "core/reception/Tick.h"

#include <cmath>

namespace {

constexpr float kNoLoudness = -70.0f;
constexpr std::uint32_t kFlashMs = 6000;
constexpr std::uint32_t kFlashPhaseMs = 1000;
// Dark enough for 5.6:1 and 5.8:1 on the value box (220, 220, 252).
constexpr ColorRef kInRangeValue = colorRef(0, 100, 0);
constexpr ColorRef kOutOfRangeValue = colorRef(170, 0, 0);

} // namespace

HeaderFlash headerFlash(std::uint32_t recordingStartTick, std::uint32_t now, bool flashEnabled) {
    HeaderFlash flash;
    if (recordingStartTick == 0)
        return flash;
    // A stamp of 0 means no recording start. An elapsed time of 2500 gives phase 2, which is even,
    // so the header is highlighted; 1500 gives phase 1, which is not.
    const std::uint32_t elapsed = tick::elapsedMs(now, recordingStartTick);
    if (elapsed < kFlashMs && flashEnabled)
        flash.highlighted = (elapsed / kFlashPhaseMs) % 2 == 0;
    else
        flash.clearStamp = true;
    return flash;
}

ValueBox valueBox(const ServiceSlot& slot, int serviceMeterMode) {
    const bool programme = serviceMeterMode == 1;
    const float value = programme ? slot.programLoudness : slot.serviceLoudness;
    const float tolerance = programme ? slot.programTolerance : slot.serviceTolerance;
    ValueBox box;
    bool inRange = true;
    // Figures that cannot be true are no value, as the marker is.
    const bool known = figures::isPlausibleLoudness(value) && value != kNoLoudness;
    // A known value shown as "- NA -" because the service is not running or the target is
    // implausible keeps inRange true, so it is drawn in the in-range colour.
    if (known && figures::isPlausibleTarget(slot.target) && slot.running) {
        LoudnessVerdict verdict = loudnessAgainstTarget(value, slot.target, tolerance);
        box.text = std::move(verdict.text);
        inRange = verdict.inRange;
    } else {
        box.text = "- NA -";
    }
    if (!known)
        box.textColor = colorRef(1, 2, 32);
    else
        box.textColor = inRange ? kInRangeValue : kOutOfRangeValue;
    return box;
}

std::uint32_t tileStaleMs(const ServiceSlot& slot, std::uint32_t now, std::uint32_t staleAfterMs,
                          std::uint32_t feedSilentMs) {
    const std::uint32_t own = servicename::staleForMs(slot, now, staleAfterMs);
    // The service's own staleness takes precedence. With staleAfterMs 10000, feed silence 12000
    // and own staleness 0, the result is 12000; a staleAfterMs of 0 turns feed staleness off.
    if (own > 0 || staleAfterMs == 0 || feedSilentMs < staleAfterMs)
        return own;
    return feedSilentMs;
}

std::string headerName(const ServiceSlot& slot, std::uint32_t staleMs) {
    std::string name = servicename::shownName(slot.serviceName, slot.running);
    if (staleMs > 0)
        name += servicename::staleNote(staleMs);
    return name;
}
