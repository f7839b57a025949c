// The alarms on the wall, from a real engine on an injected clock: the strip
// above the tiles at every wall size, acknowledging by click, by key and by
// command with who did it, the sound and its mute, full screen and the
// report view.
#include "tests/viewer/app/ViewerTestSupport.h"
#include "tests/viewer/wall/PixelTestSupport.h"

#include "viewer/platform/Commands.h"
#include "viewer/wall/AlarmWatch.h"

#include <QDateTime>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The colours the pixel checks expect: amber for a warning border, red for an alarm and for the
// strip's alarm mark, and the tile background wherever no border is drawn (the flash's off phase,
// or after clearing).
const QRgb kAmber = qRgb(255, 176, 0);
const QRgb kRed = qRgb(255, 40, 40);
const QRgb kTileBackground = qRgb(20, 40, 68);

// Raise and clear delays of zero, so a single evaluate raises or clears at once. Both raise() and
// the clearing step in the border test rely on this.
AlarmSettings quickSettings() {
    AlarmSettings s;
    for (RuleSettings& rule : s.rules)
        rule.raiseSeconds = rule.clearSeconds = 0;
    return s;
}

// Local wall-clock 10:00. The mute text "until 10:10" is ten minutes on from it.
std::int64_t tenOClock() {
    return QDateTime(QDate(2026, 12, 14), QTime(10, 0, 0)).toMSecsSinceEpoch();
}

// The test host with an engine whose clock the test moves; an even second
// of it is the border's "on" phase.
class AlarmHost final : public apptest::TestHost {
  public:
    // The acknowledging actor that the Acknowledge tests expect to find on every acknowledged
    // alarm.
    AlarmHost() {
        alarms.actor.user.assign("operator");
        alarms.actor.host.assign("wall-7");
    }
    WallAlarms* wallAlarms() override { return &alarms; }
    void playAlarmSound() override { ++alarmSounds; }
    bool alarmSoundOn() const override { return soundOn; }

    // Milliseconds shared by the engine and the wall. raise() adds a second per service, and the
    // border tests set it outright.
    std::int64_t now = 100000;
    // Wall-clock milliseconds; the mute's end and its text are counted from this.
    std::int64_t wallNow = tenOClock();
    // The engine is declared before alarms because alarms takes it at construction, and members
    // are built in declaration order.
    AlarmEngine engine{quickSettings(), [this] { return now; }};
    WallAlarms alarms{engine, [this] { return now; }, [this] { return wallNow; }};
    // playAlarmSound counts here, and soundOn is what alarmSoundOn reports.
    int alarmSounds = 0;
    bool soundOn = true;
};

// A service on target, or 2 LU over its tolerance (the loudness warning), or
// in dead air (the silence alarm).
enum class Condition { OnTarget, Loud, Silent };
// With a target of -23 and a tolerance of 1, Loud's -20 lies 3 LU over the target, 2 over the
// tolerance. Silent drops only the momentary value, to -70; the channel levels stay at -20 in
// every case.
void feed(AlarmEngine& engine, int index, Condition condition) {
    const std::string name = "Service " + std::to_string(index + 1);
    StatusRecord s;
    s.serviceIndex = static_cast<std::uint8_t>(index);
    s.running = true;
    s.channelCount = 2;
    // The record borrows the local string's characters, so it is valid only until evaluate
    // returns.
    s.name = name.c_str();
    s.nameLength = name.size();
    s.momentary = condition == Condition::Silent ? -70.0f : -23.0f;
    s.target = -23.0f;
    s.serviceLoudness = condition == Condition::Loud ? -20.0f : -23.0f;
    s.serviceTolerance = 1.0f;
    s.channelLevels.fill(-20.0f);
    engine.evaluate(s);
}

