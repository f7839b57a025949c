// Runs on Qt's offscreen platform configured (screens.json) as a desktop of
// 18 screens: the primary, one left of it, one above it, thirteen to the
// right behind a gap, and two far away that the 16-entry list cannot hold.
#include "viewer/wall/ScreenMonitors.h"
#include "viewer/wall/MonitorList.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <ostream>

static void PrintTo(const ScreenRect& r, std::ostream* os) {
    *os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace {

class ConfiguredDesktop : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::screens().size(), 18)
            << "the offscreen platform did not read screens.json";
        enumerateMonitors(list);
    }
    MonitorList list;
};

TEST_F(ConfiguredDesktop, ListsTheFirstSixteenScreensInOrder) {
    ASSERT_EQ(list.count, 16);
    EXPECT_EQ(list.entries[0].rect, (ScreenRect{0, 0, 1920, 1080}));
    EXPECT_EQ(list.entries[1].rect, (ScreenRect{-1280, 56, 0, 1080}));
    EXPECT_EQ(list.entries[2].rect, (ScreenRect{0, -900, 1440, 0}));
    EXPECT_EQ(list.entries[15].rect, (ScreenRect{10400, 0, 11040, 480}));
    EXPECT_EQ(list.entries[1].deviceName, "OFF-02");
}

TEST_F(ConfiguredDesktop, AllMonitorsSpanFromTheMostNegativeEdges) {
    // Screens 17 and 18 are not listed, so they do not widen the union.
    EXPECT_EQ(virtualScreenRect(list), (ScreenRect{-1280, -900, 11040, 1080}));
}

TEST_F(ConfiguredDesktop, CornerPointsFindTheirMonitor) {
    struct Case {
        int x, y, expected;
    };
    const Case cases[] = {
        {0, 0, 0},          {-1280, 56, 1}, {-1, 1079, 1},  {1439, -1, 2},  {1500, -1, -1},
        {1960, 10, -1},     {2000, 0, 3},   {10400, 0, 15}, {20000, 0, -1}, // screen 17: unlisted
        {-9000, -5000, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(findMonitorAt(list, c.x, c.y), c.expected) << c.x << "," << c.y;
}

TEST_F(ConfiguredDesktop, RebuildingStartsFromAnEmptyList) {
    enumerateMonitors(list);
    EXPECT_EQ(list.count, 16);
}

} // namespace
