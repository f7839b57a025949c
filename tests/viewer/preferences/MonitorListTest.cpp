#include "viewer/wall/MonitorList.h"
#include "viewer/wall/ScreenMonitors.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <ostream>

static void PrintTo(const ScreenRect& r, std::ostream* os) {
    *os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

#include <ostream>
#include <string>
#include <vector>

namespace {

MonitorList listOf(const std::vector<ScreenRect>& rects) {
    MonitorList list;
    for (const ScreenRect& r : rects)
        list.add(nullptr, r, "");
    return list;
}

// Desktops seen in practice: the primary at the origin with others around it.
const ScreenRect kPrimary{0, 0, 1920, 1080};
const ScreenRect kLeft{-1280, 56, 0, 1080};      // left of the primary, lower top edge
const ScreenRect kAbove{0, -900, 1440, 0};       // above the primary
const ScreenRect kRightGap{2000, 0, 3280, 1024}; // right of the primary, 80 px gap

struct FindCase {
    const char* name;
    std::vector<ScreenRect> monitors;
    std::int32_t x;
    std::int32_t y;
    int expected;
};

void PrintTo(const FindCase& c, std::ostream* os) {
    *os << c.name;
}

class FindMonitorAt : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindMonitorAt, FindsTheFirstMonitorHoldingThePoint) {
    const FindCase& c = GetParam();
    EXPECT_EQ(findMonitorAt(listOf(c.monitors), c.x, c.y), c.expected);
}

const std::vector<ScreenRect> kFour{kPrimary, kLeft, kAbove, kRightGap};

INSTANTIATE_TEST_SUITE_P(
    Desktops, FindMonitorAt,
    ::testing::Values(
        FindCase{"EmptyList", {}, 0, 0, -1}, FindCase{"PrimaryOrigin", kFour, 0, 0, 0},
        FindCase{"PrimaryLastPixel", kFour, 1919, 1079, 0},
        // Right and bottom edges belong to the next monitor, not this one.
        FindCase{"RightEdgeIsOutside", {kPrimary}, 1920, 10, -1},
        FindCase{"BottomEdgeIsOutside", {kPrimary}, 10, 1080, -1},
        FindCase{"LeftMonitorNegativeX", kFour, -1280, 56, 1},
        FindCase{"LeftMonitorJustLeftOfPrimary", kFour, -1, 500, 1},
        FindCase{"AboveLeftMonitorTop", kFour, -10, 55, -1},
        FindCase{"AboveMonitorNegativeY", kFour, 100, -900, 2},
        FindCase{"AboveMonitorLastRow", kFour, 1439, -1, 2},
        FindCase{"BesideAboveMonitor", kFour, 1440, -1, -1},
        FindCase{"InTheGap", kFour, 1950, 100, -1}, FindCase{"RightOfGap", kFour, 2000, 1023, 3},
        FindCase{"BelowRightMonitor", kFour, 2500, 1024, -1},
        FindCase{"FarAway", kFour, -5000, -5000, -1},
        // Mirrored or overlapping monitors: the first listed one wins.
        FindCase{"OverlapFirstWins", {{0, 0, 800, 600}, {0, 0, 1024, 768}}, 10, 10, 0},
        FindCase{"OverlapOnlySecond", {{0, 0, 800, 600}, {0, 0, 1024, 768}}, 900, 10, 1},
        FindCase{"EmptyMonitorHoldsNothing", {{5, 5, 5, 5}}, 5, 5, -1}),
    [](const auto& info) { return std::string(info.param.name); });

struct UnionCase {
    const char* name;
    std::vector<ScreenRect> monitors;
    ScreenRect expected;
};

void PrintTo(const UnionCase& c, std::ostream* os) {
    *os << c.name;
}

class VirtualScreenRect : public ::testing::TestWithParam<UnionCase> {};

TEST_P(VirtualScreenRect, SpansAllMonitorsAndTheOrigin) {
    const UnionCase& c = GetParam();
    EXPECT_EQ(virtualScreenRect(listOf(c.monitors)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, VirtualScreenRect,
    ::testing::Values(
        UnionCase{"EmptyListIsTheOrigin", {}, {0, 0, 0, 0}},
        UnionCase{"PrimaryOnly", {kPrimary}, kPrimary},
        UnionCase{"LeftAndAbove", {kPrimary, kLeft, kAbove}, {-1280, -900, 1920, 1080}},
        UnionCase{"AllFour", kFour, {-1280, -900, 3280, 1080}},
        // The origin is always inside, even when no monitor touches it.
        UnionCase{"AwayFromOrigin", {{100, 200, 1124, 968}}, {0, 0, 1124, 968}},
        UnionCase{"OnlyNegative", {{-1024, -768, -10, -20}}, {-1024, -768, 0, 0}},
        UnionCase{
            "OrderDoesNotMatter", {kAbove, kRightGap, kLeft, kPrimary}, {-1280, -900, 3280, 1080}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MonitorList, KeepsSixteenAndIgnoresTheRest) {
    MonitorList list;
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(list.add(nullptr, {i * 100, 0, i * 100 + 100, 100}, "m"), i < 16) << i;
    EXPECT_EQ(list.count, 16);
    EXPECT_EQ(findMonitorAt(list, 1550, 50), 15);
    // The 17th monitor is not listed, so its point lies on no monitor.
    EXPECT_EQ(findMonitorAt(list, 1650, 50), -1);
    EXPECT_EQ(virtualScreenRect(list).right, 1600);
}

TEST(MonitorList, CutsLongDeviceNames) {
    MonitorList list;
    list.add(nullptr, kPrimary, std::string(40, 'D'));
    EXPECT_EQ(list.entries[0].deviceName, std::string(32, 'D'));
}

TEST(MonitorList, IgnoresEntriesBeyondTheCount) {
    // Entries of an earlier, longer enumeration stay in the table.
    MonitorList list = listOf({kPrimary, kLeft});
    list.count = 1;
    EXPECT_EQ(findMonitorAt(list, -5, 500), -1);
    EXPECT_EQ(virtualScreenRect(list), kPrimary);
}

TEST(MonitorList, CorruptCountNeverIndexesOutside) {
    MonitorList list = listOf({kPrimary});
    for (std::int32_t bad : {-3, 17, 1000}) {
        list.count = bad;
        EXPECT_EQ(findMonitorAt(list, -1, -1), -1) << bad; // no crash, no match
        EXPECT_FALSE(list.add(nullptr, kLeft, "x")) << bad;
    }
}

TEST(EnumerateMonitors, RebuildsTheListFromTheScreens) {
    MonitorList list = listOf({kLeft, kAbove, kRightGap}); // stale content
    enumerateMonitors(list);

    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(list.count, std::min<int>(screens.size(), MonitorList::kMaxEntries));
    for (int i = 0; i < list.count; ++i) {
        const QRect g = screens[i]->geometry();
        const MonitorEntry& e = list.entries[static_cast<std::size_t>(i)];
        EXPECT_EQ(e.monitor, screens[i]);
        EXPECT_EQ(e.rect, (ScreenRect{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()}));
    }
    // The primary screen's top-left pixel lies on a listed monitor.
    const QRect primary = QGuiApplication::primaryScreen()->geometry();
    EXPECT_GE(findMonitorAt(list, primary.x(), primary.y()), 0);
}

} // namespace
