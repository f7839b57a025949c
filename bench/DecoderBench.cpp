// Decode and apply of each datagram kind, against a plain copy of the same bytes.
#include "core/reception/DatagramDecoder.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A status datagram with few fields set: kind byte 2, the name at offset 4, the target at 116, and
// a little-endian history count at 168–169 followed by two bytes per entry; for 300 entries it is
// 770 bytes, with 0x2C and 0x01 as the count.
std::vector<std::uint8_t> statusDatagram(int historyCount) {
    std::vector<std::uint8_t> b(170 + 2 * historyCount, 0);
    b[0] = 2;
    b[2] = 1;
    b[3] = 8;
    std::memcpy(&b[4], "Service One HD", 14);
    const float target = -23.0f;
    std::memcpy(&b[116], &target, 4);
    b[168] = static_cast<std::uint8_t>(historyCount & 0xff);
    b[169] = static_cast<std::uint8_t>(historyCount >> 8);
    for (int i = 0; i < historyCount; ++i)
        b[170 + 2 * i] = static_cast<std::uint8_t>(200 + i % 60);
    return b;
}

// Kind byte, a zero byte, the text and a terminating NUL.
std::vector<std::uint8_t> textDatagram(std::uint8_t kind, const std::string& text) {
    std::vector<std::uint8_t> b{kind, 0};
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
    return b;
}

struct Fixture {
    SlotTable slots;
    std::atomic<std::int32_t> serviceCount{1};
    PresentationFlags flags;
    DatagramDecoder decoder{slots, serviceCount, flags};
};

// Each benchmark gets a fresh fixture with one service; ClobberMemory keeps the decoder's stores
// from being dropped, and the bytes processed put the result beside copyLoop's throughput.
void decodeLoop(benchmark::State& state, const std::vector<std::uint8_t>& datagram) {
    Fixture f;
    for (auto _ : state) {
        f.decoder.decode(datagram.data(), datagram.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * datagram.size());
}

// The baseline copies the same bytes into a buffer sized once, outside the loop.
void copyLoop(benchmark::State& state, const std::vector<std::uint8_t>& datagram) {
    std::vector<std::uint8_t> target(datagram.size());
    for (auto _ : state) {
        std::memcpy(target.data(), datagram.data(), datagram.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * datagram.size());
}

// Built once at static initialisation and shared by the decode and copy benchmarks of each kind,
// so each pair works on identical bytes.
const auto kStatus300 = statusDatagram(300);
const auto kResult = textDatagram(3, "2026-12-14 10:30:00#EV12345#Evening News#-23.4#-0.4#1#0#0");
const auto kStart = textDatagram(4, "2026-12-14 10:30:00#EV12346#Weather");

void BM_DecodeStatus300(benchmark::State& s) {
    decodeLoop(s, kStatus300);
}
void BM_MemcpyStatus300(benchmark::State& s) {
    copyLoop(s, kStatus300);
}
void BM_DecodeReportResult(benchmark::State& s) {
    decodeLoop(s, kResult);
}
void BM_MemcpyReportResult(benchmark::State& s) {
    copyLoop(s, kResult);
}
void BM_DecodeRecordingStarted(benchmark::State& s) {
    decodeLoop(s, kStart);
}
void BM_MemcpyRecordingStarted(benchmark::State& s) {
    copyLoop(s, kStart);
}

BENCHMARK(BM_DecodeStatus300);
BENCHMARK(BM_MemcpyStatus300);
BENCHMARK(BM_DecodeReportResult);
BENCHMARK(BM_MemcpyReportResult);
BENCHMARK(BM_DecodeRecordingStarted);
BENCHMARK(BM_MemcpyRecordingStarted);

} // namespace
