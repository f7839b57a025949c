#pragma once

// Test signals built from their definitions: sine tones at given peak levels
// (dBFS) and durations, per channel, and float WAV files holding them.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace signals {

inline constexpr double kSilent = -HUGE_VAL; // a channel that carries nothing

struct Segment {
    double seconds;
    std::vector<double> dbfs; // peak level per channel
};

// Interleaved samples; the sine runs on without a phase jump across segments.
inline std::vector<float> sine(unsigned rate, double frequency,
                               const std::vector<Segment>& segments, double phaseDegrees = 0.0) {
    std::vector<float> out;
    std::uint64_t n = 0;
    const double phase = phaseDegrees * M_PI / 180.0;
    for (const Segment& s : segments) {
        const auto frames = static_cast<std::uint64_t>(std::llround(s.seconds * rate));
        for (std::uint64_t i = 0; i < frames; ++i, ++n) {
            const double value = std::sin(2.0 * M_PI * frequency * double(n) / rate + phase);
            for (double level : s.dbfs)
                out.push_back(static_cast<float>(
                    level == kSilent ? 0.0 : value * std::pow(10.0, level / 20.0)));
        }
    }
    return out;
}

// The same level on every one of `channels` channels.
inline Segment all(double seconds, double dbfs, unsigned channels = 2) {
    return {seconds, std::vector<double>(channels, dbfs)};
}

// How a WAV header describes more than two channels.
enum class WavHeader {
    Masked,   // extensible, with the speaker mask (front left, right, centre, LFE, back...)
    MaskZero, // extensible with a mask of 0: channels that name no speaker
    Plain,    // the plain header, which has no room for a mask
};

// 32-bit float WAV; one or two channels always have the plain header.
inline bool writeWav(const std::string& path, unsigned rate, unsigned channels,
                     const std::vector<float>& samples, WavHeader header = WavHeader::Masked) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    auto u16 = [&](std::uint16_t v) { std::fwrite(&v, 2, 1, f); };
    auto u32 = [&](std::uint32_t v) { std::fwrite(&v, 4, 1, f); };
    const std::uint32_t data = std::uint32_t(samples.size() * 4);
    const bool extensible = channels > 2 && header != WavHeader::Plain;
    const std::uint32_t fmtSize = extensible ? 40 : 16;
    std::fwrite("RIFF", 1, 4, f);
    u32(4 + 8 + fmtSize + 8 + data);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(fmtSize);
    u16(extensible ? 0xFFFE : 3);
    u16(std::uint16_t(channels));
    u32(rate);
    u32(rate * channels * 4);
    u16(std::uint16_t(channels * 4));
    u16(32);
    if (extensible) {
        u16(22);
        u16(32);
        u32(header == WavHeader::MaskZero || channels >= 32 ? 0u : (1u << channels) - 1);
        // KSDATAFORMAT_SUBTYPE_IEEE_FLOAT
        const unsigned char guid[16] = {3,    0, 0, 0,    0, 0,    0x10, 0,
                                        0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
        std::fwrite(guid, 1, 16, f);
    }
    std::fwrite("data", 1, 4, f);
    u32(data);
    std::fwrite(samples.data(), 4, samples.size(), f);
    return std::fclose(f) == 0;
}

} // namespace signals
