#pragma once

#include "core/reception/ReportRow.h"

#include <array>
#include <cstdint>
#include <string>

// The whole known state of one broadcast service, as the measuring system last
// reported it. Tiles never hold service data of their own: they name a slot.
struct ServiceSlot {
    static constexpr int kChannelSlots = 8;
    static constexpr int kHistorySize = 300;
    static constexpr const char* kInitialName = "Waiting...";

    bool running = false;
    std::int32_t channelCount = 2;
    std::string serviceName = kInitialName;
    std::uint32_t recordingStartTick = 0; // 0: no flash pending
    bool statusReceived = false;          // a status datagram arrived since the reset
    std::uint32_t lastStatusTick = 0;     // tick of the last status datagram
    float loudnessRange = 0.0f;           // LU; -100.0 = no value
    float integrated = 0.0f;              // LUFS; +100.0 = no value
    float momentary = -60.0f;             // LUFS; -70.0 = no value
    float target = -23.0f;
    float serviceLoudness = -70.0f;
    float serviceTolerance = 1.0f;
    float programTolerance = 1.0f;
    float programLoudness = -70.0f;
    std::array<float, kChannelSlots> channelLevels{-60.0f, -60.0f, -60.0f, -60.0f,
                                                   -60.0f, -60.0f, -60.0f, -60.0f};
    std::uint16_t historyCount = 0;
    // Tenths of a LU below 0 LUFS, newest first. Entries at and beyond
    // historyCount are stale and never read.
    std::array<std::uint16_t, kHistorySize> history{};
    ReportRows reportRows;

    // Back to the values after a reset. Name, channel count, target, history
    // entries and report rows are kept.
    void reset();
};

// Which figures can be physically true. A sender may put anything in a
// float (NaN, infinities, 3.4e38); a figure outside these bounds is shown as
// no value wherever it is shown, so it can neither pass as a verdict nor
// push a name or a scale out of its place.
namespace figures {
// Loudness (integrated, momentary, service, programme): -100 to +30 LUFS.
bool isPlausibleLoudness(float lufs);
// Loudness range: 0 to 100 LU.
bool isPlausibleRange(float lu);
// Target loudness: -70 to 0 LUFS.
bool isPlausibleTarget(float lufs);
// A loudness minus a target, as plausible figures can give it: within 100 LU.
bool isPlausibleDeviation(float lu);
} // namespace figures

// A status datagram decoded in place: the name and the history point into the
// receive buffer and are only valid until the next datagram arrives.
struct StatusRecord {
    std::uint8_t serviceIndex = 0;
    bool running = false;
    std::uint8_t channelCount = 0;
    const char* name = nullptr;
    std::size_t nameLength = 0;
    float loudnessRange = 0.0f;
    float integrated = 0.0f;
    float momentary = 0.0f;
    float target = 0.0f;
    float serviceLoudness = 0.0f;
    float serviceTolerance = 0.0f;
    float programTolerance = 0.0f;
    float programLoudness = 0.0f;
    std::array<float, ServiceSlot::kChannelSlots> channelLevels{};
    std::uint16_t historyCount = 0;             // already limited to kHistorySize
    const std::uint8_t* historyBytes = nullptr; // historyCount little-endian uint16
};

// Replaces a slot's measurement with a status record and notes the tick it
// arrived. A change of the running state empties the report rows; the
// recording stamp is left alone.
void applyStatus(ServiceSlot& slot, const StatusRecord& status);
