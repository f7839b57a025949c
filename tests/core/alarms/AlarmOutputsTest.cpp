// Where alarm changes go: the loudness log's queue (with wall-clock times),
// the operational log's lines, and the queue both use in front of their
// worker thread.
#include "core/alarms/AlarmLogRecorder.h"
#include "core/alarms/AlarmOplog.h"
#include "core/loudnesslog/LogStorage.h"
#include "core/loudnesslog/LogWriter.h"
#include "tests/core/alarms/AlarmTestSupport.h"
#include "tests/core/reception/RecordedLog.h"
#include "tests/support/TempDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

using namespace alarmtest;
using ::testing::ElementsAre;

namespace {

// Wall-clock origin in milliseconds; the expected times below are offsets from it.
constexpr std::int64_t kWall = 1'797'206'400'000; // 2026-12-14T00:00:00Z

// Builds an alarm with id 7 and the given fields; every other field keeps its default.
Alarm makeAlarm(AlarmRule rule, AlarmLevel level, int index, const char* name, float value) {
    Alarm a;
    a.id = 7;
    a.rule = rule;
    a.level = level;
    a.serviceIndex = index;
    a.serviceName.assign(name);
    a.value = value;
    return a;
}

// The alarm is taken by value, so the caller's copy is untouched. Only an acknowledged event gets
// an acknowledger, and every event is dated kWall.
AlarmEvent eventOf(AlarmChange change, Alarm alarm, const char* detail = "") {
    alarm.detail.assign(detail);
    if (change == AlarmChange::Acknowledged)
        alarm.acknowledgedBy = actor("anna", "wall-2");
    return AlarmEvent{change, alarm, kWall};
}

// The engine's clock and a wall clock that stands a fixed distance apart:
// an event at engine time T is at kWall + (T - kStart) on the wall.
class RecorderTest : public EngineFixture {
  protected:
    // Registers the recorder as an engine observer so each raise, acknowledgement and clear is
    // queued.
    RecorderTest() { engine.addObserver(logRecorder); }

    // Empties the queue and returns its items as alarm records. std::get throws if any item is
    // another kind, such as the status samples pushed in a later test.
    std::vector<loudnesslog::AlarmRecord> queued() {
        std::vector<loudnesslog::LogItem> items;
        queue.takeAll(items);
        std::vector<loudnesslog::AlarmRecord> out;
        for (auto& item : items)
            out.push_back(std::get<loudnesslog::AlarmRecord>(item));
        return out;
    }

    // Capacity 64, the number of samples a later test pushes to fill it.
    loudnesslog::LogQueue queue{64};
    // The first function is the wall clock and the second the engine's steady time; both are read
    // from the fixture's now, so a change at engine time T is dated 250 ms later than in the class
    // comment's formula.
    AlarmLogRecorder logRecorder{
        queue,
        AlarmWallClock([this] { return kWall + (now - kStart) + 250; }, [this] { return now; })};
};

} // namespace

