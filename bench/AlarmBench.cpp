// The alarm engine's cost on the receive path: decode and apply of a status
// datagram with the engine fed from it, against decode and apply alone, in
// the same run; the engine's own steps beside them.
#include "core/alarms/AlarmEngine.h"
#include "core/alarms/AlarmFeed.h"
#include "core/reception/DatagramDecoder.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kServices = 32;

void putFloat(std::vector<std::uint8_t>& b, std::size_t offset, float value) {
    std::memcpy(&b[offset], &value, 4);
}

// An 8-channel service with a full history. `loudness` is its service
// loudness against a -23 target with 1 LU tolerance.
std::vector<std::uint8_t> statusDatagram(int index, float loudness) {
    constexpr int kHistory = 300;
    std::vector<std::uint8_t> b(170 + 2 * kHistory, 0);
    b[0] = 2;
    b[1] = static_cast<std::uint8_t>(index);
    b[2] = 1;
    b[3] = 8;
    const std::string name = "Service " + std::to_string(index + 1) + " HD";
    std::memcpy(&b[4], name.data(), name.size());
    putFloat(b, 104, 6.0f);
    putFloat(b, 108, -23.2f);
    putFloat(b, 112, loudness + 1.0f);
    putFloat(b, 116, -23.0f);
    putFloat(b, 120, loudness);
    putFloat(b, 124, 1.0f);
    putFloat(b, 128, 1.0f);
    putFloat(b, 132, -23.1f);
    for (int c = 0; c < 8; ++c)
        putFloat(b, 136 + 4 * c, -18.0f - c);
    b[168] = kHistory & 0xff;
    b[169] = kHistory >> 8;
    for (int i = 0; i < kHistory; ++i)
        b[170 + 2 * i] = static_cast<std::uint8_t>(200 + i % 60);
    return b;
}

// 32 services; with `outside`, every other one is 2 LU loud, so half the
// services keep a loudness warning pending or raised.
std::vector<std::vector<std::uint8_t>> allServices(bool outside) {
    std::vector<std::vector<std::uint8_t>> datagrams;
    for (int i = 0; i < kServices; ++i)
        datagrams.push_back(statusDatagram(i, outside && i % 2 ? -21.0f : -23.0f));
    return datagrams;
}

struct Reception {
    SlotTable slots;
    std::atomic<std::int32_t> serviceCount{kServices};
    PresentationFlags flags;
    DatagramDecoder decoder{slots, serviceCount, flags};
};

void decodeLoop(benchmark::State& state, DatagramDecoder& decoder,
                const std::vector<std::vector<std::uint8_t>>& datagrams) {
    std::size_t next = 0;
    for (auto _ : state) {
        const auto& d = datagrams[next];
        decoder.decode(d.data(), d.size());
        next = next + 1 == datagrams.size() ? 0 : next + 1;
        benchmark::ClobberMemory();
    }
}

// Decode and apply alone: the reference.
void BM_DecodeStatus(benchmark::State& state) {
    Reception r;
    decodeLoop(state, r.decoder, allServices(state.range(0) != 0));
}

// The same with the alarm engine fed from the decoder's observer.
void BM_DecodeStatusWithAlarms(benchmark::State& state) {
    Reception r;
    AlarmEngine engine;
    AlarmFeed feed(engine);
    r.decoder.setObserver(feed);
    decodeLoop(state, r.decoder, allServices(state.range(0) != 0));
}

// The engine alone on parsed records (what the observer call adds).
void BM_EvaluateStatus(benchmark::State& state) {
    const auto datagrams = allServices(state.range(0) != 0);
    std::vector<StatusRecord> records(datagrams.size());
    for (std::size_t i = 0; i < datagrams.size(); ++i)
        datagram::parseStatus(datagrams[i].data(), datagrams[i].size(), records[i]);
    AlarmEngine engine;
    std::size_t next = 0;
    for (auto _ : state) {
        engine.evaluate(records[next]);
        next = next + 1 == records.size() ? 0 : next + 1;
        benchmark::ClobberMemory();
    }
}

// The time-driven rules over 32 known services (a few times a second).
void BM_Tick32Services(benchmark::State& state) {
    Reception r;
    AlarmEngine engine;
    AlarmFeed feed(engine);
    r.decoder.setObserver(feed);
    for (const auto& d : allServices(false))
        r.decoder.decode(d.data(), d.size());
    for (auto _ : state) {
        engine.tick();
        benchmark::ClobberMemory();
    }
}

// A faulty programme result through the observer (its fields already split).
void BM_EvaluateFaultyResult(benchmark::State& state) {
    AlarmEngine engine;
    AlarmFeed feed(engine);
    const std::string_view fields[] = {
        "2026-12-14 10:30:00", "EV12345", "Evening News", "-19.4", "3.6", "0", "0", "0"};
    for (auto _ : state) {
        feed.reportReceived(0, true, fields, "Service 1 HD", {});
        benchmark::ClobberMemory();
    }
}

// The interface's copy of a list of 32 alarms.
void BM_Snapshot32Alarms(benchmark::State& state) {
    Reception r;
    AlarmEngine engine;
    AlarmFeed feed(engine);
    r.decoder.setObserver(feed);
    const std::string_view fields[] = {"d", "EV1", "News", "-19.4", "3.6", "0", "0", "0"};
    for (int i = 0; i < kServices; ++i)
        feed.reportReceived(i, true, fields, "", {});
    std::vector<Alarm> copy;
    copy.reserve(64);
    for (auto _ : state) {
        engine.snapshot(copy);
        benchmark::DoNotOptimize(copy.data());
    }
}

BENCHMARK(BM_DecodeStatus)->Arg(0)->Arg(1);
BENCHMARK(BM_DecodeStatusWithAlarms)->Arg(0)->Arg(1);
BENCHMARK(BM_EvaluateStatus)->Arg(0)->Arg(1);
BENCHMARK(BM_Tick32Services);
BENCHMARK(BM_EvaluateFaultyResult);
BENCHMARK(BM_Snapshot32Alarms);

} // namespace
