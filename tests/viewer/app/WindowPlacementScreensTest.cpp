// View > Loudness History and File > Export once opened at 0,0 of the first
// screen, away from the wall they were asked from; they open centred over
// the main window, on its screen (screens.json: a 1920x1080 primary and a
// 1280x1024 screen left of it).
#include "tests/viewer/app/AppFixture.h"

#include "viewer/app/MainFrame.h"
#include "viewer/loudnesslog/LoudnessHistoryWindow.h"
#include "viewer/platform/Commands.h"

#include <QDialog>
#include <QGuiApplication>
#include <QTimer>

namespace {

struct PlacedCase {
    const char* name;
    QRect frame;
    QPoint historyAt; // the 1000x500 history window, worked out by hand
};

void PrintTo(const PlacedCase& c, std::ostream* out) {
    *out << c.name;
}

class WindowPlacementScreens : public apptest::AppFixture,
                               public ::testing::WithParamInterface<PlacedCase> {};

TEST_P(WindowPlacementScreens, HistoryOpensCentredOverTheMainWindow) {
    ASSERT_GE(QGuiApplication::screens().size(), 2) << "needs the screens of screens.json";
    start("RemoteAddress=127.0.0.1\nRemotePort=47321");
    CMainFrame* frame = app->mainFrame();
    frame->showNormal();
    frame->setGeometry(GetParam().frame);
    frame->routeCommand(cmd::kLoudnessHistory);
    ASSERT_NE(app->history(), nullptr);
    EXPECT_EQ(app->history()->frameGeometry().topLeft(), GetParam().historyAt);
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowPlacementScreens,
                         ::testing::Values(
                             // Middle pixel 899,599: 899 - 499 = 400, 599 - 249 = 350.
                             PlacedCase{"OnThePrimary", {300, 200, 1200, 800}, {400, 350}},
                             // Middle pixel -700,499 (right -201, bottom 899): -1199, 250.
                             PlacedCase{
                                 "OnTheScreenLeftOfIt", {-1200, 100, 1000, 800}, {-1199, 250}}),
                         [](const auto& info) { return std::string(info.param.name); });

class ExportPlacement : public apptest::AppFixture {};

TEST_F(ExportPlacement, ExportOpensCentredOverTheMainWindow) {
    start("RemoteAddress=127.0.0.1\nRemotePort=47322");
    CMainFrame* frame = app->mainFrame();
    frame->showNormal();
    frame->setGeometry(-1200, 100, 1000, 800);
    QPoint offset(9999, 9999);
    // The dialog is modal: looked at once it shows, then closed.
    QTimer::singleShot(0, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            offset = dialog->frameGeometry().center() - frame->frameGeometry().center();
            dialog->reject();
        }
    });
    frame->routeCommand(cmd::kExportLoudnessLog);
    // Centred within a pixel (an odd difference of sizes rounds).
    EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();
}

} // namespace
