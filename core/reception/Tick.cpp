/*
 * Supplies the program's millisecond tick from a replaceable source held in an atomic, and
 * measures elapsed time across the 32-bit wrap.
 */
#include "core/reception/Tick.h"

#include <atomic>
#include <chrono>

namespace tick {
namespace {
std::atomic<Source> currentSource{&steadyClockTick};
}

std::uint32_t steadyClockTick() {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<std::uint32_t>(ms);
}

std::uint32_t now() {
    return currentSource.load(std::memory_order_relaxed)();
}

void setSource(Source source) {
    // A null source falls back to the steady clock.
    currentSource.store(source ? source : &steadyClockTick);
}

void resetSource() {
    currentSource.store(&steadyClockTick);
}

std::uint32_t elapsedMs(std::uint32_t now, std::uint32_t then) {
    // Example: now 5 and then 0xFFFFFFFB give an unsigned difference of 10, which reads as +10 ms
    // across the wrap.
    auto diff = static_cast<std::int32_t>(now - then);
    // Negate in unsigned arithmetic: -INT32_MIN does not fit an int32.
    return diff < 0 ? 0u - static_cast<std::uint32_t>(diff) : static_cast<std::uint32_t>(diff);
}

} // namespace tick
