// The list: raised, acknowledged, cleared and cleared-unacknowledged alarms,
// acknowledgement of one and of all with who gave it, programme results
// latched until acknowledged.
#include "tests/core/alarms/AlarmTestSupport.h"

#include <gmock/gmock.h>

#include <ostream>

namespace {

using alarmtest::actor;
using alarmtest::EngineFixture;
using alarmtest::healthyStatus;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Adds two helpers to the shared engine fixture: a status that trips the peak rule, and the id of
// the one alarm a test expects to see listed.
class AlarmListTest : public EngineFixture {
  protected:
    // Starts from a healthy status and sets only the first channel level to 0.0, which these tests
    // expect to raise a peak warning; the index and name default to service 0 called One.
    StatusRecord peakStatus(std::uint8_t index = 0, const char* name = "One") {
        StatusRecord s = healthyStatus(index, name);
        s.channelLevels[0] = 0.0f;
        return s;
    }
    // Records a test failure unless exactly one alarm is listed, and returns 0 on an empty list
    // instead of reading a front element that is not there.
    std::uint64_t onlyId() {
        const auto alarms = list();
        EXPECT_EQ(alarms.size(), 1u);
        return alarms.empty() ? 0 : alarms.front().id;
    }
};

// By the expected lines, the peak rises at time 0 and is acknowledged 100 ms later; the
// acknowledgement stores who gave it and when, measured from kStart.
TEST_F(AlarmListTest, AcknowledgedAlarmLeavesTheListWhenItClears) {
    feed(peakStatus(), 100);
    ASSERT_TRUE(engine.acknowledge(onlyId(), actor("maria", "desk-2")));
    EXPECT_THAT(listLines(), ElementsAre("peak warning acknowledged One"));
    const Alarm acknowledged = list().front();
    EXPECT_EQ(acknowledged.acknowledgedBy.user.view(), "maria");
    EXPECT_EQ(acknowledged.acknowledgedBy.host.view(), "desk-2");
    EXPECT_EQ(acknowledged.acknowledgedAt - kStart, 100);

    // Healthy input from 100 ms clears the alarm at 5100, which is 5000 ms of healthy status. An
    // acknowledged alarm leaves the list as soon as it clears.
    feed(healthyStatus(), 6000);
    EXPECT_THAT(listLines(), IsEmpty());
    EXPECT_THAT(recorder.lines, ElementsAre("raised peak warning raised One @0",
                                            "acknowledged peak warning acknowledged One @100",
                                            "cleared peak warning cleared One @5100"));
}

// An alarm that clears before anyone acknowledges it stays listed as cleared-unacknowledged. The
// further 60 s of healthy input shows that time alone never removes it.
TEST_F(AlarmListTest, ClearedBeforeAcknowledgedStaysUntilAcknowledged) {
    feed(peakStatus(), 100);
    feed(healthyStatus(), 6000);
    EXPECT_THAT(listLines(), ElementsAre("peak warning cleared-unacknowledged One"));
    const std::uint64_t id = onlyId();
    feed(healthyStatus(), 60000);
    EXPECT_THAT(listLines(), ElementsAre("peak warning cleared-unacknowledged One"));

    EXPECT_TRUE(engine.acknowledge(id, actor("maria", "desk-2")));
    EXPECT_THAT(listLines(), IsEmpty());
    // The acknowledgement comes at 100 + 6000 + 60000 = 66100, and the recorded change already
    // shows the alarm in its final cleared state.
    EXPECT_EQ(recorder.lines.back(), "acknowledged peak warning cleared One @66100");
    // Once the alarm has ended, its id is unknown, so a second acknowledgement is refused.
    EXPECT_FALSE(engine.acknowledge(id, actor("maria", "desk-2")));
}

// A peak that returns while its alarm is still unacknowledged reuses the same entry. The id stays
// the same, raiseCount goes up to 2 and raisedAt keeps the first time. lastRaisedAt moves to 100 +
// 6000 = 6100, and clearedAt goes back to 0.
TEST_F(AlarmListTest, RaisedAgainBeforeAcknowledgedIsTheSameAlarmCounted) {
    feed(peakStatus(), 100);
    const std::uint64_t first = onlyId();
    feed(healthyStatus(), 6000);
    feed(peakStatus(), 100);
    const auto alarms = list();
    ASSERT_EQ(alarms.size(), 1u);
    EXPECT_EQ(alarms[0].id, first);
    EXPECT_EQ(alarms[0].state, AlarmState::Raised);
    EXPECT_EQ(alarms[0].raiseCount, 2u);
    EXPECT_EQ(alarms[0].raisedAt - kStart, 0);
    EXPECT_EQ(alarms[0].lastRaisedAt - kStart, 6100);
    EXPECT_EQ(alarms[0].clearedAt, 0);
}

// Here the alarm was acknowledged and then cleared, so it has ended. The next peak gets a fresh
// entry with a new id, a count of 1 and an empty acknowledger.
TEST_F(AlarmListTest, RaisedAfterItEndedIsANewAlarm) {
    feed(peakStatus(), 100);
    const std::uint64_t first = onlyId();
    engine.acknowledge(first, actor("maria", "desk-2"));
    feed(healthyStatus(), 6000);
    feed(peakStatus(), 100);
    const auto alarms = list();
    ASSERT_EQ(alarms.size(), 1u);
    EXPECT_NE(alarms[0].id, first);
    EXPECT_EQ(alarms[0].raiseCount, 1u);
    EXPECT_EQ(alarms[0].state, AlarmState::Raised);
    EXPECT_EQ(alarms[0].acknowledgedBy.user.view(), "");
}

// Both an id that was never issued and an id that has already been acknowledged are refused. A
// refused call leaves the first acknowledger in place.
TEST_F(AlarmListTest, AnUnknownOrAcknowledgedIdIsRefused) {
    feed(peakStatus(), 100);
    const std::uint64_t id = onlyId();
    EXPECT_FALSE(engine.acknowledge(id + 1, actor("a", "b")));
    EXPECT_TRUE(engine.acknowledge(id, actor("a", "b")));
    EXPECT_FALSE(engine.acknowledge(id, actor("c", "d")));
    EXPECT_EQ(list().front().acknowledgedBy.user.view(), "a");
}

// acknowledgeAll returns how many alarms it took. The cleared-unacknowledged peak ends and leaves
// the list, while the still-active silence alarm stays as acknowledged. A repeat call finds
// nothing left and returns 0.
TEST_F(AlarmListTest, AcknowledgeAllTakesEveryUnacknowledgedAlarm) {
    StatusRecord silentTwo = healthyStatus(1, "Two");
    silentTwo.momentary = -70.0f;
    // Service Two stays silent through both feeds, so by the end of the second feed its silence
    // alarm is raised.
    feedAll({peakStatus(0, "One"), silentTwo}, 10100);
    feedAll({healthyStatus(0, "One"), silentTwo}, 6000); // One's peak cleared, Two silent
    EXPECT_THAT(listLines(),
                ElementsAre("peak warning cleared-unacknowledged One", "silence alarm raised Two"));
    EXPECT_EQ(engine.acknowledgeAll(actor("night", "web 10.0.0.7")), 2);
    EXPECT_THAT(listLines(), ElementsAre("silence alarm acknowledged Two"));
    EXPECT_EQ(engine.acknowledgeAll(actor("night", "web 10.0.0.7")), 0);
    // The host string is stored whole, spaces included.
    EXPECT_EQ(list().front().acknowledgedBy.host.view(), "web 10.0.0.7");
}

// Two peaks in the first feed and One only in the second, so Two is listed first even though
// service One has the lower index.
TEST_F(AlarmListTest, TheListIsInTheOrderTheAlarmsFirstRose) {
    StatusRecord two = healthyStatus(1, "Two");
    feedAll({healthyStatus(0, "One"), peakStatus(1, "Two")}, 1000);
    feedAll({peakStatus(0, "One"), two}, 100);
    EXPECT_THAT(listLines(), ElementsAre("peak warning raised Two", "peak warning raised One"));
}

// Steady healthy input leaves the change count where it was. Both a raise and an acknowledgement
// move it forward, so a reader can compare counts to tell whether the list changed.
TEST_F(AlarmListTest, TheChangeCountMovesOnlyWithTheList) {
    feed(healthyStatus(), 2000);
    const std::uint64_t quiet = engine.changeCount();
    feed(healthyStatus(), 2000);
    EXPECT_EQ(engine.changeCount(), quiet);
    feed(peakStatus(), 100);
    const std::uint64_t raised = engine.changeCount();
    EXPECT_GT(raised, quiet);
    engine.acknowledgeAll(actor("a", "b"));
    EXPECT_GT(engine.changeCount(), raised);
}

TEST_F(AlarmListTest, LongNamesAreCutAtACharacterBoundary) {
    // 99 ASCII bytes, then a two-byte character that would end at byte 101.
    std::string name(99, 'n');
    name += "\xC3\xA9";
    StatusRecord s = peakStatus();
    // s.name points into the local string, which lives to the end of the test and so past the feed
    // that reads it.
    s.name = name.c_str();
    s.nameLength = name.size();
    feed(s, 2000);
    // The name is cut to 99 bytes, so the whole multi-byte character is dropped rather than split.
    EXPECT_EQ(list().front().serviceName.view(), std::string(99, 'n'));
    // The cut name is still the same service on every later status.
    EXPECT_EQ(recorder.lines.size(), 1u);
}

// ---- Programme results ----

struct ProgrammeCase {
    // One row of the parameterised table: the case name, the result's in-range flag, its two fault
    // values, and whether a programme warning is expected.
    const char* name;
    bool inRange;
    float momentaryFault;
    float shortTermFault;
    bool raises;
};

// Lets gtest print a case by its name in failure messages.
std::ostream& operator<<(std::ostream& os, const ProgrammeCase& c) {
    return os << c.name;
}

class ProgrammeFaultTest : public EngineFixture,
                           public ::testing::WithParamInterface<ProgrammeCase> {};

// The 100 ms healthy feed makes service 0 known as One before the result arrives. Going by the
// table, a result raises when it is out of range or has a non-zero fault value of either sign.
TEST_P(ProgrammeFaultTest, AFaultyResultRaisesAProgrammeWarning) {
    const ProgrammeCase& c = GetParam();
    feed(healthyStatus(), 100);
    ProgrammeResult result{0,         "Evening News",   -23.4f,          -0.4f,
                           c.inRange, c.momentaryFault, c.shortTermFault};
    engine.evaluate(result);
    if (c.raises) {
        EXPECT_THAT(listLines(), ElementsAre("programme warning raised One"));
        EXPECT_EQ(list().front().detail.view(), "Evening News");
    } else {
        EXPECT_THAT(listLines(), IsEmpty());
    }
}

// ShortTermFault uses -0.5, so a negative fault value raises just as a positive one does.
const ProgrammeCase kProgrammeCases[] = {
    {"InRangeWithoutFaults", true, 0.0f, 0.0f, false},
    {"OutsideTolerance", false, 0.0f, 0.0f, true},
    {"MomentaryFault", true, 1.2f, 0.0f, true},
    {"ShortTermFault", true, 0.0f, -0.5f, true},
    {"Both", false, 2.0f, 3.0f, true},
};

// Uses each case name as the test's name suffix, so every name must be a valid identifier with no
// spaces.
INSTANTIATE_TEST_SUITE_P(Results, ProgrammeFaultTest, ::testing::ValuesIn(kProgrammeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The faulty News result raises a programme warning. A later good result and 120 s of healthy
// status do not clear it. Acknowledging it at 100 + 120000 records the acknowledgement and the
// clear at that same moment.
TEST_F(AlarmListTest, AProgrammeAlarmIsLatchedUntilAcknowledged) {
    feed(healthyStatus(), 100);
    engine.evaluate(ProgrammeResult{0, "News", -25.0f, -2.0f, false, 0.0f, 0.0f});
    engine.evaluate(ProgrammeResult{0, "Weather", -23.0f, 0.0f, true, 0.0f, 0.0f});
    feed(healthyStatus(), 120000);
    EXPECT_THAT(listLines(), ElementsAre("programme warning raised One"));

    engine.acknowledge(onlyId(), actor("ops", "desk"));
    EXPECT_THAT(listLines(), IsEmpty());
    EXPECT_THAT(recorder.lines,
                ElementsAre("raised programme warning raised One @100",
                            "acknowledged programme warning acknowledged One @120100",
                            "cleared programme warning cleared One @120100"));
}

// A second faulty result while the first is still latched adds to the same alarm. The count rises
// to 2, the detail and value take the newer result (Sport, deviation 3.0), and the recorder holds
// two lines in all.
TEST_F(AlarmListTest, AFurtherFaultAddsToTheLatchedAlarm) {
    feed(healthyStatus(), 100);
    engine.evaluate(ProgrammeResult{0, "News", -25.0f, -2.0f, false, 0.0f, 0.0f});
    engine.evaluate(ProgrammeResult{0, "Sport", -20.0f, 3.0f, false, 0.0f, 0.0f});
    const auto alarms = list();
    ASSERT_EQ(alarms.size(), 1u);
    EXPECT_EQ(alarms[0].raiseCount, 2u);
    EXPECT_EQ(alarms[0].detail.view(), "Sport");
    EXPECT_EQ(alarms[0].value, 3.0f);
    EXPECT_EQ(recorder.lines.size(), 2u);
}

// A programme alarm stays under the name it was raised with. When service 0 is renamed Two, a
// fault raises a second alarm alongside the first instead of replacing it.
TEST_F(AlarmListTest, AProgrammeAlarmOutlivesTheServiceAndANewName) {
    feed(healthyStatus(0, "One"), 100);
    engine.evaluate(ProgrammeResult{0, "News", -25.0f, -2.0f, false, 0.0f, 0.0f});
    feed(healthyStatus(0, "Two"), 100);
    engine.evaluate(ProgrammeResult{0, "Quiz", -25.0f, -2.0f, false, 0.0f, 0.0f});
    EXPECT_THAT(listLines(),
                ElementsAre("programme warning raised One", "programme warning raised Two"));
}

// The fields of one datagram, and the result expected from them or nullopt when none should be
// produced.
struct FieldsCase {
    std::vector<std::string_view> fields;
    std::optional<ProgrammeResult> expected;
};

// Fields four to eight are integrated loudness, deviation, in-range flag ("1" is true), momentary
// fault and short-term fault. Going by the third case, text that does not parse gives 0 or false.
// A three-field recording start gives no result. The index argument 3 passes straight through.
TEST(ProgrammeResultFields, TakenFromTheEightFieldsOfAResult) {
    const FieldsCase cases[] = {
        {{"2026-12-14 10:30:00", "EV1", "News", "-23.4", "-0.4", "1", "0", "0"},
         ProgrammeResult{3, "News", -23.4f, -0.4f, true, 0.0f, 0.0f}},
        {{"d", "EV2", "Film", "-19.5", "3.5", "0", "1.5", "-2.5"},
         ProgrammeResult{3, "Film", -19.5f, 3.5f, false, 1.5f, -2.5f}},
        {{"d", "EV3", "Bad", "x", "", "yes", "0", "0"},
         ProgrammeResult{3, "Bad", 0.0f, 0.0f, false, 0.0f, 0.0f}},
        {{"2026-12-14 10:30:00", "EV4", "Started"}, std::nullopt},
    };
    for (const FieldsCase& c : cases) {
        const auto result = programmeResultFromFields(3, c.fields);
        // The second field tells in the failure message which case failed; every case has at least
        // two fields.
        ASSERT_EQ(result.has_value(), c.expected.has_value()) << c.fields[1];
        if (!result)
            continue;
        EXPECT_EQ(result->serviceIndex, 3);
        EXPECT_EQ(result->programmeName, c.expected->programmeName);
        EXPECT_EQ(result->integrated, c.expected->integrated);
        EXPECT_EQ(result->deviation, c.expected->deviation);
        EXPECT_EQ(result->inRange, c.expected->inRange);
        EXPECT_EQ(result->momentaryFault, c.expected->momentaryFault);
        EXPECT_EQ(result->shortTermFault, c.expected->shortTermFault);
    }
}

// Each rule name maps to its rule and back. Lookup is case-sensitive, so "Loudness" is not found,
// and an unknown level name gives nullopt.
TEST(AlarmNames, AreTheFixedWords) {
    const std::pair<AlarmRule, const char*> rules[] = {
        {AlarmRule::Loudness, "loudness"},   {AlarmRule::Silence, "silence"},
        {AlarmRule::Peak, "peak"},           {AlarmRule::NotRunning, "not-running"},
        {AlarmRule::Stale, "stale"},         {AlarmRule::NoData, "no-data"},
        {AlarmRule::Programme, "programme"},
    };
    for (auto [rule, name] : rules) {
        EXPECT_EQ(ruleName(rule), name);
        EXPECT_EQ(ruleFromName(name), rule);
    }
    EXPECT_EQ(ruleFromName("Loudness"), std::nullopt);
    EXPECT_EQ(levelName(AlarmLevel::Warning), "warning");
    EXPECT_EQ(levelName(AlarmLevel::Alarm), "alarm");
    EXPECT_EQ(levelFromName("alarm"), AlarmLevel::Alarm);
    EXPECT_EQ(levelFromName("critical"), std::nullopt);
    EXPECT_EQ(stateName(AlarmState::Raised), "raised");
    EXPECT_EQ(stateName(AlarmState::Acknowledged), "acknowledged");
    EXPECT_EQ(stateName(AlarmState::ClearedUnacknowledged), "cleared-unacknowledged");
    EXPECT_EQ(stateName(AlarmState::Cleared), "cleared");
}

} // namespace
