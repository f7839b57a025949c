/*
 * Builds datagrams of kinds 1 to 4 for tests, field by field at fixed offsets, with multi-byte
 * values stored lowest byte first by putFloat and putU16. Status holds a default for every field
 * of kind 2, so a test changes only what it checks; status() lays them out and appends the history
 * values.
 */
#pragma once

// Datagrams of the measuring system written byte by byte at their documented
// offsets, independently of any encoder of the program.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace testbytes {

using Bytes = std::vector<std::uint8_t>;

inline void putFloat(Bytes& b, std::size_t offset, float value) {
    std::uint32_t bits;
    // memcpy takes the float's bit pattern unchanged; each shift then picks one byte, lowest
    // first.
    std::memcpy(&bits, &value, 4);
    for (int i = 0; i < 4; ++i)
        b[offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

inline void putU16(Bytes& b, std::size_t offset, std::uint16_t value) {
    // Low byte first: 0x1234 is written as 0x34, then 0x12.
    b[offset] = static_cast<std::uint8_t>(value & 0xff);
    b[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline Bytes serviceCount(std::uint8_t count, std::uint8_t scale, std::uint8_t units) {
    return {1, count, scale, units};
}

struct Status {
    std::uint8_t index = 0;
    std::uint8_t running = 1;
    std::uint8_t channels = 2;
    std::string name = "Service";
    float range = 5.5f, integrated = -23.5f, momentary = -22.0f, target = -23.0f;
    float serviceLoudness = -24.0f, serviceTolerance = 1.0f, programTolerance = 2.0f;
    float programLoudness = -22.5f;
    float levels[8] = {-10, -11, -12, -13, -14, -15, -16, -17};
    std::vector<std::uint16_t> history = {230, 231, 232};
    // The announced count; defaults to history.size().
    int announcedCount = -1;
};

// 170 bytes plus two per history value actually written.
inline Bytes status(const Status& s) {
    Bytes b(170 + 2 * s.history.size(), 0);
    b[0] = 2;
    b[1] = s.index;
    b[2] = s.running;
    b[3] = s.channels;
    // At most 100 name bytes go from offset 4; the rest of that field stays zero, and a 100-byte
    // name gets no terminating zero.
    std::memcpy(&b[4], s.name.data(), std::min<std::size_t>(s.name.size(), 100));
    putFloat(b, 104, s.range);
    putFloat(b, 108, s.integrated);
    putFloat(b, 112, s.momentary);
    putFloat(b, 116, s.target);
    putFloat(b, 120, s.serviceLoudness);
    putFloat(b, 124, s.serviceTolerance);
    putFloat(b, 128, s.programTolerance);
    putFloat(b, 132, s.programLoudness);
    for (int c = 0; c < 8; ++c)
        putFloat(b, 136 + 4 * c, s.levels[c]);
    // With the defaults the count is 3 and the values sit at 170, 172 and 174 in a 176-byte
    // datagram.
    putU16(b, 168,
           static_cast<std::uint16_t>(s.announcedCount >= 0 ? s.announcedCount
                                                            : static_cast<int>(s.history.size())));
    for (std::size_t i = 0; i < s.history.size(); ++i)
        putU16(b, 170 + 2 * i, s.history[i]);
    return b;
}

// Kind 3 or 4: kind, index, text, and a zero byte unless told otherwise.
inline Bytes reportText(std::uint8_t kind, std::uint8_t index, const std::string& text,
                        bool zeroEnded = true) {
    Bytes b{kind, index};
    b.insert(b.end(), text.begin(), text.end());
    // Without the zero a test can send text that is not terminated.
    if (zeroEnded)
        b.push_back(0);
    return b;
}

} // namespace testbytes
