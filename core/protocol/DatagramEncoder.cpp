/*
 * Builds the system's four datagram kinds: 1 for the service count, 2 for binary status, 3 and 4
 * for text reports. Status fills fixed offsets of a zero-filled buffer with little-endian integers
 * and floats. Reports join "#"-separated fields after a kind byte and a service byte, and end with
 * a zero byte.
 */
#include "core/protocol/DatagramEncoder.h"

#include <algorithm>
#include <bit>
#include <cstdio>

namespace protocol {
namespace {

// Bytes before the history: the fields end at 168, and the history count takes 168 and 169.
constexpr std::size_t kStatusHeader = 170;
constexpr std::size_t kNameField = 100;
constexpr std::size_t kMaxHistory = 300;

void putU16(Datagram& d, std::size_t offset, std::uint16_t value) {
    // 0x1234 goes out as 0x34 then 0x12.
    d[offset] = static_cast<std::uint8_t>(value & 0xff);
    d[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void putFloat(Datagram& d, std::size_t offset, float value) {
    // bit_cast keeps the float's bits, and the loop writes them low byte first whatever the host's
    // byte order.
    auto bits = std::bit_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        d[offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// "#" separates the fields, so it may not appear inside one; an empty field
// would vanish on the receiver and shift the others.
std::string field(std::string text) {
    std::replace(text.begin(), text.end(), '#', '_');
    std::replace(text.begin(), text.end(), '\0', '_');
    return text.empty() ? std::string("-") : text;
}

std::string decimal(float value) {
    char text[32];
    // One decimal place: -23.04f gives "-23.0".
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(value));
    return text;
}

Datagram reportText(std::uint8_t kind, std::uint8_t serviceIndex, const std::string& text) {
    Datagram d;
    // Three extra bytes: kind, service index and the closing zero.
    d.reserve(text.size() + 3);
    d.push_back(kind);
    d.push_back(serviceIndex);
    d.insert(d.end(), text.begin(), text.end());
    d.push_back(0);
    return d;
}

} // namespace

Datagram encodeServiceCount(std::uint8_t services, std::uint8_t scaleMode, std::uint8_t unitMode) {
    return {1, services, scaleMode, unitMode};
}

Datagram encodeStatus(const StatusFields& s) {
    const std::size_t count = std::min(s.history.size(), kMaxHistory);
    // Zero-filled, so a name of at most 99 bytes always has a zero after it in its 100-byte field;
    // 3 history values give 176 bytes.
    Datagram d(kStatusHeader + 2 * count, 0);
    d[0] = 2;
    d[1] = s.serviceIndex;
    d[2] = s.running ? 1 : 0;
    d[3] = s.channelCount;
    // Layout: 0 kind, 1 index, 2 running, 3 channels, 4..103 name, 104..135 eight loudness floats,
    // 136..167 eight channel levels, 168 history count, 170 onward history.
    std::copy_n(s.name.begin(), std::min(s.name.size(), kNameField - 1), d.begin() + 4);
    putFloat(d, 104, s.loudnessRange);
    putFloat(d, 108, s.integrated);
    putFloat(d, 112, s.momentary);
    putFloat(d, 116, s.target);
    putFloat(d, 120, s.serviceLoudness);
    putFloat(d, 124, s.serviceTolerance);
    putFloat(d, 128, s.programTolerance);
    putFloat(d, 132, s.programLoudness);
    for (std::size_t c = 0; c < 8; ++c)
        putFloat(d, 136 + 4 * c, s.channelLevels[c]);
    putU16(d, 168, static_cast<std::uint16_t>(count));
    // Only the first 300 values are sent, which are the newest by the order StatusFields gives.
    for (std::size_t i = 0; i < count; ++i)
        putU16(d, kStatusHeader + 2 * i, s.history[i]);
    return d;
}

Datagram encodeReportResult(std::uint8_t serviceIndex, const ReportResultFields& r) {
    // Nine fields; the numeric ones can hold no "#" and are never empty, so only the three texts
    // go through field.
    std::string text = field(r.date) + "#" + field(r.eventId) + "#" + field(r.name) + "#" +
                       decimal(r.integrated) + "#" + decimal(r.deviation) + "#" +
                       (r.inRange ? "1" : "0") + "#" + decimal(r.mmlFault) + "#" +
                       decimal(r.mslFault);
    return reportText(3, serviceIndex, text);
}

Datagram encodeRecordingStarted(std::uint8_t serviceIndex, const std::string& date,
                                const std::string& eventId, const std::string& name) {
    return reportText(4, serviceIndex, field(date) + "#" + field(eventId) + "#" + field(name));
}

} // namespace protocol
