// The viewer window offscreen, inside the test's private network namespace.
#include "ViewerTestSupport.h"

#include "../reception/DatagramBytes.h"
#include "../reception/PrivateNetwork.h"
#include "reports/ReportResultsFile.h"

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

#include <memory>

namespace {

using apptest::TestHost;

// The one port shared by loopbackSettings and sendDatagram.
constexpr int kPort = 47311;

std::string loopbackSettings(const std::string& application = {}) {
    return "[Application]\n" + application +
           "\n[Remote]\nRemoteAddress=127.0.0.1\nRemotePort=" + std::to_string(kPort) + "\n";
}

// Uses a fresh socket for each datagram and ignores any send error. Callers that depend on
// delivery retry with waitFor.
void sendDatagram(const testbytes::Bytes& bytes) {
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(s, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(s);
}

// create builds the host from the settings text, then the viewer on that host. The 800 x 600 size
// is what the layout arithmetic in the tests assumes.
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
    // A snapshot of one QAction. The id is read from the action's data, and is 0 when no data is
    // set.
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
    // The report view adds a separator and the delete item, giving 5 entries instead of 3.
    ASSERT_EQ(top.size(), c.actView == 1 ? 5u : 3u);
    EXPECT_EQ(top[0].text, "Number of Items");
    EXPECT_TRUE(top[1].separator);
    EXPECT_EQ(top[2].text, "Remote Live Viewer");
    if (c.actView == 1) {
        EXPECT_TRUE(top[3].separator);
        EXPECT_EQ(top[4].text, "Delete All Report Results");
        EXPECT_EQ(top[4].id, 32800);
    }

    // The first top-level entry opens the count submenu. Only "9" is checked, matching
    // TotLiveViewerItems=9, and "32" is enabled only with multiple monitors.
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

    // The services submenu has one entry per slot, with ids 500 + k and labels numbered from 1. A
    // slot without a name shows "Waiting...", and slot 2, named Sport, shows "3. Sport".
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
                             // For example, {1, 1} is named "ReportMultipleMonitors" and {0, 0} is
                             // named "Live".
                             return std::string(info.param.actView ? "Report" : "Live") +
                                    (info.param.useMultipleMonitors ? "MultipleMonitors" : "");
                         });

TEST_F(ViewerTest, RightClickOnTheShiftedRingSelectsNothing) {
    create("TotLiveViewerItems=4\n");
    viewer->renderFrame(); // lays out 2 x 2 tiles of 400 x 300
    // Tile 3 is selected first so that a miss can be seen clearing the selection to -1.
    viewer->selectTile(3);
    // The hit test sees the point two pixels further right and down: the
    // client point (397, 100) becomes (399, 102), on tile 0's inner area;
    // (398, 100) becomes (400, 102), on the ring between tiles 0 and 1.
    struct Case {
        QPoint point;
        int selected;
    };
    // The third case, (-2, 50), is shifted to (0, 52), which lies on the outer ring, so nothing is
    // selected.
    for (const Case& c : {Case{{397, 100}, 0}, Case{{398, 100}, -1}, Case{{-2, 50}, -1}}) {
        // The menu would block: close it as soon as it shows.
        QTimer::singleShot(0, [] {
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, c.point, viewer->mapToGlobal(c.point));
        QApplication::sendEvent(viewer.get(), &event);
        int selected = -1;
        // The loop keeps the last selected tile index, or -1 when no tile is selected.
        for (int k = 0; k < 32; ++k)
            if (settings().LiveViewItem[k].selected)
                selected = k;
        EXPECT_EQ(selected, c.selected) << c.point.x();
    }
}

// ---- Tile count and assignment ----

struct ShareCase {
    // actView and different set the view and the sharing flag. The rest are the expected counts
    // after choosing 9 tiles and the expected service of tile 1 in each view's record.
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
    // With shared settings both counts become 9. With separate settings only the active view's
    // count changes.
    viewer->setTileCount(9);
    EXPECT_EQ(settings().TotLiveViewerItems, c.liveCountAfter);
    EXPECT_EQ(settings().TotLiveViewerItemsRV, c.reportCountAfter);

    viewer->selectTile(1);
    // In the table, only the report view with shared settings writes service 7 into both records.
    // Every other case writes only the active view's record, and the other record keeps the value
    // 1 listed in its row.
    viewer->assignService(500 + 7);
    EXPECT_EQ(settings().LiveViewItem[1].serviceIndex, c.liveServiceAfter);
    EXPECT_EQ(settings().LiveViewItemRV[1].serviceIndex, c.reportServiceAfter);
    EXPECT_EQ(settings().LiveViewItem[1].selected + settings().LiveViewItemRV[1].selected, 0);

    // Saved at once.
    const std::string file = host->settingsFile();
    // The keys are numbered from 1, so tile index 1 is stored under "LiveViewItem2" and
    // "LiveViewItemRV2".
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
                             // For example, {1, 1} is named "ReportSeparate" and {0, 0} is named
                             // "LiveShared".
                             return std::string(info.param.actView ? "Report" : "Live") +
                                    (info.param.different ? "Separate" : "Shared");
                         });