class AlarmWallTest : public ::testing::Test {
  protected:
    void create(int width = 1280, int height = 720) {
        // Both tile tables, LiveViewItem and LiveViewItemRV, map tile k to service k before the
        // viewer is built, so tile k shows the alarms of service k.
        for (int k = 0; k < CLiveViewer::kTileCount; ++k)
            host.viewerSettings.LiveViewItem[k].serviceIndex =
                host.viewerSettings.LiveViewItemRV[k].serviceIndex = k;
        viewer = std::make_unique<CLiveViewer>(host);
        viewer->resize(width, height);
    }
    // Raises on services first..first+count-1, a second apart, the last
    // one a silence alarm and the others loudness warnings.
    void raise(int first, int count) {
        // Each raise comes 1000 ms after the one before, so lastRaisedAt values differ and
        // newest-first order is strict. For raise(0, 3): services 0 and 1 get loudness warnings at
        // +1 s and +2 s, and service 2 gets a silence alarm at +3 s.
        for (int i = first; i < first + count; ++i) {
            host.now += 1000;
            feed(host.engine, i, i == first + count - 1 ? Condition::Silent : Condition::Loud);
        }
    }
    // The engine's own alarms, as against the strip's copy in alarmWatch().rows().
    std::vector<Alarm> list() {
        std::vector<Alarm> out;
        host.engine.snapshot(out);
        return out;
    }
    QPoint centre(const PixelRect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
    // A pixel of the tile's alarm border: its left edge, mid-height.
    std::string borderPixel(const QImage& frame, int tile) {
        // One pixel in from the tile's left edge, at mid-height, which is where the border is
        // drawn.
        const TileRect& r = viewer->currentTable()[tile].rect;
        return pixelAt(frame, r.left + 1, (r.top + r.bottom) / 2);
    }

    AlarmHost host;
    std::unique_ptr<CLiveViewer> viewer;
};

// ---- The strip at every wall size ----

struct WallSize {
    // A wall's pixel size, its tile count and how many alarms raise() puts up on it.
    int width;
    int height;
    int tiles;
    int alarms;
};

class StripPlace : public AlarmWallTest, public ::testing::WithParamInterface<WallSize> {};

TEST_P(StripPlace, ListsNewestFirstAboveTheTilesAndCoversNone) {
    const WallSize& c = GetParam();
    // The tile count is set before create(), which builds the viewer.
    host.viewerSettings.TotLiveViewerItems = c.tiles;
    for (int k = 0; k < c.tiles; ++k)
        host.viewerSettings.LiveViewItem[k].serviceIndex = k;
    create(c.width, c.height);
    raise(0, c.alarms);
    const QImage frame = viewer->renderFrame();

    const PixelRect strip = viewer->alarmStripRect();
    ASSERT_FALSE(strip.isEmpty());
    EXPECT_EQ(strip.top, 0);
    EXPECT_LE(strip.bottom, c.height / 2) << "the strip leaves the wall to the tiles";
    ASSERT_EQ(viewer->effectiveTileCount(), c.tiles);
    for (int k = 0; k < c.tiles; ++k) {
        const TileRect& r = viewer->currentTable()[k].rect;
        EXPECT_GE(r.top, strip.bottom) << "tile " << k << " under the strip";
        EXPECT_GT(r.bottom, r.top) << "tile " << k;
    }
    // Newest first: the silence alarm (red) of the last service raised.
    const auto& rows = viewer->alarmWatch().rows();
    ASSERT_EQ(static_cast<int>(rows.size()), c.alarms);
    EXPECT_EQ(rows.front().alarm.rule, AlarmRule::Silence);
    // The newest row belongs to service index alarms - 1, which the strip shows by its one-based
    // number: nine alarms show "9".
    EXPECT_EQ(rows.front().service.toStdString(), std::to_string(c.alarms));
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_GT(rows[i - 1].alarm.lastRaisedAt, rows[i].alarm.lastRaisedAt);
    // Pixel 1 of the strip's first line, where the newest alarm's level mark is drawn.
    EXPECT_EQ(pixelAt(frame, 1, strip.top + 3), rgbText(kRed)) << "the newest line's level mark";
    // The last tile in view carries its service's border (phase on).
    const int last = std::min(c.tiles, c.alarms) - 1;
    EXPECT_EQ(borderPixel(frame, last), rgbText(last == c.alarms - 1 ? kRed : kAmber));
}

// Three sizes × eight tile counts × two alarm counts = 48 cases.
std::vector<WallSize> wallSizes() {
    std::vector<WallSize> sizes;
    for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{1920, 1080}, std::pair{3840, 2160}})
        for (int tiles : {1, 2, 3, 4, 9, 12, 16, 32})
            for (int alarms : {1, 9})
                sizes.push_back({w, h, tiles, alarms});
    return sizes;
}

// Names such as "1920x1080_12tiles_9alarms".
INSTANTIATE_TEST_SUITE_P(Walls, StripPlace, ::testing::ValuesIn(wallSizes()), [](const auto& info) {
    const WallSize& c = info.param;
    return std::to_string(c.width) + "x" + std::to_string(c.height) + "_" +
           std::to_string(c.tiles) + "tiles_" + std::to_string(c.alarms) + "alarms";
});

