#pragma once

#include <cstdint>

// The system's 32-bit millisecond tick count. It wraps after about 49.7 days,
// so elapsed times are always taken through elapsedMs().
namespace tick {

using Source = std::uint32_t (*)();

// Milliseconds from a steady clock, truncated to 32 bits.
std::uint32_t steadyClockTick();

// The tick used everywhere in the program; tests replace its source.
std::uint32_t now();
void setSource(Source source);
void resetSource();

// Absolute value of (now - then) taken as a signed 32-bit difference. A stamp
// lying up to 2^31 ms on either side of now therefore gives its true distance.
std::uint32_t elapsedMs(std::uint32_t now, std::uint32_t then);

} // namespace tick
