#include "core/reports/ReportTileRules.h"

#include "core/reports/ServiceNameText.h"

#include "core/reception/Tick.h"

#include <cmath>

namespace {

constexpr float kNoLoudness = -70.0f;
constexpr std::uint32_t kFlashMs = 6000;
constexpr std::uint32_t kFlashPhaseMs = 1000;

} // namespace

HeaderFlash headerFlash(std::uint32_t recordingStartTick, std::uint32_t now, bool flashEnabled) {
    HeaderFlash flash;
    if (recordingStartTick == 0)
        return flash;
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
    // Non-finite figures from the network are no value, as the marker is.
    const bool known = std::isfinite(value) && value != kNoLoudness;
    if (known && std::isfinite(slot.target) && slot.running) {
        LoudnessVerdict verdict = loudnessAgainstTarget(value, slot.target, tolerance);
        box.text = std::move(verdict.text);
        inRange = verdict.inRange;
    } else {
        box.text = "- NA -";
    }
    if (!known)
        box.textColor = colorRef(1, 2, 32);
    else
        box.textColor = inRange ? colorRef(10, 140, 20) : colorRef(200, 20, 10);
    return box;
}

std::string headerName(const ServiceSlot& slot, std::uint32_t staleMs) {
    std::string name = servicename::shownName(slot.serviceName, slot.running);
    if (staleMs > 0)
        name += servicename::staleNote(staleMs);
    return name;
}

int nameColumnWidth(int tileCount, bool handleMmlMsl) {
    if (tileCount >= 16)
        return 230;
    if (tileCount >= 9)
        return handleMmlMsl ? 250 : 400;
    if (tileCount >= 4)
        return 400;
    return handleMmlMsl ? 700 : 800;
}