TEST_F(AlarmWallTest, NoStripForAnEmptyListAndNoneWithoutAnEngine) {
    create();
    viewer->renderFrame();
    EXPECT_TRUE(viewer->alarmStripRect().isEmpty());
    EXPECT_EQ(viewer->currentTable()[0].rect.top, 0);

    // A plain TestHost, without AlarmHost's wallAlarms override. The command is still handled, and
    // reported disabled.
    apptest::TestHost plain;
    CLiveViewer bare(plain);
    bare.resize(1280, 720);
    bare.renderFrame();
    EXPECT_TRUE(bare.alarmStripRect().isEmpty());
    CommandState state;
    EXPECT_TRUE(bare.updateCommand(cmd::kAcknowledgeAllAlarms, state));
    EXPECT_FALSE(state.enabled);
}

// ---- Acknowledging ----

struct AckCase {
    const char* label;
    void (*act)(AlarmWallTest&, CLiveViewer&);
    // How many of the two raised alarms the action should leave acknowledged.
    int acknowledged;
};

class Acknowledge : public AlarmWallTest, public ::testing::WithParamInterface<AckCase> {
  public:
    PixelRect box(int line) { return viewer->alarmAcknowledgeBox(line); }
};

TEST_P(Acknowledge, StoresWhoAndLeavesTheOthers) {
    create();
    raise(0, 2); // newest: the silence alarm of service 2
    viewer->renderFrame();
    // The id of the strip's first row after a render, the one a single acknowledgement must hit.
    const std::uint64_t newest = viewer->alarmWatch().rows().front().alarm.id;
    GetParam().act(*this, *viewer);
    int acknowledged = 0;
    for (const Alarm& a : list()) {
        if (!a.isAcknowledged())
            continue;
        ++acknowledged;
        EXPECT_EQ(a.acknowledgedBy.user.view(), "operator");
        EXPECT_EQ(a.acknowledgedBy.host.view(), "wall-7");
        if (GetParam().acknowledged == 1) {
            EXPECT_EQ(a.id, newest);
        }
    }
    EXPECT_EQ(acknowledged, GetParam().acknowledged);
    // The strip's copy follows at once: no line of it offers the box any more.
    viewer->renderFrame();
    int open = 0;
    for (const AlarmWatch::Row& row : viewer->alarmWatch().rows())
        open += row.alarm.isAcknowledged() ? 0 : 1;
    // Of the two strip rows, those still open are the ones the action left alone: 2 -
    // acknowledged.
    EXPECT_EQ(open, 2 - GetParam().acknowledged);
}

void clickTheBox(AlarmWallTest& t, CLiveViewer& v) {
    // The cast holds because this action is only listed in Acknowledge's table. The click lands at
    // the box's horizontal centre, two pixels below its top.
    const PixelRect box = static_cast<Acknowledge&>(t).box(0);
    QTest::mouseClick(&v, Qt::LeftButton, {}, QPoint((box.left + box.right) / 2, box.top + 2));
}

void clickTheLineThenEnter(AlarmWallTest&, CLiveViewer& v) {
    const PixelRect strip = v.alarmStripRect();
    // A click on the first strip line selects its alarm and drops any tile selection.
    QTest::mouseClick(&v, Qt::LeftButton, {}, QPoint(40, strip.top + 4));
    ASSERT_NE(v.selectedAlarm(), 0u);
    EXPECT_EQ(v.selectedTile(), -1);
    QTest::keyClick(&v, Qt::Key_Return);
}

void upFromTheTopRowThenEnter(AlarmWallTest&, CLiveViewer& v) {
    // Tile 0 is in the top row, so Up leaves the tiles for the strip.
    v.selectTile(0);
    QTest::keyClick(&v, Qt::Key_Up);
    ASSERT_NE(v.selectedAlarm(), 0u) << "Up from the top row goes into the strip";
    EXPECT_EQ(v.selectedTile(), -1);
    QTest::keyClick(&v, Qt::Key_Enter);
}

// Enabled while something is open, handled, then disabled once all are acknowledged.
void acknowledgeAllCommand(AlarmWallTest&, CLiveViewer& v) {
    CommandState state;
    ASSERT_TRUE(v.updateCommand(cmd::kAcknowledgeAllAlarms, state));
    EXPECT_TRUE(state.enabled);
    EXPECT_TRUE(v.onCommand(cmd::kAcknowledgeAllAlarms));
    ASSERT_TRUE(v.updateCommand(cmd::kAcknowledgeAllAlarms, state));
    EXPECT_FALSE(state.enabled) << "nothing left to acknowledge";
}

INSTANTIATE_TEST_SUITE_P(
    Ways, Acknowledge,
    ::testing::Values(AckCase{"ClickOnTheBox", clickTheBox, 1},
                      AckCase{"ClickTheLineThenEnter", clickTheLineThenEnter, 1},
                      AckCase{"UpFromTheTopRowThenEnter", upFromTheTopRowThenEnter, 1},
                      AckCase{"AcknowledgeAll", acknowledgeAllCommand, 2}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(AlarmWallTest, KeysMoveThroughTheStripAndDownIntoTheTiles) {
    create();
    raise(0, 3);
    viewer->renderFrame();
    const auto& rows = viewer->alarmWatch().rows();
    viewer->selectTile(1);
    // From tile 1, also in the top row, Up enters the strip at the newest line. A second Up stays
    // there, two Downs reach rows[2], and one more leaves the strip for tile 0.
    QTest::keyClick(viewer.get(), Qt::Key_Up);
    EXPECT_EQ(viewer->selectedAlarm(), rows[0].alarm.id);
    QTest::keyClick(viewer.get(), Qt::Key_Up);
    EXPECT_EQ(viewer->selectedAlarm(), rows[0].alarm.id) << "the newest line is the top";
    QTest::keyClick(viewer.get(), Qt::Key_Down);
    QTest::keyClick(viewer.get(), Qt::Key_Down);
    EXPECT_EQ(viewer->selectedAlarm(), rows[2].alarm.id);
    QTest::keyClick(viewer.get(), Qt::Key_Down);
    EXPECT_EQ(viewer->selectedAlarm(), 0u);
    EXPECT_EQ(viewer->selectedTile(), 0) << "down out of the strip: the first tile";
    EXPECT_TRUE(list().front().state == AlarmState::Raised) << "moving acknowledges nothing";
}

// ---- The border on the wall ----

TEST_F(AlarmWallTest, BorderFlashesUntilAcknowledgedAndGoesWhenCleared) {
    create();
    raise(0, 1); // the silence alarm of service 1, on tile 1
    // At 200000 ms the border is drawn red; at 200500 ms it is drawn in the background colour.
    host.now = 200000;
    EXPECT_EQ(borderPixel(viewer->renderFrame(), 0), rgbText(kRed)) << "phase on";
    host.now = 200500;
    EXPECT_EQ(borderPixel(viewer->renderFrame(), 0), rgbText(kTileBackground)) << "phase off";
    // With now still at 200500, the off phase, the border shows red: an acknowledged border no
    // longer flashes.
    viewer->onCommand(cmd::kAcknowledgeAllAlarms);
    EXPECT_EQ(borderPixel(viewer->renderFrame(), 0), rgbText(kRed)) << "steady once acknowledged";
    // With a clear delay of zero, one on-target status clears the alarm, and with it the border
    // and the strip.
    feed(host.engine, 0, Condition::OnTarget);
    EXPECT_EQ(borderPixel(viewer->renderFrame(), 0), rgbText(kTileBackground)) << "cleared";
    EXPECT_TRUE(viewer->alarmStripRect().isEmpty());
}

// ---- Sound and mute ----

TEST_F(AlarmWallTest, SoundOncePerRaiseMutedForTenMinutesAndUndone) {
    create();
    viewer->pollAlarms();
    // Three raises between two polls give one sound, and a poll with nothing new adds none.
    raise(0, 3); // three at once: one sound
    viewer->pollAlarms();
    viewer->pollAlarms();
    EXPECT_EQ(host.alarmSounds, 1);

    EXPECT_TRUE(viewer->onCommand(cmd::kMuteAlarmSound));
    EXPECT_TRUE(viewer->isAlarmSoundMuted());
    EXPECT_EQ(viewer->alarmMuteText().toStdString(), "Sound muted until 10:10");
    CommandState state;
    viewer->updateCommand(cmd::kMuteAlarmSound, state);
    EXPECT_TRUE(state.checked);
    const int linesOnly = [&] {
        viewer->renderFrame();
        return viewer->alarmStripRect().bottom;
    }();
    // At 10:01, within the mute, a new raise adds no sound but still shows in the strip.
    host.wallNow += 60'000;
    raise(3, 1);
    viewer->pollAlarms();
    EXPECT_EQ(host.alarmSounds, 1) << "muted";
    viewer->renderFrame();
    EXPECT_GT(viewer->alarmStripRect().bottom, 0);
    EXPECT_GE(viewer->alarmStripRect().bottom, linesOnly);

    EXPECT_TRUE(viewer->onCommand(cmd::kMuteAlarmSound)); // undo
    EXPECT_FALSE(viewer->isAlarmSoundMuted());
    EXPECT_TRUE(viewer->alarmMuteText().isEmpty());
    raise(4, 1);
    viewer->pollAlarms();
    EXPECT_EQ(host.alarmSounds, 2);

    // 10:12; muted until 10:22. At 10:22 exactly the mute is over, so the next raise sounds again.
    host.wallNow += 11 * 60'000;
    viewer->onCommand(cmd::kMuteAlarmSound);
    host.wallNow += 10 * 60'000;
    EXPECT_FALSE(viewer->isAlarmSoundMuted()) << "ten minutes later";
    raise(5, 1);
    viewer->pollAlarms();
    EXPECT_EQ(host.alarmSounds, 3);

    // With the host's sound setting off, a raise makes no sound even though nothing is muted.
    host.soundOn = false;
    host.wallNow += 60'000;
    raise(6, 1);
    viewer->pollAlarms();
    EXPECT_EQ(host.alarmSounds, 3) << "the sound setting is off";
}

TEST_F(AlarmWallTest, TheMuteLineShowsUnderTheAlarms) {
    create();
    raise(0, 1);
    viewer->renderFrame();
    const int oneLine = viewer->alarmStripRect().height();
    viewer->onCommand(cmd::kMuteAlarmSound);
    viewer->renderFrame();
    // The mute line takes as much height as one alarm line, and the tiles still start below it.
    EXPECT_EQ(viewer->alarmStripRect().height(), 2 * oneLine);
    EXPECT_GE(viewer->currentTable()[0].rect.top, viewer->alarmStripRect().bottom);
}

// ---- Full screen and the report view ----

struct ViewCase {
    const char* label;
    bool fullScreen;
    bool reportView;
};

class AlarmViews : public AlarmWallTest, public ::testing::WithParamInterface<ViewCase> {};

TEST_P(AlarmViews, StripAndBorderInEveryView) {
    const ViewCase& c = GetParam();
    // An ActView of 1 selects the report view, whose tiles come from LiveViewItemRV.
    host.viewerSettings.ActView = c.reportView ? 1 : 0;
    create();
    QWidget window;
    window.resize(1300, 760);
    viewer->setParent(&window);
    viewer->setGeometry(10, 20, 1280, 720);
    window.show();
    viewer->applyView();
    if (c.fullScreen)
        viewer->toggleFullScreen();
    ASSERT_EQ(viewer->isFullScreen(), c.fullScreen);
    raise(0, 1);
    // A moment at which the border is drawn red, as at 200000 ms.
    host.now = 300000;
    const QImage frame = viewer->renderFrame();
    const PixelRect strip = viewer->alarmStripRect();
    ASSERT_FALSE(strip.isEmpty());
    // In full screen the network-wait strip, when shown, stays above it.
    const int above = viewer->wallStripText().isEmpty() ? 0 : viewer->noDataBarHeight();
    EXPECT_EQ(strip.top, above);
    EXPECT_GE(viewer->currentTable()[0].rect.top, strip.bottom);
    EXPECT_EQ(pixelAt(frame, 1, strip.top + 3), rgbText(kRed));
    EXPECT_EQ(borderPixel(frame, 0), rgbText(kRed));
    // Acknowledged in this view too, by the box.
    const PixelRect box = viewer->alarmAcknowledgeBox(0);
    QTest::mouseClick(viewer.get(), Qt::LeftButton, {},
                      QPoint((box.left + box.right) / 2, (box.top + box.bottom) / 2));
    EXPECT_TRUE(list().front().isAcknowledged());
    if (c.fullScreen)
        viewer->toggleFullScreen();
    // Full screen is left and the viewer unparented before the local window is destroyed, because
    // the window would otherwise delete the viewer that the unique_ptr still owns.
    viewer->setParent(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Views, AlarmViews,
                         ::testing::Values(ViewCase{"LiveWindow", false, false},
                                           ViewCase{"LiveFullScreen", true, false},
                                           ViewCase{"ReportWindow", false, true},
                                           ViewCase{"ReportFullScreen", true, true}),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
