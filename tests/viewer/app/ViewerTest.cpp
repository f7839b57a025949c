// The viewer window offscreen, inside the test's private network namespace.
#include "tests/viewer/app/ViewerTestSupport.h"

#include "core/reception/Tick.h"
#include "core/reports/ReportResultsFile.h"
#include "tests/support/DatagramBytes.h"
#include "tests/support/PrivateNetwork.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <limits>
#include <memory>

namespace {

using apptest::TestHost;

constexpr int kPort = 47311;

std::string loopbackSettings(const std::string& application = {}) {
    return "[Application]\n" + application +
           "\n[Remote]\nRemoteAddress=127.0.0.1\nRemotePort=" + std::to_string(kPort) + "\n";
}

void sendDatagram(const testbytes::Bytes& bytes) {
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(s, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(s);
}

class ViewerTest : public ::testing::Test {
  protected:
    void SetUp() override { REQUIRE_PRIVATE_NETWORK(); }

    void create(const std::string& application = {}) {
        host = std::make_unique<TestHost>(loopbackSettings(application));
        viewer = std::make_unique<CLiveViewer>(*host);
        viewer->resize(800, 600);
    }

    CViewerSettings& settings() { return host->viewerSettings; }

    apptest::MessageRecorder recorder;
    std::unique_ptr<TestHost> host;
    std::unique_ptr<CLiveViewer> viewer;
};

// ---- Context menu ----

struct MenuItem {
    QString text;
    int id;
    bool enabled;
    bool checked;
    bool separator;
};

std::vector<MenuItem> itemsOf(QMenu& menu) {
    std::vector<MenuItem> items;
    for (QAction* a : menu.actions())
        items.push_back(
            {a->text(), a->data().toInt(), a->isEnabled(), a->isChecked(), a->isSeparator()});
    return items;
}

struct MenuCase {
    int actView;
    int useMultipleMonitors;
};

class ContextMenuTest : public ViewerTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(ContextMenuTest, ItemsIdsChecksAndStates) {
    const MenuCase c = GetParam();
    create("ActView=" + std::to_string(c.actView) + "\nUseMultipleMonitors=" +
           std::to_string(c.useMultipleMonitors) + "\nTotLiveViewerItems=9\n");
    viewer->slots.modify(2, [](ServiceSlot& s) { s.serviceName = "Sport"; });
    std::unique_ptr<QMenu> menu = viewer->buildContextMenu();

    std::vector<MenuItem> top = itemsOf(*menu);
    ASSERT_EQ(top.size(), c.actView == 1 ? 5u : 3u);
    EXPECT_EQ(top[0].text, "Number of Items");
    EXPECT_TRUE(top[1].separator);
    EXPECT_EQ(top[2].text, "Remote Live Viewer");
    if (c.actView == 1) {
        EXPECT_TRUE(top[3].separator);
        EXPECT_EQ(top[4].text, "Delete All Report Results");
        EXPECT_EQ(top[4].id, 32800);
    }

    std::vector<MenuItem> counts = itemsOf(*menu->actions()[0]->menu());
    const std::vector<std::pair<QString, int>> expected = {
        {"1", 32771}, {"2", 32772},  {"3", 32798},  {"4", 32773},
        {"9", 32774}, {"12", 32801}, {"16", 32775}, {"32", 32792}};
    ASSERT_EQ(counts.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(counts[i].text, expected[i].first);
        EXPECT_EQ(counts[i].id, expected[i].second);
        EXPECT_EQ(counts[i].checked, expected[i].first == "9") << i;
        EXPECT_EQ(counts[i].enabled, expected[i].first != "32" || c.useMultipleMonitors) << i;
    }

    std::vector<MenuItem> services = itemsOf(*menu->actions()[2]->menu());
    ASSERT_EQ(services.size(), 32u);
    EXPECT_EQ(services[0].text, "1. Waiting...");
    EXPECT_EQ(services[2].text, "3. Sport");
    EXPECT_EQ(services[31].text, "32. Waiting...");
    for (int k = 0; k < 32; ++k) {
        EXPECT_EQ(services[k].id, 500 + k);
        EXPECT_TRUE(services[k].enabled);
    }
}

INSTANTIATE_TEST_SUITE_P(BothViews, ContextMenuTest,
                         ::testing::Values(MenuCase{0, 0}, MenuCase{0, 1}, MenuCase{1, 0},
                                           MenuCase{1, 1}),
                         [](const auto& info) {
                             return std::string(info.param.actView ? "Report" : "Live") +
                                    (info.param.useMultipleMonitors ? "MultipleMonitors" : "");
                         });

TEST_F(ViewerTest, RightClickOnTheShiftedRingSelectsNothing) {
    create("TotLiveViewerItems=4\n");
    viewer->renderFrame(); // lays out 2 x 2 tiles of 400 x 300
    viewer->selectTile(3);
    // The hit test sees the point two pixels further right and down: the
    // client point (397, 100) becomes (399, 102), on tile 0's inner area;
    // (398, 100) becomes (400, 102), on the ring between tiles 0 and 1.
    struct Case {
        QPoint point;
        int selected;
    };
    for (const Case& c : {Case{{397, 100}, 0}, Case{{398, 100}, -1}, Case{{-2, 50}, -1}}) {
        // The menu would block: close it as soon as it shows.
        QTimer::singleShot(0, [] {
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, c.point, viewer->mapToGlobal(c.point));
        QApplication::sendEvent(viewer.get(), &event);
        int selected = -1;
        for (int k = 0; k < 32; ++k)
            if (settings().LiveViewItem[k].selected)
                selected = k;
        EXPECT_EQ(selected, c.selected) << c.point.x();
    }
}

// ---- Tile count and assignment ----

struct ShareCase {
    int actView;
    int different;
    int liveCountAfter;
    int reportCountAfter;
    int liveServiceAfter;
    int reportServiceAfter;
};

class TileSettingsTest : public ViewerTest, public ::testing::WithParamInterface<ShareCase> {};

TEST_P(TileSettingsTest, CountAndServiceFollowTheSharingRule) {
    const ShareCase c = GetParam();
    create("ActView=" + std::to_string(c.actView) + "\nbUseDifferentRemoteViewerSettings=" +
           std::to_string(c.different) + "\nTotLiveViewerItems=4\nTotLiveViewerItemsRV=4\n");
    viewer->setTileCount(9);
    EXPECT_EQ(settings().TotLiveViewerItems, c.liveCountAfter);
    EXPECT_EQ(settings().TotLiveViewerItemsRV, c.reportCountAfter);

    viewer->selectTile(1);
    viewer->assignService(500 + 7);
    EXPECT_EQ(settings().LiveViewItem[1].serviceIndex, c.liveServiceAfter);
    EXPECT_EQ(settings().LiveViewItemRV[1].serviceIndex, c.reportServiceAfter);
    EXPECT_EQ(settings().LiveViewItem[1].selected + settings().LiveViewItemRV[1].selected, 0);

    // Saved at once.
    const std::string file = host->settingsFile();
    EXPECT_NE(file.find("LiveViewItem2=" + std::to_string(c.liveServiceAfter) + "\n"),
              std::string::npos);
    EXPECT_NE(file.find("LiveViewItemRV2=" + std::to_string(c.reportServiceAfter) + "\n"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(SharedAndSeparate, TileSettingsTest,
                         ::testing::Values(ShareCase{0, 0, 9, 9, 7, 1}, ShareCase{1, 0, 9, 9, 7, 7},
                                           ShareCase{0, 1, 9, 4, 7, 1},
                                           ShareCase{1, 1, 4, 9, 1, 7}),
                         [](const auto& info) {
                             return std::string(info.param.actView ? "Report" : "Live") +
                                    (info.param.different ? "Separate" : "Shared");
                         });

TEST_F(ViewerTest, AssignmentWithoutSelectionChangesNothing) {
    create();
    viewer->assignService(505);
    EXPECT_EQ(settings().LiveViewItem[0].serviceIndex, 0);
    EXPECT_EQ(host->saves, 0);
}

TEST_F(ViewerTest, SelectionClearedByLeftClickAndKeptPerViewAcrossSwitches) {
    create();
    viewer->selectTile(2);
    viewer->onCommand(cmd::kReportViewer);
    EXPECT_EQ(settings().LiveViewItemRV[2].selected, 0);
    viewer->onCommand(cmd::kLiveViewer);
    EXPECT_EQ(settings().LiveViewItem[2].selected, 1);

    QMouseEvent click(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewer.get(), &click);
    EXPECT_EQ(settings().LiveViewItem[2].selected, 0);
}

TEST_F(ViewerTest, OutOfRangeStoredValuesNeverIndexOutside) {
    create("TotLiveViewerItems=40\nUseMultipleMonitors=1\nLiveViewItem1=77\nActView=5\n");
    EXPECT_EQ(viewer->effectiveTileCount(), 32);
    viewer->slots.modify(0, [](ServiceSlot& s) { s.serviceName = "Zero"; });
    const QImage frame = viewer->renderFrame(); // would crash on a bad index
    EXPECT_FALSE(frame.isNull());
    EXPECT_EQ(settings().TotLiveViewerItems, 40) << "the record keeps what was read";
}

// ---- Reception and report lists ----

TEST_F(ViewerTest, ReportEventsUpdateEveryListShowingTheService) {
    create("ActView=1\nTotLiveViewerItems=4\nLiveViewItemRV1=3\nLiveViewItemRV2=3\n"
           "LiveViewItemRV3=5\nLiveViewItemRV4=6\n");
    ASSERT_TRUE(viewer->startReception());
    auto count = [&](int tile) { return viewer->reportTile(tile).list()->listModel().itemCount(); };

    // The receive thread may still be opening its socket: repeat until it lands.
    const bool started = apptest::waitFor([&] {
        sendDatagram(testbytes::reportText(4, 3, "10:00#EV1#News"));
        return count(0) == 1;
    });
    ASSERT_TRUE(started);
    EXPECT_TRUE(apptest::waitFor([&] { return count(1) == 1; }));
    sendDatagram(testbytes::reportText(3, 3, "10:30#EV1#News#-23.1#0.1#1#0#0"));
    sendDatagram(testbytes::reportText(4, 3, "10:31#EV2#Weather"));
    EXPECT_TRUE(apptest::waitFor([&] { return count(0) == 2 && count(1) == 2; }));
    EXPECT_EQ(count(2), 0) << "tile 2 shows service 5";
    EXPECT_EQ(count(3), 0);
    EXPECT_EQ(viewer->slots.reportRowCount(3), 2u);
}

TEST_F(ViewerTest, AcceptedRecordingStartPlaysTheSoundOnce) {
    create("bPlaySoundOnNewRecording=1\n");
    ASSERT_TRUE(viewer->startReception());
    ASSERT_TRUE(apptest::waitFor([&] {
        sendDatagram(testbytes::reportText(4, 1, "10:00#EV1")); // refused: 2 fields
        return viewer->slots.recordingStartTick(1) != 0;
    }));
    EXPECT_EQ(host->sounds, 0);
    sendDatagram(testbytes::reportText(4, 1, "10:00#EV1#News"));
    EXPECT_TRUE(apptest::waitFor([&] { return host->sounds == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(host->sounds, 1);
}

TEST_F(ViewerTest, ResultsFileIsSavedAtDestructionAndLoadedIntoTheListsAtStart) {
    create("bSaveReportListOnExit=1\nActView=1\n");
    ASSERT_TRUE(viewer->startReception());
    viewer->slots.modify(2, [](ServiceSlot& s) {
        s.reportRows.push_back(ReportRow{.bIsFinished = true,
                                         .date = "t",
                                         .EventID = "E",
                                         .name = "Kept",
                                         .Integrated = -23.0f});
    });
    const std::string dir = host->directory;
    viewer.reset();
    EXPECT_NE(apptest::readFile(reportResultsPath(dir)).find("Kept"), std::string::npos);

    viewer = std::make_unique<CLiveViewer>(*host);
    ASSERT_TRUE(viewer->startReception());
    ServiceSlot slot = viewer->slots.copy(2);
    ASSERT_EQ(slot.reportRows.size(), 1u);
    EXPECT_EQ(slot.reportRows[0].name, "Kept");
    EXPECT_TRUE(slot.running);
    // Tile 2 shows service 2: its list was refreshed after the load.
    EXPECT_EQ(viewer->reportTile(2).list()->listModel().itemCount(), 1);
}

struct DeleteCase {
    msgbox::Answer answer;
    bool deleted;
};

class DeleteAllTest : public ViewerTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteAllTest, AsksFirstThenEmptiesListsAndFile) {
    create("ActView=1\nbSaveReportListOnExit=1\n");
    viewer->slots.modify(0, [](ServiceSlot& s) { s.reportRows.resize(3); });
    ASSERT_TRUE(saveReportResults(viewer->slots, host->directory));
    viewer->refreshReportLists(true);
    viewer->selectTile(0);
    recorder.answer = GetParam().answer;

    viewer->deleteAllReportResults();
    const auto shown = recorder.messages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Are you sure to Delete all Report results?");
    EXPECT_TRUE(shown[0].question);
    const bool deleted = GetParam().deleted;
    EXPECT_EQ(viewer->slots.reportRowCount(0), deleted ? 0u : 3u);
    EXPECT_EQ(std::filesystem::exists(reportResultsPath(host->directory)), !deleted);
    EXPECT_EQ(viewer->reportTile(0).list()->listModel().itemCount(), deleted ? 0 : 3);
    EXPECT_EQ(settings().LiveViewItemRV[0].selected, deleted ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(YesAndNo, DeleteAllTest,
                         ::testing::Values(DeleteCase{msgbox::Answer::Yes, true},
                                           DeleteCase{msgbox::Answer::No, false}),
                         [](const auto& info) { return info.param.deleted ? "Yes" : "No"; });

TEST_F(ViewerTest, ViewSwitchRestartsTheTimerAtTheViewsPeriod) {
    create();
    ASSERT_TRUE(viewer->startReception());
    EXPECT_EQ(viewer->refreshInterval(), 100);
    viewer->onCommand(cmd::kReportViewer);
    EXPECT_EQ(settings().ActView, 1);
    EXPECT_EQ(viewer->refreshInterval(), 1000);
    EXPECT_TRUE(viewer->isRefreshTimerActive());
    CommandState state;
    ASSERT_TRUE(viewer->updateCommand(cmd::kReportViewer, state));
    EXPECT_TRUE(state.checked);
    ASSERT_TRUE(viewer->updateCommand(cmd::kLiveViewer, state));
    EXPECT_FALSE(state.checked);
}

// ---- Full screen ----

void pressKey(QWidget* target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

TEST_F(ViewerTest, F12TwiceReturnsToTheSamePlace) {
    create();
    QWidget frame;
    frame.resize(1000, 700);
    viewer->setParent(&frame);
    viewer->setGeometry(12, 34, 800, 600);
    frame.show();
    const QRect before = viewer->geometry();

    pressKey(viewer.get(), Qt::Key_F12);
    EXPECT_TRUE(viewer->isFullScreen());
    EXPECT_TRUE(viewer->isWindow());
    EXPECT_FALSE(viewer->isCursorShown());
    pressKey(viewer.get(), Qt::Key_Tab);
    EXPECT_TRUE(viewer->isCursorShown());

    pressKey(viewer.get(), Qt::Key_F12);
    EXPECT_FALSE(viewer->isFullScreen());
    EXPECT_EQ(viewer->parentWidget(), &frame);
    EXPECT_EQ(viewer->geometry(), before);
    EXPECT_TRUE(viewer->isCursorShown());
    viewer->setParent(nullptr);
}

TEST_F(ViewerTest, EscapeLeavesFullScreenAndNeverEntersIt) {
    create();
    QWidget frame;
    frame.resize(1000, 700);
    viewer->setParent(&frame);
    viewer->setGeometry(12, 34, 800, 600);
    frame.show();
    const QRect before = viewer->geometry();
    pressKey(viewer.get(), Qt::Key_Escape);
    EXPECT_FALSE(viewer->isFullScreen());
    pressKey(viewer.get(), Qt::Key_F12);
    ASSERT_TRUE(viewer->isFullScreen());
    pressKey(viewer.get(), Qt::Key_Escape);
    EXPECT_FALSE(viewer->isFullScreen());
    EXPECT_EQ(viewer->parentWidget(), &frame);
    EXPECT_EQ(viewer->geometry(), before);
    viewer->setParent(nullptr);
}

// 2 x 2 tiles of 400 x 300: the arrows walk the grid from the first tile.
TEST_F(ViewerTest, ArrowKeysMoveTheSelection) {
    create("TotLiveViewerItems=4\n");
    viewer->renderFrame();
    EXPECT_EQ(viewer->selectedTile(), -1);
    const std::pair<int, int> steps[] = {{Qt::Key_Down, 0}, {Qt::Key_Right, 1}, {Qt::Key_Down, 3},
                                         {Qt::Key_Down, 3}, {Qt::Key_Left, 2},  {Qt::Key_Up, 0}};
    for (const auto& [key, tile] : steps) {
        pressKey(viewer.get(), key);
        EXPECT_EQ(viewer->selectedTile(), tile) << "key " << key;
    }
}

// The Menu key (a keyboard context menu event) and Shift+F10 open the menu
// of the selected tile at that tile, wherever the pointer is; the choice
// then goes to that tile.
TEST_F(ViewerTest, KeyboardMenuIsTheSelectedTilesMenu) {
    create("TotLiveViewerItems=4\n");
    viewer->show();
    viewer->renderFrame();
    for (int way = 0; way < 2; ++way) {
        viewer->selectTile(3); // bottom right: [400, 800) x [300, 600)
        QPoint shownAt;
        QTimer::singleShot(0, [&shownAt] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                shownAt = menu->pos();
                menu->close();
            }
        });
        if (way == 0) {
            const QPoint centre(400, 300); // the window's centre, on tile 0's corner
            QContextMenuEvent event(QContextMenuEvent::Keyboard, centre,
                                    viewer->mapToGlobal(centre));
            QApplication::sendEvent(viewer.get(), &event);
        } else {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_F10, Qt::ShiftModifier);
            QApplication::sendEvent(viewer.get(), &press);
        }
        EXPECT_EQ(viewer->selectedTile(), 3) << way;
        const QPoint local = viewer->mapFromGlobal(shownAt);
        EXPECT_TRUE(QRect(400, 300, 400, 300).contains(local))
            << way << ": menu at " << local.x() << "," << local.y();
    }
}

TEST_F(ViewerTest, KeysOutsideTheViewerOrOutsideFullScreenDoNothing) {
    create();
    QWidget frame;
    viewer->setParent(&frame);
    auto* elsewhere = new QLineEdit(&frame);
    frame.show();

    pressKey(viewer.get(), Qt::Key_Tab);
    EXPECT_TRUE(viewer->isCursorShown());
    pressKey(elsewhere, Qt::Key_F12);
    EXPECT_FALSE(viewer->isFullScreen());
    viewer->setParent(nullptr);
}

} // namespace

namespace {

// ---- The wall at 1920 x 1080: positions worked out by hand ----
//
// Grids: 1 tile is 1920 x 1080; 4 tiles are 2 x 2 of 960 x 540; 32 tiles are
// 4 rows of 8, 240 x 270. In a tile (L, T, R, B) the title bar is the inner
// rectangle (3 px in) less 2 px: [L+5, R-5) x [T+5, T+5+H), with its top-left
// edge grey 128 at (L+5, T+5), its face (236, 238, 252) at (L+6, T+6) and its
// bottom-right edge grey 192 at (R-6, T+4+H). H is 18 px times the text
// scale: 1 on a 240 x 270 tile, 3/4 of the tile's growth over it on larger
// ones (960 x 540: 2 x 3/4 = 1.5, H = 27; 1920 x 1080: 4 x 3/4 = 3, at most
// 2.5, H = 45). The tile background (20, 40, 68) shows at (L+1, T+1) and at
// (R-1, B-1).
struct WallCase {
    const char* name;
    int tiles;
    int tile; // which tile to look at
    int left, top, right, bottom;
    int titleHeight;
};

class WallPositions : public ViewerTest, public ::testing::WithParamInterface<WallCase> {};

TEST_P(WallPositions, TitleBarAndBackgroundWhereTheDrawingRulesPutThem) {
    const WallCase& c = GetParam();
    create("TotLiveViewerItems=" + std::to_string(c.tiles) + "\nUseMultipleMonitors=1\n");
    viewer->resize(1920, 1080);
    const QImage frame = viewer->renderFrame();
    auto at = [&](int x, int y) { return frame.pixel(x, y) & 0xffffffu; };
    EXPECT_EQ(at(c.left + 1, c.top + 1), 0x142844u);
    EXPECT_EQ(at(c.right - 1, c.bottom - 1), 0x142844u);
    EXPECT_EQ(at(c.left + 5, c.top + 5), 0x808080u);
    EXPECT_EQ(at(c.left + 6, c.top + 6), 0xeceefcu);
    EXPECT_EQ(at(c.right - 6, c.top + 4 + c.titleHeight), 0xc0c0c0u);
    EXPECT_EQ(at(c.left + 6, c.top + 5 + c.titleHeight), 0x142844u)
        << "one row below the title bar";
    EXPECT_EQ(at(c.right - 5, c.top + 10), 0x142844u) << "one column right of the title bar";
}

INSTANTIATE_TEST_SUITE_P(
    Grids, WallPositions,
    ::testing::Values(WallCase{"One", 1, 0, 0, 0, 1920, 1080, 45},
                      WallCase{"Four", 4, 3, 960, 540, 1920, 1080, 27},
                      WallCase{"ThirtyTwoSecond", 32, 9, 240, 270, 480, 540, 18},
                      WallCase{"ThirtyTwoLast", 32, 31, 1680, 810, 1920, 1080, 18}),
    [](const auto& info) { return std::string(info.param.name); });

std::uint32_t fakeNow = 0;
std::uint32_t readFakeNow() {
    return fakeNow;
}

// A stale service on a 32-tile wall, and the wall's bar once nothing at all
// has come for 5 s. The bar is a Tahoma 16 px bold line with 4 px above and
// below: its cell is round(2472 * 16 / 2048) = 19 rows, so rows 0-26.
TEST_F(ViewerTest, StaleServiceIsDimmedAndSilenceShowsTheBar) {
    tick::setSource(&readFakeNow);
    fakeNow = 100000;
    create("TotLiveViewerItems=32\nUseMultipleMonitors=1\nLiveViewItem10=9\n");
    viewer->resize(1920, 1080);
    viewer->slots.modify(9, [](ServiceSlot& s) {
        s.running = true;
        s.statusReceived = true;
        s.lastStatusTick = 100000;
    });
    viewer->slots.noteDatagram(100000);
    auto at = [](const QImage& f, int x, int y) { return f.pixel(x, y) & 0xffffffu; };

    fakeNow = 102999;
    QImage frame = viewer->renderFrame();
    EXPECT_EQ(at(frame, 241, 271), 0x142844u) << "fresh for 2999 ms";
    EXPECT_EQ(at(frame, 1, 1), 0x142844u) << "no bar";

    fakeNow = 103000;
    frame = viewer->renderFrame();
    EXPECT_EQ(at(frame, 241, 271), 0x0a1422u) << "(20, 40, 68) halved";
    EXPECT_EQ(at(frame, 1, 271), 0x142844u) << "its neighbour is not dimmed";

    fakeNow = 104999;
    frame = viewer->renderFrame();
    EXPECT_EQ(at(frame, 1, 1), 0x142844u) << "no bar before 5 s";
    fakeNow = 105000;
    frame = viewer->renderFrame();
    EXPECT_EQ(at(frame, 1, 1), 0xa00000u);
    EXPECT_EQ(at(frame, 1900, 26), 0xa00000u);
    // The bar has a strip of its own: the tiles start below it, and with the
    // whole feed silent every tile is stale (dimmed), not only tile 10.
    EXPECT_EQ(at(frame, 1, 27), 0x0a1422u);
    EXPECT_EQ(settings().LiveViewItem[0].rect.top, 27);

    // A datagram ends the silence; StaleAfterSeconds=0 turns both off.
    viewer->slots.noteDatagram(105000);
    frame = viewer->renderFrame();
    EXPECT_EQ(at(frame, 1, 1), 0x142844u);
    settings().StaleAfterSeconds = 0;
    fakeNow = 200000;
    frame = viewer->renderFrame();
    EXPECT_EQ(at(frame, 1, 1), 0x142844u);
    EXPECT_EQ(at(frame, 241, 271), 0x142844u);
    tick::resetSource();
}

// Status datagrams with every float NaN or infinite, through the real
// socket: the slot takes them, and painting them (several frames, both
// views) stays within the program's memory and arithmetic rules (the
// sanitizer build runs this).
TEST_F(ViewerTest, HostileFiguresFromTheNetworkPaintSafely) {
    create("TotLiveViewerItems=4\n");
    ASSERT_TRUE(viewer->startReception());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float bad : {nan, inf, -inf, 3.4e38f}) {
        testbytes::Status s;
        s.index = 0;
        s.name = "T\xc3\xa9l\xc3\xa9 & Co";
        s.range = s.integrated = s.momentary = s.target = bad;
        s.serviceLoudness = s.programLoudness = s.serviceTolerance = s.programTolerance = bad;
        for (float& level : s.levels)
            level = bad;
        s.history = std::vector<std::uint16_t>(300, 0xffff);
        viewer->slots.modify(0, [](ServiceSlot& slot) { slot.statusReceived = false; });
        ASSERT_TRUE(apptest::waitFor([&] {
            sendDatagram(testbytes::serviceCount(4, 1, 0));
            sendDatagram(testbytes::status(s));
            return viewer->slots.read(0,
                                      [](const ServiceSlot& slot) { return slot.statusReceived; });
        }));
        for (int view : {0, 1}) {
            settings().ActView = view;
            for (int frame = 0; frame < 3; ++frame)
                EXPECT_FALSE(viewer->renderFrame().isNull());
        }
    }
}

// Names are decoded as the tiles decode them, and "&" shows as itself.
TEST_F(ViewerTest, ContextMenuNamesAreDecodedAndAmpersandsShown) {
    create();
    viewer->slots.modify(0, [](ServiceSlot& s) {
        s.serviceName = "T\xc3\xa9l\xc3\xa9 S\xc3\xbc"
                        "d";
    });
    viewer->slots.modify(1, [](ServiceSlot& s) { s.serviceName = "T\xe9l\xe9"; });
    viewer->slots.modify(2, [](ServiceSlot& s) { s.serviceName = "Tom & Jerry"; });
    std::unique_ptr<QMenu> menu = viewer->buildContextMenu();
    QMenu* services = menu->actions()[2]->menu();
    ASSERT_NE(services, nullptr);
    EXPECT_EQ(services->actions()[0]->text(), QString::fromUtf8("1. Télé Süd"));
    EXPECT_EQ(services->actions()[1]->text(), QString::fromUtf8("2. Télé"));
    EXPECT_EQ(services->actions()[2]->text(), QStringLiteral("3. Tom && Jerry"));
}

// A report event leaves the 1 s refresh timer running as it was: stopping it
// while the list changes and starting it again after would push every
// refresh back, so frequent events would hold the headers' repaint off.
// The calls from the receive thread arrive as queued calls; before each is
// handled, the timer must be running.
TEST_F(ViewerTest, ReportEventsNeverStopTheRefreshTimer) {
    create("ActView=1\nTotLiveViewerItems=4\nLiveViewItemRV1=3\n");
    ASSERT_TRUE(viewer->startReception());
    struct CallWatcher : QObject {
        CLiveViewer* viewer = nullptr;
        int calls = 0;
        int stoppedAtCall = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::MetaCall) {
                ++calls;
                if (!viewer->isRefreshTimerActive())
                    ++stoppedAtCall;
            }
            return false;
        }
    } watcher;
    watcher.viewer = viewer.get();
    viewer->installEventFilter(&watcher);
    auto count = [&] { return viewer->reportTile(0).list()->listModel().itemCount(); };
    ASSERT_TRUE(apptest::waitFor([&] {
        sendDatagram(testbytes::reportText(4, 3, "10:00#E#N"));
        return count() >= 1;
    }));
    for (int i = 1; i <= 5; ++i)
        sendDatagram(
            testbytes::reportText(3, 3, "10:3" + std::to_string(i) + "#EV1#News#-23.1#0.1#1#0#0"));
    // The unfinished row of the start gives way to the five results.
    EXPECT_TRUE(apptest::waitFor([&] { return count() == 5; }));
    viewer->removeEventFilter(&watcher);
    EXPECT_GE(watcher.calls, 2);
    EXPECT_EQ(watcher.stoppedAtCall, 0);
    EXPECT_TRUE(viewer->isRefreshTimerActive());
}

// One F12 from inside a report list toggles once: the key is not seen again
// on its way up to the viewer.
TEST_F(ViewerTest, F12FromAReportListTogglesOnce) {
    create("ActView=1\nTotLiveViewerItems=4\n");
    QWidget frame;
    viewer->setParent(&frame);
    frame.show();
    viewer->applyView();
    ReportListView* list = viewer->reportTile(0).list();
    ASSERT_NE(list, nullptr);
    pressKey(list, Qt::Key_F12);
    EXPECT_TRUE(viewer->isFullScreen());
    pressKey(list, Qt::Key_F12);
    EXPECT_FALSE(viewer->isFullScreen());
    viewer->setParent(nullptr);
}

} // namespace
