// Writes the notify sound: a short two-note chime (E6 then A6, 16-bit PCM
// mono at 44.1 kHz) with soft attacks and exponential decays, so that it is
// heard in a noisy control room without being harsh. With --alarm, the alarm
// sound instead: three falling two-tone pairs (B5 then E5), firmer and
// longer than the chime, so that nobody takes one for the other.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string_view>
#include <vector>

namespace {

constexpr int kSampleRate = 44100;
constexpr double kSeconds = 0.9;
constexpr double kAlarmSeconds = 1.6;

void addNote(std::vector<double>& out, double startSec, double freq, double gain) {
    const auto start = static_cast<std::size_t>(startSec * kSampleRate);
    for (std::size_t i = start; i < out.size(); ++i) {
        const double t = static_cast<double>(i - start) / kSampleRate;
        const double attack = std::min(1.0, t / 0.008);
        const double envelope = attack * std::exp(-t * 5.5);
        // A bell-like tone: the fundamental with a quiet octave and twelfth.
        const double w = 2.0 * std::numbers::pi * freq * t;
        out[i] += gain * envelope * (std::sin(w) + 0.3 * std::sin(2 * w) + 0.12 * std::sin(3 * w));
    }
}

// A held tone with short ramps at both ends (no clicks) and a touch of the
// third harmonic, which makes it carry without sounding harsh.
void addTone(std::vector<double>& out, double startSec, double lengthSec, double freq,
             double gain) {
    const auto start = static_cast<std::size_t>(startSec * kSampleRate);
    const auto length = static_cast<std::size_t>(lengthSec * kSampleRate);
    for (std::size_t i = 0; i < length && start + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        const double ramp = std::min({1.0, t / 0.01, (lengthSec - t) / 0.01});
        const double w = 2.0 * std::numbers::pi * freq * t;
        out[start + i] += gain * ramp * (std::sin(w) + 0.25 * std::sin(3 * w));
    }
}

void putLE(std::ofstream& f, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        f.put(static_cast<char>((v >> (8 * i)) & 0xff));
}

} // namespace

int main(int argc, char** argv) {
    const bool alarm = argc == 3 && std::string_view(argv[1]) == "--alarm";
    if (argc != 2 && !alarm) {
        std::fprintf(stderr, "usage: %s [--alarm] OUTPUT.wav\n", argv[0]);
        return 2;
    }
    std::vector<double> samples(
        static_cast<std::size_t>((alarm ? kAlarmSeconds : kSeconds) * kSampleRate), 0.0);
    if (alarm) {
        for (int pair = 0; pair < 3; ++pair) {
            addTone(samples, pair * 0.5, 0.2, 987.77, 0.38);
            addTone(samples, pair * 0.5 + 0.22, 0.2, 659.26, 0.38);
        }
    } else {
        addNote(samples, 0.0, 1318.51, 0.32);
        addNote(samples, 0.16, 1760.0, 0.28);
    }

    std::ofstream f(argv[argc - 1], std::ios::binary);
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    f.write("RIFF", 4);
    putLE(f, 36 + dataBytes, 4);
    f.write("WAVEfmt ", 8);
    putLE(f, 16, 4);              // fmt chunk size
    putLE(f, 1, 2);               // PCM
    putLE(f, 1, 2);               // mono
    putLE(f, kSampleRate, 4);     // sample rate
    putLE(f, kSampleRate * 2, 4); // byte rate
    putLE(f, 2, 2);               // block align
    putLE(f, 16, 2);              // bits per sample
    f.write("data", 4);
    putLE(f, dataBytes, 4);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Fade out the last 20 ms so the sound ends without a click.
        const double tail =
            std::min(1.0, static_cast<double>(samples.size() - i) / (0.02 * kSampleRate));
        const double v = std::clamp(samples[i] * tail, -1.0, 1.0);
        putLE(f, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 32767))), 2);
    }
    return f ? 0 : 1;
}
