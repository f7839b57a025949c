// Where a window of its own opens over the main window: the Loudness History
// once opened at 0,0 of the first screen, away from the wall it was asked from.
#include "viewer/app/WindowPlacement.h"

#include <gtest/gtest.h>

namespace {

struct PlacementCase {
    const char* name;
    QSize size;
    QRect owner;
    QRect screen;
    QRect expected; // worked out by hand
};

void PrintTo(const PlacementCase& c, std::ostream* out) {
    *out << c.name;
}

class WindowPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(WindowPlacement, CentredOverTheOwnerInsideItsScreen) {
    const PlacementCase& c = GetParam();
    EXPECT_EQ(centredOver(c.size, c.owner, c.screen), c.expected);
}

const QRect k1080(0, 0, 1920, 1080);
const QRect kLeftScreen(-1280, 56, 1280, 1024); // left of the primary, lower

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowPlacement,
    ::testing::Values(
        // (1920 - 1000) / 2 = 460, (1080 - 500) / 2 = 290.
        PlacementCase{"OverAFullScreenWall", {1000, 500}, k1080, k1080, {460, 290, 1000, 500}},
        // Owner 200,100 800x600: 200 + (800 - 1000) / 2 = 100, 100 + (600 - 500) / 2 = 150.
        PlacementCase{
            "OverASmallerWindow", {1000, 500}, {200, 100, 800, 600}, k1080, {100, 150, 1000, 500}},
        // On the owner's screen, left of the primary: its middle pixel is
        // -640,567 (right -1, bottom 1079), so the left edge is -640 - 499.
        PlacementCase{
            "OnTheOwnersScreen", {1000, 500}, kLeftScreen, kLeftScreen, {-1139, 318, 1000, 500}},
        // Centred it would reach x 2020: moved left to end at the screen's edge.
        PlacementCase{
            "PulledInAtTheRight", {1000, 500}, {1500, 300, 400, 200}, k1080, {920, 150, 1000, 500}},
        PlacementCase{
            "PulledInAtTheTopLeft", {1000, 500}, {-100, -50, 200, 100}, k1080, {0, 0, 1000, 500}},
        // Larger than the screen: the top-left corner stays on the screen.
        PlacementCase{"LargerThanTheScreen", {2500, 1500}, k1080, k1080, {0, 0, 2500, 1500}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