// One service too loud and one silent, as the engine raises them; the loud
// one acknowledged, then both back to normal. Times are the engine's changes
// on the wall clock (the fixture's wall clock runs 250 ms ahead of it).
TEST_F(RecorderTest, QueuesEveryChangeWithWallTimeAndWhoAcknowledged) {
    // The noted sender shows up as each record's source, with port 0.
    logRecorder.noteSource(0xC0A80107);
    StatusRecord loud = healthyStatus(2, "Radio 1");
    loud.serviceLoudness = -10.0f;
    StatusRecord silent = healthyStatus(5, "Talk");
    silent.momentary = -70.0f;
    // Loudness at -10 raises both a warning and an alarm, and together with the silence alarm that
    // makes three. By the expected lines they rise at 10 s, giving 10000 + 250 = 10250 on the
    // wall.
    feedAll({loud, silent}, 10'100);
    std::vector<Alarm> alarms = list();
    ASSERT_EQ(alarms.size(), 3u); // loudness warning and alarm, silence
    // The test does not assume which loudness entry comes first; it picks the alarm-level one by
    // its level.
    const Alarm loudAlarm = alarms[0].level == AlarmLevel::Alarm ? alarms[0] : alarms[1];
    ASSERT_TRUE(engine.acknowledge(loudAlarm.id, actor("anna", "wall-2")));
    // 20 s of healthy status for both services is enough to clear all three alarms.
    feedAll({healthyStatus(2, "Radio 1"), healthyStatus(5, "Talk")}, 20'000);

    std::vector<std::string> lines;
    for (const loudnesslog::AlarmRecord& r : queued()) {
        // Each line reads: wall offset, service, name, rule, level, state, then user@host, which
        // is empty apart from the acknowledgement.
        lines.push_back(std::to_string(r.receivedMs - kWall) + " " + std::to_string(r.service) +
                        " " + r.serviceName + " " + r.rule + " " + r.level + " " + r.state + " " +
                        r.byUser + "@" + r.byHost);
        EXPECT_EQ(r.source, (loudnesslog::Source{0xC0A80107, 0}));
        EXPECT_TRUE(r.logger.empty()); // the writer gives its own
    }
    // Raised at 10 s, acknowledged at 10.1 s, cleared after the clear delay.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "10250 2 Radio 1 loudness warning raised @");
    EXPECT_EQ(lines[1], "10250 2 Radio 1 loudness alarm raised @");
    EXPECT_EQ(lines[2], "10250 5 Talk silence alarm raised @");
    EXPECT_EQ(lines[3], "10350 2 Radio 1 loudness alarm acknowledged anna@wall-2");
    // Clear times depend on the clear delay, so only the clears' state is checked.
    for (std::size_t k = 4; k < lines.size(); ++k)
        EXPECT_NE(lines[k].find(" cleared @"), std::string::npos) << lines[k];
}

// After 6000 ms with no datagram, no-data is raised as a system alarm: no service number, an empty
// name, and a default source because noteSource was never called.
TEST_F(RecorderTest, TheSystemAlarmHasNoServiceAndAFullQueueNeverWaits) {
    silence(6'000);
    std::vector<loudnesslog::AlarmRecord> records = queued();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].rule, "no-data");
    EXPECT_EQ(records[0].service, loudnesslog::AlarmRecord::kSystem);
    EXPECT_EQ(records[0].serviceName, "");
    EXPECT_EQ(records[0].source, loudnesslog::Source{}); // no datagram yet

    // 64 status samples fill the queue. The alarm pushed after them is counted as dropped instead
    // of waiting for room, and takeDropped reports that single loss.
    for (int k = 0; k < 64; ++k)
        queue.push(loudnesslog::StatusSample{});
    const Alarm a = makeAlarm(AlarmRule::Peak, AlarmLevel::Warning, 0, "One", -0.5f);
    logRecorder.alarmRaised(a);
    EXPECT_EQ(queue.takeDropped(), 1u);
}

// From the engine to the database: what the writer stores is what
// `quelvox-log alarms` reads.
TEST_F(RecorderTest, TheWriterStoresTheChangesAsItsViewers) {
    // Writes one pass of the queue into a SQLite file in a temporary directory, then reads the
    // alarm rows back through the reader API.
    TempDirectory dir;
    const std::string path = dir.path() + "loudness.sqlite";
    loudnesslog::WriterOptions options;
    options.logger = "wall-1/99";
    loudnesslog::LogWriter writer(
        queue, [&](std::string& e) { return loudnesslog::openSqlite(path, e); }, options, {});
    StatusRecord loud = healthyStatus(0, "Radio 1");
    loud.serviceLoudness = -10.0f;
    feed(loud, 10'100);
    writer.runOnePass(kWall + 20'000, true);
    std::string error;
    auto reader = loudnesslog::openLogForReading(path, path, error);
    ASSERT_NE(reader, nullptr) << error;
    std::vector<loudnesslog::AlarmRow> rows;
    ASSERT_EQ(reader->alarms(kWall, kWall + 20'000, std::nullopt, rows),
              loudnesslog::SqlStatus::Ok);
    // Two rows, the loudness warning and alarm raises. The second is the alarm-level one, dated
    // 10000 + 250 on the wall.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].timeMs, kWall + 10'250);
    // The logger comes from the writer's options, since the recorder leaves the field empty.
    EXPECT_EQ(rows[1].logger, "wall-1/99");
    EXPECT_EQ(rows[1].service, std::optional<int>(0));
    EXPECT_EQ(rows[1].rule, "loudness");
    EXPECT_EQ(rows[1].level, "alarm");
    EXPECT_EQ(rows[1].state, "raised");
    EXPECT_EQ(rows[1].value, std::optional<double>(-10.0));
    // The episode column holds the engine's alarm id, which ties every row of one alarm together.
    EXPECT_EQ(rows[1].episode, static_cast<std::int64_t>(list().back().id));
}

// The wall time is the wall clock's reading minus the event's age on the steady clock. A raise at
// 49000 with steady now at 50000 is 1000 ms old, giving kWall - 1000. Each change uses its own
// timestamp: lastRaisedAt, acknowledgedAt or clearedAt.
TEST(AlarmWallClock, AChangeIsDatedOnTheWallClockByItsAgeOnTheSteadyOne) {
    std::int64_t steady = 50'000;
    const AlarmWallClock clock([] { return kWall; }, [&] { return steady; });
    Alarm a;
    a.lastRaisedAt = 49'000;
    a.acknowledgedAt = 49'500;
    a.clearedAt = 50'000;
    EXPECT_EQ(clock.eventOf(AlarmChange::Raised, a).wallMs, kWall - 1000);
    EXPECT_EQ(clock.eventOf(AlarmChange::Acknowledged, a).wallMs, kWall - 500);
    EXPECT_EQ(clock.eventOf(AlarmChange::Cleared, a).wallMs, kWall);
}

// An event and the log line it must produce.
struct LineCase {
    AlarmEvent event;
    const char* line;
};

// Services print counted from one and names print quoted. The unit follows the rule: LUFS for
// loudness and silence, dB for peak, both to one decimal (-0.44 gives -0.4). Stale and no-data
// print whole seconds (3.2 gives 3) and not-running prints no value. Programme prints signed LU
// plus the quoted detail, and the system alarm has no service part.
TEST(AlarmOplog, OneLinePerChangeWithServicesCountedFromOne) {
    const Alarm loud = makeAlarm(AlarmRule::Loudness, AlarmLevel::Alarm, 2, "Radio 1", -10.0f);
    const LineCase cases[] = {
        {eventOf(AlarmChange::Raised, loud),
         "alarm raised: service 3 \"Radio 1\": loudness (alarm) -10.0 LUFS"},
        {eventOf(AlarmChange::Acknowledged, loud),
         "alarm acknowledged by anna@wall-2: service 3 \"Radio 1\": loudness (alarm) -10.0 LUFS"},
        {eventOf(AlarmChange::Cleared, loud),
         "alarm cleared: service 3 \"Radio 1\": loudness (alarm) -10.0 LUFS"},
        {eventOf(AlarmChange::Raised,
                 makeAlarm(AlarmRule::Silence, AlarmLevel::Alarm, 0, "Talk", -70.0f)),
         "alarm raised: service 1 \"Talk\": silence (alarm) -70.0 LUFS"},
        {eventOf(AlarmChange::Raised,
                 makeAlarm(AlarmRule::Peak, AlarmLevel::Warning, 31, "TV", -0.44f)),
         "alarm raised: service 32 \"TV\": peak (warning) -0.4 dB"},
        {eventOf(AlarmChange::Raised,
                 makeAlarm(AlarmRule::NotRunning, AlarmLevel::Warning, 4, "Five", 0.0f)),
         "alarm raised: service 5 \"Five\": not-running (warning)"},
        {eventOf(AlarmChange::Raised,
                 makeAlarm(AlarmRule::Stale, AlarmLevel::Alarm, 4, "Five", 3.2f)),
         "alarm raised: service 5 \"Five\": stale (alarm) 3 s"},
        {eventOf(AlarmChange::Cleared,
                 makeAlarm(AlarmRule::NoData, AlarmLevel::Alarm, Alarm::kSystem, "", 5.0f)),
         "alarm cleared: no-data (alarm) 5 s"},
        {eventOf(AlarmChange::Raised,
                 makeAlarm(AlarmRule::Programme, AlarmLevel::Warning, 1, "Two", 2.5f), "Late news"),
         "alarm raised: service 2 \"Two\": programme (warning) +2.5 LU \"Late news\""},
    };
    for (const LineCase& c : cases)
        EXPECT_EQ(AlarmOplog::lineOf(c.event), c.line);
}

// Through the observer's own thread into the program's log, in order, an
// alarm-level raise as a warning.
TEST(AlarmOplog, WritesOnItsOwnThreadInTheOrderOfTheChanges) {
    // Captures the program's log lines while it is alive.
    testlog::RecordedLog log;
    {
        // A wall clock stuck at kWall and steady time 0.
        AlarmOplog oplog(AlarmWallClock([] { return kWall; }, [] { return 0; }));
        Alarm a = makeAlarm(AlarmRule::Silence, AlarmLevel::Alarm, 0, "Talk", -70.0f);
        oplog.alarmRaised(a);
        a.acknowledgedBy = actor("anna", "wall-2");
        oplog.alarmAcknowledged(a);
        oplog.alarmCleared(a);
        oplog.drain();
    }
    // Going by the expected lines, the alarm-level raise is logged at warning level while the
    // acknowledgement and the clear are logged at info, in the order the changes were given.
    EXPECT_THAT(log.lines(),
                ElementsAre("warning alarms: alarm raised: service 1 \"Talk\": silence (alarm) "
                            "-70.0 LUFS",
                            "info alarms: alarm acknowledged by anna@wall-2: service 1 \"Talk\": "
                            "silence (alarm) -70.0 LUFS",
                            "info alarms: alarm cleared: service 1 \"Talk\": silence (alarm) "
                            "-70.0 LUFS"));
}
