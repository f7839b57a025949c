#include "core/reception/Tick.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

TEST(Tick, ElapsedIsTheAbsoluteSigned32BitDifference) {
    using Case = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;
    for (auto [now, then, expected] : {
             Case{5000, 0, 5000},
             Case{0, 5000, 5000},
             Case{10, 0xFFFFFFF6u, 20},         // across the wrap
             Case{0xFFFFFFF6u, 10, 20},         // a stamp just after the wrap
             Case{0x80000000u, 0, 0x80000000u}, // the one difference with no positive twin
             Case{7, 7, 0},
         })
        EXPECT_EQ(tick::elapsedMs(now, then), expected) << now << " " << then;
}

std::uint32_t fixedTick() {
    return 123;
}

TEST(Tick, SourceCanBeReplacedAndRestored) {
    tick::setSource(&fixedTick);
    EXPECT_EQ(tick::now(), 123u);
    tick::resetSource();
    EXPECT_LE(tick::elapsedMs(tick::now(), tick::steadyClockTick()), 1000u);
}

} // namespace
