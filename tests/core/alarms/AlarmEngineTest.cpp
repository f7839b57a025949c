// The rules: delays, clearing, flapping input, a service that changes its
// name or target, a feed that stops and returns, per-service settings. Every
// time below is worked out by hand from the defaults (loudness 10 s / 5 s,
// silence 10 s / 2 s, peak at once / 5 s, not-running 5 s / 2 s, stale after
// the viewer's 3 s, no-data after 5 s) and 100 ms between datagrams.
#include "tests/core/alarms/AlarmTestSupport.h"

#include <gmock/gmock.h>

#include <ostream>

namespace {

using alarmtest::EngineFixture;
using alarmtest::healthyStatus;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// ---- One service, one input: delays, clearing, flapping ----

using Tweak = void (*)(StatusRecord&);

// One stretch of the timeline: ms milliseconds of either the tweaked or the healthy status, each
// step starting where the last one ended, so a step of 100 ms is a single datagram.
struct Step {
    bool condition; // the tweaked status, else the healthy one
    std::int64_t ms;
};

// A timeline for one service on index 0: tweak turns the healthy status into the condition, steps
// switch between the two, and events are the recorder lines expected in order; an empty list means
// nothing may be raised at all.
struct RuleCase {
    const char* name;
    Tweak tweak;
    std::vector<Step> steps;
    std::vector<std::string> events;
};

// Lets gtest print a failing case by its name instead of a dump of the struct's bytes.
std::ostream& operator<<(std::ostream& os, const RuleCase& c) {
    return os << c.name;
}

class RuleTimingTest : public EngineFixture, public ::testing::WithParamInterface<RuleCase> {};

// In the first case the loudness run starts at 0 and raises 10 s later at 10000; the healthy
// status from 12000 clears it after the 5 s clear delay, at 17000.
TEST_P(RuleTimingTest, RaisesAndClearsAtTheHandWorkedTimes) {
    const RuleCase& c = GetParam();
    StatusRecord condition = healthyStatus();
    // The condition is built once, so every tweaked step sends the same record, while each healthy
    // step gets a fresh default.
    c.tweak(condition);
    // In PeakFlappingComesBackAsRaisedWithoutANewClear the warning raises at 0; the single peak
    // datagrams at 3100 and 6200 fall inside the 5 s clear wait and restart it without a new
    // raise, and the healthy run from 6300 clears it at 11300.
    for (const Step& step : c.steps)
        feed(step.condition ? condition : healthyStatus(), step.ms);
    // The match is exact and ordered, so a warning stage is expected before its alarm stage when
    // both raise together.
    EXPECT_EQ(recorder.lines, c.events);
}

// Loudness is judged against -23 with 1 LU of tolerance unless the status gives its own: -21.5 is
// 1.5 LU out, -22.0 sits on the edge and stays inside, and the alarm stage starts 3 LU past the
// tolerance, so -18.5 (3.5 past) raises both stages while -26.9 (2.9 past) raises only the
// warning.
const RuleCase kRuleCases[] = {
    {"LoudnessWarningAfterTenSecondsClearsFiveSecondsBackIn",
     [](StatusRecord& s) { s.serviceLoudness = -21.5f; },
     {{true, 12000}, {false, 8000}},
     {"raised loudness warning raised One @10000",
      "cleared loudness warning cleared-unacknowledged One @17000"}},
    {"LoudnessBelowTheTargetToo",
     [](StatusRecord& s) { s.serviceLoudness = -24.5f; },
     {{true, 10100}},
     {"raised loudness warning raised One @10000"}},
    {"LoudnessAtTheToleranceIsInside",
     [](StatusRecord& s) { s.serviceLoudness = -22.0f; },
     {{true, 15000}},
     {}},
    {"LoudnessThreeLUBeyondTheToleranceIsTheAlarmStage",
     [](StatusRecord& s) { s.serviceLoudness = -18.5f; },
     {{true, 11000}, {false, 6000}},
     {"raised loudness warning raised One @10000", "raised loudness alarm raised One @10000",
      "cleared loudness warning cleared-unacknowledged One @16000",
      "cleared loudness alarm cleared-unacknowledged One @16000"}},
    {"LoudnessJustShortOfTheAlarmStage",
     [](StatusRecord& s) { s.serviceLoudness = -26.9f; },
     {{true, 11000}},
     {"raised loudness warning raised One @10000"}},
    {"LoudnessOfTheOwnTolerance",
     [](StatusRecord& s) {
         // With the service's own 2 LU, -21.5 is inside, though it is outside the default
         // tolerance.
         s.serviceTolerance = 2.0f;
         s.serviceLoudness = -21.5f;
     },
     {{true, 15000}},
     {}},
    {"LoudnessWithoutAMeasurementIsNoDeviation",
     [](StatusRecord& s) { s.serviceLoudness = -70.0f; },
     {{true, 15000}},
     {}},
    {"LoudnessRunBrokenBeforeTenSecondsStartsAgain",
     [](StatusRecord& s) { s.serviceLoudness = -21.5f; },
     {{true, 9000}, {false, 200}, {true, 9000}, {false, 200}, {true, 9000}},
     {}},
    {"LoudnessShortReturnInsideDoesNotClear",
     [](StatusRecord& s) { s.serviceLoudness = -21.5f; },
     {{true, 10100}, {false, 4000}, {true, 3000}, {false, 6000}},
     {"raised loudness warning raised One @10000",
      "cleared loudness warning cleared-unacknowledged One @22100"}},
    {"SilenceByMomentaryAtTheFloor",
     [](StatusRecord& s) { s.momentary = -60.0f; },
     {{true, 10500}, {false, 3000}},
     {"raised silence alarm raised One @10000",
      "cleared silence alarm cleared-unacknowledged One @12500"}},
    {"SilenceByEveryChannel",
     [](StatusRecord& s) {
         // Momentary -40 is not silent, so here only both channels at -60.5 make silence.
         s.momentary = -40.0f;
         s.channelLevels[0] = s.channelLevels[1] = -60.5f;
     },
     {{true, 10100}},
     {"raised silence alarm raised One @10000"}},
    {"OneChannelAliveIsNoSilence",
     [](StatusRecord& s) {
         // Channel 0 alone is silent; channel 1 at -59 keeps the service out of silence for all 15
         // s.
         s.momentary = -40.0f;
         s.channelLevels[0] = -61.0f;
         s.channelLevels[1] = -59.0f;
     },
     {{true, 15000}},
     {}},
    {"SilenceInterruptedStartsAgain",
     [](StatusRecord& s) { s.momentary = -65.0f; },
     {{true, 9000}, {false, 100}, {true, 10100}},
     {"raised silence alarm raised One @19100"}},
    {"PeakAtOnceClearsFiveSecondsBelow",
     [](StatusRecord& s) { s.channelLevels[1] = -1.0f; },
     {{true, 100}, {false, 6000}},
     {"raised peak warning raised One @0",
      "cleared peak warning cleared-unacknowledged One @5100"}},
    {"PeakJustBelowTheThreshold",
     [](StatusRecord& s) { s.channelLevels[1] = -1.1f; },
     {{true, 3000}},
     {}},
    {"PeakOnAChannelTheServiceDoesNotHave",
     [](StatusRecord& s) { s.channelLevels[5] = 0.0f; },
     {{true, 3000}},
     {}},
    {"PeakFlappingComesBackAsRaisedWithoutANewClear",
     [](StatusRecord& s) { s.channelLevels[0] = 0.5f; },
     {{true, 100}, {false, 3000}, {true, 100}, {false, 3000}, {true, 100}, {false, 6000}},
     {"raised peak warning raised One @0",
      "cleared peak warning cleared-unacknowledged One @11300"}},
    {"PeakAfterAClearIsRaisedAgain",
     [](StatusRecord& s) { s.channelLevels[0] = 0.5f; },
     {{true, 100}, {false, 6000}, {true, 100}},
     {"raised peak warning raised One @0", "cleared peak warning cleared-unacknowledged One @5100",
      "raised peak warning raised One @6100"}},
    {"NotRunningAfterFiveSeconds",
     [](StatusRecord& s) { s.running = false; },
     {{true, 6000}, {false, 3000}},
     {"raised not-running warning raised One @5000",
      "cleared not-running warning cleared-unacknowledged One @8000"}},
    {"NotRunningIsNotDeadAirNorAPeak",
     [](StatusRecord& s) {
         // Dead air and 0 dB on every channel would each raise alone; with running false only
         // not-running comes, 5 s in at 5000.
         s.running = false;
         s.momentary = -70.0f;
         s.serviceLoudness = -70.0f;
         s.channelLevels.fill(0.0f);
     },
     {{true, 12000}},
     {"raised not-running warning raised One @5000"}},
    {"BadNumbersRaiseNothing",
     [](StatusRecord& s) {
         // NaN and infinite readings, the target included, must start no run of any rule over 15
         // s.
         s.serviceLoudness = NAN;
         s.momentary = NAN;
         s.target = INFINITY;
         s.channelLevels.fill(NAN);
     },
     {{true, 15000}},
     {}},
};

// Each instance is named after its case, so case names must stay unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rules, RuleTimingTest, ::testing::ValuesIn(kRuleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A service that changes its name or target ----

using ServiceChangeTest = EngineFixture;

// A status on index 0 under another name is another service: One's warning clears at once at 10100
// without its 5 s delay, and Two's run counts from its own first datagram, raising at 20100.
TEST_F(ServiceChangeTest, ANewNameClearsTheOldServicesAlarmsAndStartsAfresh) {
    StatusRecord one = healthyStatus(0, "One");
    one.serviceLoudness = -21.5f;
    StatusRecord two = one;
    two.name = "Two";
    two.nameLength = 3;
    feed(one, 10100);
    feed(two, 10100);
    EXPECT_THAT(recorder.lines,
                ElementsAre("raised loudness warning raised One @10000",
                            "cleared loudness warning cleared-unacknowledged One @10100",
                            "raised loudness warning raised Two @20100"));
    EXPECT_THAT(listLines(), ElementsAre("loudness warning cleared-unacknowledged One",
                                         "loudness warning raised Two"));
}

// Peak raises at once, so One's warning is at 0, and Two's arrives at 100 with One's cleared at
// the same moment.
TEST_F(ServiceChangeTest, TheOldNamesAlarmIsAcknowledgedApart) {
    StatusRecord one = healthyStatus(0, "One");
    one.channelLevels[0] = 0.0f;
    StatusRecord two = one;
    two.name = "Two";
    two.nameLength = 3;
    feed(one, 100);
    feed(two, 100);
    const std::vector<Alarm> alarms = list();
    ASSERT_EQ(alarms.size(), 2u);
    // Acknowledging the first listed alarm, One's, removes it and leaves Two's raised warning, so
    // each name's alarm has its own id.
    EXPECT_TRUE(engine.acknowledge(alarms[0].id, alarmtest::actor("ops", "desk")));
    EXPECT_THAT(listLines(), ElementsAre("peak warning raised Two"));
}

// Both records are outside, yet the target change at 8000 restarts the run, so the raise comes at
// 8000 + 10000 = 18000, not at 10000.
TEST_F(ServiceChangeTest, ANewTargetStartsTheLoudnessRunAgain) {
    StatusRecord before = healthyStatus();
    before.serviceLoudness = -20.5f; // 2.5 LU above -23
    StatusRecord after = before;
    after.target = -24.0f; // 3.5 LU above: still outside
    feed(before, 8000);
    feed(after, 10100);
    EXPECT_THAT(recorder.lines, ElementsAre("raised loudness warning raised One @18000"));
}

// -16.0 is 7 LU above -23, past the alarm stage, so both stages raise at 10000; moving the target
// onto -16.0 at 10100 clears them after the 5 s clear delay, at 15100, not at once as a new name
// does.
TEST_F(ServiceChangeTest, ATargetThatMovesToTheLoudnessClearsAfterTheClearDelay) {
    StatusRecord before = healthyStatus();
    before.serviceLoudness = -16.0f;
    StatusRecord after = before;
    after.target = -16.0f;
    feed(before, 10100);
    feed(after, 6000);
    EXPECT_THAT(recorder.lines,
                ElementsAre("raised loudness warning raised One @10000",
                            "raised loudness alarm raised One @10000",
                            "cleared loudness warning cleared-unacknowledged One @15100",
                            "cleared loudness alarm cleared-unacknowledged One @15100"));
}

// Two's peak raises at 0; shrinking the count to 1 at 1000 clears it at once, and the following 6
// s, past the 3 s stale limit, raise no stale alarm for Two.
TEST_F(ServiceChangeTest, AServiceBeyondANewCountIsGone) {
    StatusRecord one = healthyStatus(0, "One");
    StatusRecord two = healthyStatus(1, "Two");
    two.channelLevels[0] = 0.0f;
    feedAll({one, two}, 1000);
    engine.setServiceCount(1);
    feed(one, 6000);
    EXPECT_THAT(recorder.lines,
                ElementsAre("raised peak warning raised Two @0",
                            "cleared peak warning cleared-unacknowledged Two @1000"));
    EXPECT_THAT(listLines(), ElementsAre("peak warning cleared-unacknowledged Two"));
}

// ---- A feed that stops and returns ----

using FeedGapTest = EngineFixture;

// Two's last status is at 900, so it is stale at 3900; One keeps the feed alive, so no no-data is
// raised, and Two's first datagram at 6000 clears the alarm.
TEST_F(FeedGapTest, OneServiceFallingSilentIsStaleWhileTheOthersSend) {
    const StatusRecord one = healthyStatus(0, "One");
    const StatusRecord two = healthyStatus(1, "Two");
    feedAll({one, two}, 1000); // Two's last status at 900
    feed(one, 5000);
    feedAll({one, two}, 500);
    EXPECT_THAT(recorder.lines,
                ElementsAre("raised stale alarm raised Two @3900",
                            "cleared stale alarm cleared-unacknowledged Two @6000"));
}

// The gap starts after the datagram at 900, so no-data raises at 5900; the per-service stale
// alarms due at 3900 never appear, and data at 7100 clears no-data on arrival.
TEST_F(FeedGapTest, TheWholeFeedStoppingIsOneNoDataAlarm) {
    const StatusRecord one = healthyStatus(0, "One");
    const StatusRecord two = healthyStatus(1, "Two");
    feedAll({one, two}, 1000); // last datagram at 900
    silence(6100);
    feedAll({one, two}, 500);
    EXPECT_THAT(recorder.lines, ElementsAre("raised no-data alarm raised @5900",
                                            "cleared no-data alarm cleared-unacknowledged @7100"));
}

// With no datagram ever, no-data counts from time 0 and raises at 5000.
TEST_F(FeedGapTest, NothingEverReceivedIsNoDataFromTheStart) {
    silence(6000);
    EXPECT_THAT(recorder.lines, ElementsAre("raised no-data alarm raised @5000"));
}

// Opening the feed at 3000 restarts the count, so the raise lands at 3000 + 5000 = 8000.
TEST_F(FeedGapTest, ASocketOpenedLaterCountsFromTheOpening) {
    silence(3000);
    engine.feedStarted();
    silence(6000);
    EXPECT_THAT(recorder.lines, ElementsAre("raised no-data alarm raised @8000"));
}

// The run from 0 to 7900 is short of 10 s; the 4 s gap, too short for no-data, still restarts it,
// so the warning raises 10 s after data returns at 12000, at 22000.
TEST_F(FeedGapTest, TimeWithoutDataDoesNotCountTowardsARaise) {
    StatusRecord out = healthyStatus();
    out.serviceLoudness = -21.5f;
    feed(out, 8000); // last at 7900
    silence(4000);   // under no-data's 5 s
    feed(out, 10100);
    EXPECT_THAT(recorder.lines, ElementsAre("raised loudness warning raised One @22000"));
}

// The last datagram is at 0, so no-data comes at 5000; the peak warning stays raised through the
// gap, and its 5 s clear wait starts only with data at 10100, clearing at 15100.
TEST_F(FeedGapTest, ARaisedAlarmWaitsThroughTheGapAndClearsOnData) {
    StatusRecord peak = healthyStatus();
    peak.channelLevels[0] = 0.0f;
    feed(peak, 100);
    silence(10000);
    feed(healthyStatus(), 6000);
    EXPECT_THAT(recorder.lines,
                ElementsAre("raised peak warning raised One @0",
                            "raised no-data alarm raised @5000",
                            "cleared no-data alarm cleared-unacknowledged @10100",
                            "cleared peak warning cleared-unacknowledged One @15100"));
}

// A stale limit of 0 turns stale off: Two's last status at 900 is followed by 10 s of One alone,
// and nothing is raised.
TEST_F(FeedGapTest, NoStaleWhenTheViewerTurnedItOff) {
    engine.setStaleAfterMs(0);
    const StatusRecord one = healthyStatus(0, "One");
    feedAll({one, healthyStatus(1, "Two")}, 1000);
    feed(one, 10000);
    EXPECT_THAT(recorder.lines, IsEmpty());
}

// Two not running raises not-running at 5000; its last status at 5900 is followed by 5 s of One
// alone, past the 3 s stale limit, yet no stale comes for Two.
TEST_F(FeedGapTest, AServiceThatIsNotRunningIsNeverStale) {
    const StatusRecord one = healthyStatus(0, "One");
    StatusRecord two = healthyStatus(1, "Two");
    two.running = false;
    feedAll({one, two}, 6000);
    feed(one, 5000);
    EXPECT_THAT(recorder.lines, ElementsAre("raised not-running warning raised Two @5000"));
}

// ---- Settings per rule and per service ----

struct OverrideCase {
    const char* name;
    // Changes default-built settings; services[0] is the service on index 0, One.
    void (*configure)(AlarmSettings&);
    Tweak tweak; // applied to both services
    std::vector<std::string> events;
};

std::ostream& operator<<(std::ostream& os, const OverrideCase& c) {
    return os << c.name;
}

class OverrideTest : public EngineFixture, public ::testing::WithParamInterface<OverrideCase> {};

// Both services get the same tweak, so the events show which service the settings leave on; 10100
// ms is long enough for any default raise delay.
TEST_P(OverrideTest, OnlyTheServicesTheSettingsLeaveOnRaise) {
    AlarmSettings settings;
    GetParam().configure(settings);
    engine.setSettings(settings);
    StatusRecord one = healthyStatus(0, "One");
    StatusRecord two = healthyStatus(1, "Two");
    GetParam().tweak(one);
    GetParam().tweak(two);
    feedAll({one, two}, 10100);
    EXPECT_EQ(recorder.lines, GetParam().events);
}

const OverrideCase kOverrideCases[] = {
    {"SilenceOffForOneService",
     [](AlarmSettings& s) { s.services[0].setDisabled(AlarmRule::Silence, true); },
     [](StatusRecord& s) { s.momentary = -70.0f; },
     {"raised silence alarm raised Two @10000"}},
    {"AWiderToleranceForOneService",
     [](AlarmSettings& s) { s.services[0].toleranceLU = 2.0f; },
     [](StatusRecord& s) { s.serviceLoudness = -21.5f; },
     {"raised loudness warning raised Two @10000"}},
    {"ARuleOffForAll",
     [](AlarmSettings& s) { s.rule(AlarmRule::Peak).enabled = false; },
     [](StatusRecord& s) { s.channelLevels[0] = 0.0f; },
     {}},
    {"AllAlarmsOff",
     [](AlarmSettings& s) { s.enabled = false; },
     [](StatusRecord& s) {
         s.channelLevels[0] = 0.0f;
         s.running = false;
     },
     {}},
    {"AnotherLevelAndDelay",
     [](AlarmSettings& s) {
         // Channel 1 at -0.5 dB now needs 2 s and raises at the alarm level, at 2000 for both
         // services.
         s.rule(AlarmRule::Peak).level = AlarmLevel::Alarm;
         s.rule(AlarmRule::Peak).raiseSeconds = 2;
     },
     [](StatusRecord& s) { s.channelLevels[1] = -0.5f; },
     {"raised peak alarm raised One @2000", "raised peak alarm raised Two @2000"}},
    {"AnotherThreshold",
     [](AlarmSettings& s) { s.peakChannelDB = -3.0f; },
     [](StatusRecord& s) { s.channelLevels[1] = -2.0f; },
     {"raised peak warning raised One @0", "raised peak warning raised Two @0"}},
};

INSTANTIATE_TEST_SUITE_P(Settings, OverrideTest, ::testing::ValuesIn(kOverrideCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineFixture, ARuleTurnedOffClearsAfterItsClearDelay) {
    StatusRecord silent = healthyStatus();
    silent.momentary = -70.0f;
    feed(silent, 10100);
    // A fresh AlarmSettings replaces the previous settings whole; turning silence off for One at
    // 10100 clears the raised alarm after the 2 s clear delay, at 12100, not at once.
    AlarmSettings settings;
    settings.services[0].setDisabled(AlarmRule::Silence, true);
    engine.setSettings(settings);
    feed(silent, 3000);
    EXPECT_THAT(recorder.lines,
                ElementsAre("raised silence alarm raised One @10000",
                            "cleared silence alarm cleared-unacknowledged One @12100"));
}

} // namespace
