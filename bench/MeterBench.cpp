// The meter's cost: 32 stereo 48 kHz services measured and published (one
// status datagram per service per 100 ms, sent over loopback), against
// libebur128 alone on the same samples with the same modes, in the same run.
// "core_share" is the processing time per second of audio for all 32
// services: 0.25 is a quarter of one core.
#include "meter/measuring/Publisher.h"
#include "meter/measuring/ServiceMeter.h"

#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <cmath>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr unsigned kRate = 48000, kChannels = 2, kServices = 32;
constexpr std::size_t kBufferFrames = 480; // 10 ms, as a live source delivers
constexpr double kSeconds = 10.0;

// Programme-like audio: a few tones and noise whose level moves every 300 ms.
const std::vector<float>& audio() {
    static const std::vector<float> samples = [] {
        std::mt19937 random(7);
        std::normal_distribution<float> noise(0.0f, 1.0f);
        const auto frames = std::size_t(kSeconds * kRate);
        std::vector<float> out(frames * kChannels);
        float gain = 0.05f;
        for (std::size_t i = 0; i < frames; ++i) {
            if (i % 14400 == 0)
                gain = 0.01f + 0.1f * std::uniform_real_distribution<float>(0, 1)(random);
            const double t = double(i) / kRate;
            const float tone =
                float(0.5 * std::sin(2 * M_PI * 220 * t) + 0.3 * std::sin(2 * M_PI * 1800 * t));
            out[2 * i] = gain * (tone + 0.3f * noise(random));
            out[2 * i + 1] = gain * (0.8f * tone + 0.3f * noise(random));
        }
        return out;
    }();
    return samples;
}

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Processor time of the process per second of audio (all 32 services).
struct ShareMeter {
    double start = processCpuSeconds();
    void report(benchmark::State& state) const {
        state.counters["core_share"] =
            (processCpuSeconds() - start) / (kSeconds * double(state.iterations()));
    }
};

void Libebur128Alone(benchmark::State& state) {
    const auto& samples = audio();
    const std::size_t frames = samples.size() / kChannels;
    const ShareMeter share;
    for (auto _ : state) {
        std::vector<ebur128_state*> states;
        for (unsigned s = 0; s < kServices; ++s)
            states.push_back(ebur128_init(kChannels, kRate,
                                          EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_LRA |
                                              EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM));
        for (std::size_t at = 0; at < frames; at += kBufferFrames)
            for (ebur128_state* st : states)
                ebur128_add_frames_float(st, samples.data() + at * kChannels, kBufferFrames);
        double value = 0;
        for (ebur128_state* st : states) {
            ebur128_loudness_shortterm(st, &value);
            ebur128_destroy(&st);
        }
        benchmark::DoNotOptimize(value);
    }
    share.report(state);
}
BENCHMARK(Libebur128Alone)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void MeterServices(benchmark::State& state) {
    const auto& samples = audio();
    const std::size_t frames = samples.size() / kChannels;
    meter::Publisher publisher;
    protocol::SenderConfig loopback;
    loopback.address = "127.0.0.1";
    loopback.port = 9; // discard: nobody listens, the datagrams still leave
    std::string error;
    if (!publisher.open(loopback, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const ShareMeter share;
    for (auto _ : state) {
        std::vector<std::unique_ptr<meter::ServiceMeter>> services;
        for (unsigned s = 0; s < kServices; ++s)
            services.push_back(std::make_unique<meter::ServiceMeter>(
                std::uint8_t(s), meter::ServiceConfig{"Service " + std::to_string(s + 1), "x"},
                [&publisher](const protocol::Datagram& d) { publisher.send(d); }, nullptr));
        services[0]->startProgramme("E1", "Programme"); // one programme on air
        for (std::size_t at = 0; at < frames; at += kBufferFrames)
            for (auto& s : services)
                s->addAudio(kRate, kChannels, samples.data() + at * kChannels, kBufferFrames);
        benchmark::DoNotOptimize(services[0]->status());
    }
    share.report(state);
    state.counters["datagrams"] = double(publisher.sent()) / double(state.iterations());
}
BENCHMARK(MeterServices)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace
