// The alarms as the tiles show them, from a real engine on an injected clock:
// the border's colour and flash, its end after clear and acknowledge, the
// title's rule with the name kept, the wall's copy of the list (newest
// first, copied only on a change, a new raise noted once) and when the
// alarm sound may play.
#include "tests/viewer/wall/PixelTestSupport.h"

#include "viewer/reports/ReportListView.h"
#include "viewer/reports/ReportTile.h"
#include "viewer/reports/TileAlarmMark.h"
#include "viewer/wall/AlarmWatch.h"
#include "viewer/wall/LiveTile.h"

#include <QDateTime>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

const QRgb kBackground = qRgb(20, 40, 68); // both kinds of tile
const QRgb kAmber = qRgb(255, 176, 0);
const QRgb kRed = qRgb(255, 40, 40);

// Every rule raises on the first status and clears on the first healthy one.
AlarmSettings quickSettings() {
    AlarmSettings s;
    for (RuleSettings& rule : s.rules)
        rule.raiseSeconds = rule.clearSeconds = 0;
    return s;
}

// A running stereo service on target (-23 LUFS, tolerance 1 LU).
StatusRecord healthy(int index, const std::string& name) {
    StatusRecord s;
    s.serviceIndex = static_cast<std::uint8_t>(index);
    s.running = true;
    s.channelCount = 2;
    s.name = name.c_str();
    s.nameLength = name.size();
    s.momentary = -23.0f;
    s.target = -23.0f;
    s.serviceLoudness = -23.0f;
    s.serviceTolerance = 1.0f;
    s.channelLevels.fill(-20.0f);
    return s;
}

// 2 LU over the tolerance: the loudness warning only.
StatusRecord loud(int index, const std::string& name) {
    StatusRecord s = healthy(index, name);
    s.serviceLoudness = -20.0f;
    return s;
}

// Dead air: the silence alarm.
StatusRecord silent(int index, const std::string& name) {
    StatusRecord s = healthy(index, name);
    s.momentary = -70.0f;
    return s;
}

AlarmActor actor(const char* user, const char* host) {
    AlarmActor a;
    a.user.assign(user);
    a.host.assign(host);
    return a;
}

struct EngineFixture : ::testing::Test {
    std::int64_t now = 100000;
    AlarmEngine engine{quickSettings(), [this] { return now; }};
    AlarmWatch watch;
    const std::string name = "Service One";

    bool refresh() { return watch.refresh(engine, now, 1'000'000'000'000 + now); }
    std::uint64_t onlyId() {
        std::vector<Alarm> list;
        engine.snapshot(list);
        return list.size() == 1 ? list.front().id : 0;
    }
};

// ---- The border ----

// What the tile shows in each state of one warning, in both flash phases:
// flashing while unacknowledged (cleared or not), steady once acknowledged,
// nothing once cleared and acknowledged.
struct BorderCase {
    const char* label;
    bool acknowledge;
    bool clear;
    QRgb phaseOn;
    QRgb phaseOff;
};

class TileBorder : public EngineFixture, public ::testing::WithParamInterface<BorderCase> {
  protected:
    void bringAbout(const BorderCase& c) {
        engine.evaluate(loud(0, name));
        if (c.clear)
            engine.evaluate(healthy(0, name));
        if (c.acknowledge)
            engine.acknowledge(onlyId(), actor("op", "wall"));
        refresh();
    }
    // A pixel of the border's band on the tile's left edge, mid-height.
    std::string liveTilePixel(bool flashOn) {
        QImage image = blankImage(480, 320);
        DrawContext dc(image);
        ServiceSlot slot;
        slot.running = slot.statusReceived = true;
        slot.serviceName = name;
        LiveTileOptions options;
        options.alarmFlashOn = flashOn;
        (void)liveTile.Paint(dc, {0, 0, 480, 320}, false, 1, false, slot, 1000, options,
                             watch.markFor(0));
        return pixelAt(image, 1, 160);
    }
    std::string reportTilePixel(bool flashOn) {
        QImage image = blankImage(400, 300);
        DrawContext dc(image);
        ServiceSlot slot;
        slot.running = true;
        slot.serviceName = name;
        ReportViewOptions options;
        (void)reportTile.paint(dc, {20, 10, 380, 290}, false, slot, 1000, options, 4,
                               watch.markFor(0), flashOn);
        return pixelAt(image, 21, 150);
    }
    LiveTile liveTile;
    QWidget viewer;
    ReportTile reportTile{0, &viewer, nullptr};
};

