/*
 * Checks figures against physical bounds, and copies a decoded status record into a slot, turning
 * the little-endian history bytes into entries as it goes. reset() restores the measurement fields
 * from a default-built slot.
 */
#include "core/reception/ServiceSlot.h"

#include "core/reception/Tick.h"

#include <bit>
#include <cstring>

namespace figures {
namespace {
// NaN fails every comparison, so it is never within bounds.
bool within(float value, float low, float high) {
    return value >= low && value <= high;
}
} // namespace

bool isPlausibleLoudness(float lufs) {
    return within(lufs, -100.0f, 30.0f);
}

bool isPlausibleRange(float lu) {
    return within(lu, 0.0f, 100.0f);
}

bool isPlausibleTarget(float lufs) {
    return within(lufs, -70.0f, 0.0f);
}

bool isPlausibleDeviation(float lu) {
    return within(lu, -100.0f, 100.0f);
}
} // namespace figures

void ServiceSlot::reset() {
    // Copies field by field from a fresh slot instead of assigning the whole slot. That way the
    // name, channel count, target, history entries and report rows survive the reset.
    const ServiceSlot initial;
    running = initial.running;
    recordingStartTick = initial.recordingStartTick;
    statusReceived = initial.statusReceived;
    lastStatusTick = initial.lastStatusTick;
    loudnessRange = initial.loudnessRange;
    integrated = initial.integrated;
    momentary = initial.momentary;
    serviceLoudness = initial.serviceLoudness;
    serviceTolerance = initial.serviceTolerance;
    programTolerance = initial.programTolerance;
    programLoudness = initial.programLoudness;
    channelLevels = initial.channelLevels;
    historyCount = initial.historyCount;
}

void applyStatus(ServiceSlot& slot, const StatusRecord& status) {
    // Only a change of the running state clears the report rows. A repeated status with the same
    // state keeps them.
    if (status.running != slot.running) {
        slot.running = status.running;
        slot.reportRows.clear();
    }
    slot.statusReceived = true;
    slot.lastStatusTick = tick::now();
    slot.channelCount = status.channelCount;
    slot.serviceName.assign(status.name, status.nameLength);
    slot.loudnessRange = status.loudnessRange;
    slot.integrated = status.integrated;
    slot.momentary = status.momentary;
    slot.target = status.target;
    slot.serviceLoudness = status.serviceLoudness;
    slot.serviceTolerance = status.serviceTolerance;
    slot.programTolerance = status.programTolerance;
    slot.programLoudness = status.programLoudness;
    slot.channelLevels = status.channelLevels;

    // Clamped to the array's 300 entries, even though the decoder already limits it. This means
    // the copy below can never run past the array.
    std::size_t count = status.historyCount;
    if (count > slot.history.size())
        count = slot.history.size();
    slot.historyCount = static_cast<std::uint16_t>(count);
    if (count == 0)
        return;
    // On a little-endian host the wire bytes already have the array's layout, so they are copied
    // directly at 2 bytes per entry. Otherwise each pair is put together low byte first: for
    // example, bytes 0x34 0x12 give 0x1234.
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(slot.history.data(), status.historyBytes, count * 2);
    } else {
        for (std::size_t i = 0; i < count; ++i)
            slot.history[i] = static_cast<std::uint16_t>(status.historyBytes[2 * i] |
                                                         status.historyBytes[2 * i + 1] << 8);
    }
}
