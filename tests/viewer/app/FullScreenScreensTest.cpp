// Full screen on a desktop of several screens (Qt's offscreen platform reads
// them from tests/prefs/screens.json: screens left of and above the primary,
// with a gap).
#include "tests/viewer/app/ViewerTestSupport.h"

#include "tests/support/PrivateNetwork.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

// The press is delivered straight to the viewer by sendEvent, without activating a window and
// without a release event.
void pressF12(QWidget* viewer) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F12, Qt::NoModifier);
    QApplication::sendEvent(viewer, &press);
}

// The union of the first 16 screens (monitors beyond are not listed) and the origin.
QRect listedScreensAndOrigin() {
    // Starting from the 1x1 rectangle at 0,0 keeps the origin inside the result; the loop then
    // unites at most the first 16 screens.
    QRect all(0, 0, 1, 1);
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (qsizetype i = 0; i < screens.size() && i < 16; ++i)
        all = all.united(screens[i]->geometry());
    return all;
}

struct ScreensCase {
    int useMultipleMonitors;
    QPoint corner; // where the viewer's top-left corner lies on the desktop
};

class FullScreenScreensTest : public ::testing::TestWithParam<ScreensCase> {
  protected:
    void SetUp() override { REQUIRE_PRIVATE_NETWORK(); }
};

TEST_P(FullScreenScreensTest, CoversTheMonitorUnderTheCornerOrAllOfThem) {
    ASSERT_GE(QGuiApplication::screens().size(), 3) << "needs the screens of screens.json";
    const ScreensCase c = GetParam();
    apptest::TestHost host(
        "[Application]\nUseMultipleMonitors=" + std::to_string(c.useMultipleMonitors) +
        "\n[Remote]\nRemoteAddress=127.0.0.1\nRemotePort=47320\n");
    QWidget frame;
    // A plain QWidget is the viewer's parent, and its top-left corner picks the screen.
    frame.setGeometry(QRect(c.corner, QSize(900, 700)));
    CLiveViewer viewer(host, &frame);
    viewer.setGeometry(0, 0, 800, 600);
    frame.show();
    const QRect before = viewer.geometry();

    pressF12(&viewer);
    QRect expected;
    // UseMultipleMonitors=1 expects the union of the listed screens and the origin. 0 expects the
    // screen under the corner, e.g. the one left of the primary for (-1000, 300).
    if (c.useMultipleMonitors) {
        expected = listedScreensAndOrigin();
    } else {
        const QScreen* under = QGuiApplication::screenAt(c.corner);
        ASSERT_NE(under, nullptr);
        expected = under->geometry();
    }
    EXPECT_EQ(viewer.geometry(), expected);
    EXPECT_TRUE(viewer.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(viewer.windowFlags() & Qt::FramelessWindowHint);

    // A second F12 must restore the geometry the viewer had inside its parent and hand it back to
    // frame.
    pressF12(&viewer);
    EXPECT_EQ(viewer.geometry(), before);
    EXPECT_EQ(viewer.parentWidget(), &frame);
}

// Test names become OneMonitorPrimary, OneMonitorLeftOfPrimary and AllMonitorsPrimary.
INSTANTIATE_TEST_SUITE_P(Screens, FullScreenScreensTest,
                         ::testing::Values(ScreensCase{0, {100, 100}}, ScreensCase{0, {-1000, 300}},
                                           ScreensCase{1, {100, 100}}),
                         [](const auto& info) {
                             return std::string(info.param.useMultipleMonitors ? "AllMonitors"
                                                                               : "OneMonitor") +
                                    (info.param.corner.x() < 0 ? "LeftOfPrimary" : "Primary");
                         });

} // namespace