TEST_P(TileBorder, LiveAndReportTilesShowTheState) {
    const BorderCase& c = GetParam();
    bringAbout(c);
    EXPECT_EQ(liveTilePixel(true), rgbText(c.phaseOn)) << "live tile";
    EXPECT_EQ(liveTilePixel(false), rgbText(c.phaseOff)) << "live tile";
    EXPECT_EQ(reportTilePixel(true), rgbText(c.phaseOn)) << "report tile";
    EXPECT_EQ(reportTilePixel(false), rgbText(c.phaseOff)) << "report tile";
}

INSTANTIATE_TEST_SUITE_P(
    States, TileBorder,
    ::testing::Values(BorderCase{"Raised", false, false, kAmber, kBackground},
                      BorderCase{"ClearedUnacknowledged", false, true, kAmber, kBackground},
                      BorderCase{"Acknowledged", true, false, kAmber, kAmber},
                      BorderCase{"ClearedAndAcknowledged", true, true, kBackground, kBackground}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(EngineFixture, TheHigherLevelColoursTheTileAndAnyUnacknowledgedOneFlashes) {
    engine.evaluate(loud(0, name));
    engine.acknowledge(onlyId(), actor("op", "wall"));
    engine.evaluate(silent(0, name)); // loudness back on target: the warning clears
    refresh();
    const TileAlarmMark& mark = watch.markFor(0);
    EXPECT_TRUE(mark.shown);
    EXPECT_EQ(mark.level, AlarmLevel::Alarm);
    EXPECT_EQ(mark.rule, AlarmRule::Silence);
    EXPECT_TRUE(mark.unacknowledged);
    EXPECT_EQ(mark.others, 0) << "the acknowledged warning cleared and left the list";
    EXPECT_EQ(tilealarm::levelColor(mark.level), kRed);
    EXPECT_FALSE(watch.markFor(1).shown);
    EXPECT_FALSE(watch.markFor(-1).shown);
    EXPECT_FALSE(watch.markFor(32).shown);
}

struct PhaseCase {
    std::int64_t ms;
    bool on;
};
class FlashPhase : public ::testing::TestWithParam<PhaseCase> {};
TEST_P(FlashPhase, OnForTheFirstHalfOfEachSecond) {
    EXPECT_EQ(tilealarm::flashPhaseOn(GetParam().ms), GetParam().on) << GetParam().ms;
}
INSTANTIATE_TEST_SUITE_P(Times, FlashPhase,
                         ::testing::Values(PhaseCase{0, true}, PhaseCase{499, true},
                                           PhaseCase{500, false}, PhaseCase{999, false},
                                           PhaseCase{1000, true}, PhaseCase{-1, false},
                                           PhaseCase{-500, false}, PhaseCase{-501, true}));

// ---- The title ----

struct TitleCase {
    TileAlarmMark mark;
    const char* text;
};
class AlarmTitle : public ::testing::TestWithParam<TitleCase> {};
TEST_P(AlarmTitle, SaysLevelAndRule) {
    EXPECT_EQ(tilealarm::titleText(GetParam().mark).toStdString(), GetParam().text);
}
INSTANTIATE_TEST_SUITE_P(
    Marks, AlarmTitle,
    ::testing::Values(
        TitleCase{{true, AlarmLevel::Alarm, AlarmRule::Silence, true, 0}, "ALARM: silence"},
        TitleCase{{true, AlarmLevel::Warning, AlarmRule::Loudness, false, 0}, "warning: loudness"},
        TitleCase{{true, AlarmLevel::Warning, AlarmRule::NotRunning, true, 2},
                  "warning: not-running +2"},
        TitleCase{{false, AlarmLevel::Alarm, AlarmRule::Stale, true, 0}, ""}));

// On every width, from a wide tile to one narrower than a 32-tile wall's,
// the live tile's title keeps the name's first ten characters and the whole
// rule; the report tile's one-line header keeps what it showed of the name,
// with the rule only where it fits.
class TitleWidth : public EngineFixture, public ::testing::WithParamInterface<int> {};
TEST_P(TitleWidth, TheNameNeverGivesWayToTheRule) {
    const int width = GetParam();
    const std::string longName = "Regional Programme North East";
    engine.evaluate(silent(3, longName));
    refresh();
    QImage image = blankImage(width, 300);
    std::vector<DrawnText> texts;
    {
        DrawContext dc(image);
        dc.recordTexts(&texts);
        ServiceSlot slot;
        slot.running = slot.statusReceived = true;
        slot.serviceName = longName;
        LiveTile tile;
        (void)tile.Paint(dc, {0, 0, width, 300}, false, 1, false, slot, 1000, {}, watch.markFor(3));
    }
    QString title;
    for (const DrawnText& t : texts)
        title += t.text + QLatin1Char('|');
    EXPECT_TRUE(title.contains(QStringLiteral("Regional P"))) << title.toStdString();
    EXPECT_TRUE(title.contains(QStringLiteral("ALARM: silence"))) << title.toStdString();

    // The report tile's header, without and with the alarm: the alarm takes
    // none of the first ten characters the header shows of the name.
    QWidget viewer;
    ReportTile reportTile(0, &viewer, nullptr);
    auto header = [&](const TileAlarmMark& mark) {
        texts.clear();
        DrawContext dc(image);
        dc.recordTexts(&texts);
        ServiceSlot slot;
        slot.running = true;
        slot.serviceName = longName;
        (void)reportTile.paint(dc, {0, 0, width, 300}, false, slot, 1000, {}, 4, mark);
        for (const DrawnText& t : texts)
            if (t.x == 10)
                return t.text;
        return QString();
    };
    QString plain = header({});
    plain.remove(QChar(0x2026));
    const qsizetype kept = std::min<qsizetype>(10, plain.size());
    EXPECT_EQ(header(watch.markFor(3)).left(kept).toStdString(), plain.left(kept).toStdString());
}
INSTANTIATE_TEST_SUITE_P(Widths, TitleWidth, ::testing::Values(960, 480, 320, 240, 180));

// ---- The wall's copy ----

TEST_F(EngineFixture, CopiesOnlyOnAChangeAndListsNewestFirst) {
    EXPECT_TRUE(refresh()) << "the first look always copies";
    EXPECT_TRUE(watch.rows().empty());
    EXPECT_FALSE(refresh()) << "nothing changed: no copy";

    engine.evaluate(loud(0, "First"));
    now += 1000;
    engine.evaluate(silent(4, "Fifth"));
    now += 1000;
    engine.evaluate(loud(2, "Third"));
    EXPECT_TRUE(refresh());
    EXPECT_FALSE(refresh());
    std::vector<std::string> order;
    for (const AlarmWatch::Row& row : watch.rows())
        order.push_back(row.service.toStdString() + " " + row.name.toStdString());
    EXPECT_EQ(order, (std::vector<std::string>{"3 Third", "5 Fifth", "1 First"}));

    // A clear and a raise again brings the first one back to the top.
    engine.evaluate(healthy(0, "First"));
    now += 1000;
    engine.evaluate(loud(0, "First"));
    refresh();
    EXPECT_EQ(watch.rows().front().name.toStdString(), "First");
    EXPECT_EQ(watch.rows().front().alarm.raiseCount, 2u);
}

TEST_F(EngineFixture, TheRowTimeIsTheRaiseOnTheWallClock) {
    const QDateTime tenOClock(QDate(2026, 12, 14), QTime(10, 0, 0));
    engine.evaluate(loud(0, name));
    now += 65'000; // looked at 1 min 5 s after the raise
    watch.refresh(engine, now, tenOClock.toMSecsSinceEpoch());
    ASSERT_EQ(watch.rows().size(), 1u);
    EXPECT_EQ(watch.rows().front().time.toStdString(), "09:58:55");
}

TEST_F(EngineFixture, TheSystemRowHasNoServiceNumber) {
    engine.evaluate(healthy(0, name));
    now += 6000; // no-data after 5 s of nothing
    engine.tick();
    refresh();
    ASSERT_EQ(watch.rows().size(), 1u);
    EXPECT_EQ(watch.rows().front().alarm.rule, AlarmRule::NoData);
    EXPECT_EQ(watch.rows().front().service.toStdString(), "");
    EXPECT_EQ(watch.rows().front().name.toStdString(), "measuring system");
    for (int i = 0; i < AlarmWatch::kServices; ++i)
        EXPECT_FALSE(watch.markFor(i).shown) << "no tile is marked by the system alarm";
}

// A raise is noted once however many copies follow; an acknowledge or a
// clear is no raise; a raise again after a clear is.
TEST_F(EngineFixture, ANewRaiseIsNotedOnce) {
    refresh();
    EXPECT_FALSE(watch.takeNewRaise());
    engine.evaluate(loud(0, name));
    engine.evaluate(silent(1, "Two"));
    refresh();
    EXPECT_TRUE(watch.takeNewRaise());
    EXPECT_FALSE(watch.takeNewRaise());
    engine.acknowledgeAll(actor("op", "wall"));
    refresh();
    EXPECT_FALSE(watch.takeNewRaise()) << "acknowledged";
    engine.evaluate(silent(0, name)); // loudness clears, silence raises
    refresh();
    EXPECT_TRUE(watch.takeNewRaise()) << "silence of the first service";
    engine.evaluate(loud(0, name));
    refresh();
    EXPECT_TRUE(watch.takeNewRaise()) << "loudness again, a new episode";
    engine.evaluate(healthy(0, name));
    engine.evaluate(loud(0, name)); // cleared unacknowledged, raised again
    refresh();
    EXPECT_TRUE(watch.takeNewRaise()) << "raised again before anyone acknowledged";
}

// ---- The sound ----

struct SoundStep {
    const char* what; // "raise", "mute", "unmute"
    std::int64_t ms;
    bool plays; // for a raise
};
struct SoundCase {
    const char* label;
    std::vector<SoundStep> steps;
};
class SoundGate : public ::testing::TestWithParam<SoundCase> {};
TEST_P(SoundGate, PlaysOncePerFewSecondsAndNeverWhileMuted) {
    AlarmSoundGate gate;
    for (const SoundStep& step : GetParam().steps) {
        const std::string what = step.what;
        if (what == "mute")
            gate.mute(step.ms);
        else if (what == "unmute")
            gate.unmute();
        else
            EXPECT_EQ(gate.shouldPlay(step.ms), step.plays) << what << " @" << step.ms;
    }
}
INSTANTIATE_TEST_SUITE_P(Sequences, SoundGate,
                         ::testing::Values(SoundCase{"ManyRaisesTogether",
                                                     {{"raise", 1000, true},
                                                      {"raise", 1100, false},
                                                      {"raise", 5999, false},
                                                      {"raise", 6000, true}}},
                                           SoundCase{"MutedForTenMinutes",
                                                     {{"mute", 0, false},
                                                      {"raise", 1000, false},
                                                      {"raise", 599'999, false},
                                                      {"raise", 600'000, true}}},
                                           SoundCase{"MuteUndone",
                                                     {{"mute", 0, false},
                                                      {"raise", 1000, false},
                                                      {"unmute", 2000, false},
                                                      {"raise", 3000, true}}},
                                           SoundCase{
                                               "ClockSetBack",
                                               {{"raise", 50'000, true}, {"raise", 10'000, true}}}),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