TEST_F(ViewerTest, AssignmentWithoutSelectionChangesNothing) {
    create();
    viewer->assignService(505);
    EXPECT_EQ(settings().LiveViewItem[0].serviceIndex, 0);
    // Without a selected tile, the settings are not written at all.
    EXPECT_EQ(host->saves, 0);
}

TEST_F(ViewerTest, SelectionClearedByLeftClickAndKeptPerViewAcrossSwitches) {
    create();
    viewer->selectTile(2);
    viewer->onCommand(cmd::kReportViewer);
    // Selection is kept per view: the report record of tile 2 stays unselected, and switching back
    // finds the live tile still selected.
    EXPECT_EQ(settings().LiveViewItemRV[2].selected, 0);
    viewer->onCommand(cmd::kLiveViewer);
    EXPECT_EQ(settings().LiveViewItem[2].selected, 1);

    QMouseEvent click(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewer.get(), &click);
    EXPECT_EQ(settings().LiveViewItem[2].selected, 0);
}

TEST_F(ViewerTest, OutOfRangeStoredValuesNeverIndexOutside) {
    // Each value lies outside its range: 40 tiles, service 77 for the first tile, and view 5. The
    // effective count is capped at 32.
    create("TotLiveViewerItems=40\nUseMultipleMonitors=1\nLiveViewItem1=77\nActView=5\n");
    EXPECT_EQ(viewer->effectiveTileCount(), 32);
    viewer->slots.modify(0, [](ServiceSlot& s) { s.serviceName = "Zero"; });
    const QImage frame = viewer->renderFrame(); // would crash on a bad index
    EXPECT_FALSE(frame.isNull());
    EXPECT_EQ(settings().TotLiveViewerItems, 40) << "the record keeps what was read";
}

// ---- Reception and report lists ----

TEST_F(ViewerTest, ReportEventsUpdateEveryListShowingTheService) {
    // The keys are numbered from 1, so tiles 0 and 1 show service 3, tile 2 shows service 5 and
    // tile 3 shows service 6.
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
    // A finished event replaces the pending unfinished row, so the count stays 1. The next
    // unfinished event then raises it to 2, following the trimming rule in applyReportEvent.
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
        // The event with two fields sets the recording start tick but is refused as a row, and no
        // sound is played.
        sendDatagram(testbytes::reportText(4, 1, "10:00#EV1")); // refused: 2 fields
        return viewer->slots.recordingStartTick(1) != 0;
    }));
    EXPECT_EQ(host->sounds, 0);
    sendDatagram(testbytes::reportText(4, 1, "10:00#EV1#News"));
    EXPECT_TRUE(apptest::waitFor([&] { return host->sounds == 1; }));
    // Pending events are processed to show that no second sound follows the first.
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
    // With bSaveReportListOnExit=1, destroying the viewer writes the results file. A new viewer on
    // the same host loads it again in startReception, and the slot is then marked running.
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
    // The answer given to the confirmation question, and whether everything is expected to be
    // deleted.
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

    // Yes empties the slot, deletes the file, clears the list and drops the selection. No leaves
    // all four as they were.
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
    // The live view refreshes every 100 ms and the report view every 1000 ms. Switching views
    // restarts the timer at the new period.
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
    // The press and the release are sent straight to the target, with no focus or window needed.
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

    // Full screen makes the viewer a top-level window and hides the cursor. Tab shows the cursor
    // again, and the second F12 restores the parent and the geometry.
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
    // The viewer is detached because `frame` is destroyed first and would delete its child, which
    // the unique_ptr also owns.
    viewer->setParent(nullptr);
}

TEST_F(ViewerTest, KeysOutsideTheViewerOrOutsideFullScreenDoNothing) {
    create();
    QWidget frame;
    viewer->setParent(&frame);
    auto* elsewhere = new QLineEdit(&frame);
    frame.show();

    pressKey(viewer.get(), Qt::Key_Tab);
    EXPECT_TRUE(viewer->isCursorShown());
    // F12 sent to another widget does not reach the viewer. Tab outside full screen leaves the
    // cursor as it was.
    pressKey(elsewhere, Qt::Key_F12);
    EXPECT_FALSE(viewer->isFullScreen());
    viewer->setParent(nullptr);
}

} // namespace
