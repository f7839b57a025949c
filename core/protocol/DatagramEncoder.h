#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Datagrams of the measuring system, written byte by byte (little-endian,
// IEEE 754 single precision), independently of the viewer's decoder.
namespace protocol {

using Datagram = std::vector<std::uint8_t>;

// The longest event id or programme name, in bytes, that goes on the air
// whole: the viewers keep no more of a report field, and a record of such
// fields stays far below the largest UDP datagram (a 64 KB name was refused
// by the system as "Message too long" and the record lost). Callers refuse
// longer texts where they are given.
inline constexpr std::size_t kMaxReportFieldBytes = 1024;

struct StatusFields {
    std::uint8_t serviceIndex = 0;
    bool running = true;
    std::uint8_t channelCount = 2;
    std::string name;               // cut to 99 bytes, zero-ended in its 100-byte field
    float loudnessRange = -100.0f;  // LU; -100 = none
    float integrated = 100.0f;      // LUFS; +100 = none
    float momentary = -70.0f;       // LUFS; -70 = none
    float target = -23.0f;          // LUFS
    float serviceLoudness = -70.0f; // LUFS; -70 = none
    float serviceTolerance = 1.0f;  // LU
    float programTolerance = 1.0f;  // LU
    float programLoudness = -70.0f; // LUFS; -70 = none
    std::array<float, 8> channelLevels{-60, -60, -60, -60, -60, -60, -60, -60}; // dB
    std::vector<std::uint16_t> history; // tenths of a LU below 0 LUFS, newest first
};

struct ReportResultFields {
    std::string date, eventId, name;
    float integrated = -23.0f; // LUFS
    float deviation = 0.0f;    // LU
    bool inRange = true;
    float mmlFault = 0.0f; // LU, 0 = no fault
    float mslFault = 0.0f; // LU, 0 = no fault
};

Datagram encodeServiceCount(std::uint8_t services, std::uint8_t scaleMode, std::uint8_t unitMode);
Datagram encodeStatus(const StatusFields& status);
Datagram encodeReportResult(std::uint8_t serviceIndex, const ReportResultFields& result);
Datagram encodeRecordingStarted(std::uint8_t serviceIndex, const std::string& date,
                                const std::string& eventId, const std::string& name);

} // namespace protocol
