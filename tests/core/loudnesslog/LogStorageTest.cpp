// The log's database for real: schema and migration, idempotent writes from
// several viewers, queries, retention, and the writer's batching and faults.
// Built twice: against SQLite, and against a real PostgreSQL server.
#include "core/loudnesslog/LogStorage.h"
#include "core/loudnesslog/LogExport.h"
#include "core/loudnesslog/LogObserver.h"
#include "core/loudnesslog/LogSpool.h"
#include "core/loudnesslog/LogTime.h"
#include "core/loudnesslog/LogWriter.h"
#include "core/reception/DatagramDecoder.h"
#include "tests/core/loudnesslog/TestDatabase.h"
#include "tests/support/DatagramBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#ifdef QUELVOX_LOG_TEST_POSTGRES
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include <signal.h>
#endif

using namespace loudnesslog;

namespace {

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kT0 = 1'797'206'400; // 2026-12-14T00:00:00Z, in seconds
const Source kSenderA{0xC0A80105, 1234};
const Source kSenderB{0xC0A80106, 1234};

SecondRow second(Source source, int service, std::int64_t t, std::int16_t momentary) {
    SecondRow r;
    r.source = source;
    r.service = service;
    r.second = t;
    r.running = true;
    r.momentaryMax = momentary;
    r.momentaryMin = static_cast<std::int16_t>(momentary - 20);
    r.integrated = -231;
    r.loudnessRange = 45;
    r.target = -230;
    r.channelMax = std::string{'\xF4', '\xEC'}; // -6 and -20 half dB
    return r;
}

ProgrammeRecord programme(Source source, int service, std::int64_t ms, std::string name,
                          bool finished = true) {
    ProgrammeRecord p;
    p.receivedMs = ms;
    p.source = source;
    p.service = static_cast<std::uint8_t>(service);
    p.finished = finished;
    p.serviceName = "Service " + std::to_string(service);
    p.date = "2026-12-14 10:00:00";
    p.eventId = "EV-" + name;
    p.name = std::move(name);
    if (finished) {
        p.integrated = " -23.4";
        p.deviation = "-0.4xyz"; // longest number prefix
        p.inRange = "1";
        p.maxMomentaryFault = "0";
        p.maxShortTermFault = "";
    }
    return p;
}

std::int64_t countRows(SqlConnection& c, const std::string& table) {
    std::int64_t n = -1;
    // The table name is one of the test's own constants.
    c.execute("SELECT COUNT(*) FROM " + table, {}, [&](const SqlRow& row) { n = row.integer(0); });
    return n;
}

class LogStorageTest : public ::testing::Test {
  protected:
    testdb::TestDatabase db;
    std::unique_ptr<LogStorage> storage;

    void SetUp() override {
        storage = std::make_unique<LogStorage>(db.open(), "viewer-1");
        std::string error;
        ASSERT_EQ(storage->prepare(error), LogStorage::OpenResult::Ok) << error;
    }
    std::int64_t sourceIdOf(const std::string& address) {
        for (const SourceInfo& s : storage->sources())
            if (s.address == address)
                return s.id;
        return -1;
    }
    std::vector<SecondRow> secondsOf(Source source, int service, std::int64_t from,
                                     std::int64_t to) {
        std::vector<SecondRow> rows;
        EXPECT_EQ(storage->seconds(sourceIdOf(sourceText(source)), service, from, to,
                                   [&](const SecondRow& r) { rows.push_back(r); }),
                  SqlStatus::Ok);
        return rows;
    }
    std::vector<MinuteRow> minutesOf(Source source, int service, std::int64_t from,
                                     std::int64_t to) {
        std::vector<MinuteRow> rows;
        EXPECT_EQ(storage->minutes(sourceIdOf(sourceText(source)), service, from, to,
                                   [&](const MinuteRow& r) { rows.push_back(r); }),
                  SqlStatus::Ok);
        return rows;
    }
};

} // namespace

TEST_F(LogStorageTest, ASecondViewerOpensTheSameSchemaAndANewerOneIsRefusedUntouched) {
    EXPECT_EQ(storage->storedSchemaVersion(), kSchemaVersion);
    LogStorage second(db.open());
    std::string error;
    EXPECT_EQ(second.prepare(error), LogStorage::OpenResult::Ok) << error;
    EXPECT_EQ(second.storedSchemaVersion(), kSchemaVersion);

    auto raw = db.open();
    ASSERT_EQ(raw->execute("INSERT INTO log_schema (version) VALUES (99)"), SqlStatus::Ok);
    LogStorage third(db.open());
    EXPECT_EQ(third.prepare(error), LogStorage::OpenResult::NewerSchema);
    EXPECT_NE(error.find("99"), std::string::npos) << error;
    EXPECT_EQ(third.storedSchemaVersion(), 99);
    EXPECT_EQ(countRows(*raw, "seconds"), 0); // still there, still readable
}

TEST_F(LogStorageTest, SecondsComeBackAsWrittenWithAbsentValuesAbsent) {
    LogBatch batch;
    batch.seconds.push_back(second(kSenderA, 4, kT0, -200));
    SecondRow empty = second(kSenderA, 4, kT0 + 1, -200);
    empty.momentaryMax.reset();
    empty.momentaryMin.reset();
    empty.integrated.reset();
    empty.loudnessRange.reset();
    empty.running = false;
    empty.channelMax.clear();
    batch.seconds.push_back(empty);
    ASSERT_EQ(storage->write(batch), SqlStatus::Ok) << storage->lastError();

    const auto rows = secondsOf(kSenderA, 4, kT0, kT0 + 10);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].second, kT0);
    EXPECT_EQ(rows[0].momentaryMax, std::optional<std::int16_t>(-200));
    EXPECT_EQ(rows[0].momentaryMin, std::optional<std::int16_t>(-220));
    EXPECT_EQ(rows[0].integrated, std::optional<std::int16_t>(-231));
    EXPECT_EQ(rows[0].loudnessRange, std::optional<std::int16_t>(45));
    EXPECT_EQ(rows[0].channelMax, std::string({'\xF4', '\xEC'}));
    EXPECT_TRUE(rows[0].running);
    EXPECT_FALSE(rows[1].running);
    EXPECT_FALSE(rows[1].momentaryMax);
    EXPECT_FALSE(rows[1].integrated);
    EXPECT_TRUE(rows[1].channelMax.empty());
    EXPECT_TRUE(secondsOf(kSenderA, 5, kT0, kT0 + 10).empty());
}

TEST_F(LogStorageTest, TheSameRecordsFromTwoViewersAreStoredOnce) {
    LogBatch batch;
    batch.seconds.push_back(second(kSenderA, 0, kT0, -200));
    batch.programmes.push_back(programme(kSenderA, 0, kT0 * 1000, "News"));
    batch.programmes.push_back(programme(kSenderA, 0, kT0 * 1000, "News", false));
    batch.links.push_back(LinkRecord{kT0 * 1000 + 10, kSenderA, EventKind::ServiceCount, 8});
    ASSERT_EQ(storage->write(batch), SqlStatus::Ok) << storage->lastError();

    // The other viewer received the same datagrams a little later.
    LogStorage otherViewer(db.open(), "viewer-2");
    std::string error;
    ASSERT_EQ(otherViewer.prepare(error), LogStorage::OpenResult::Ok);
    LogBatch again = batch;
    again.programmes[0].receivedMs += 30;
    again.links[0].receivedMs += 30;
    again.seconds[0].momentaryMax = -100; // first writer wins
    ASSERT_EQ(otherViewer.write(again), SqlStatus::Ok) << otherViewer.lastError();

    // The same programme from another sender is another record.
    LogBatch other;
    other.programmes.push_back(programme(kSenderB, 0, kT0 * 1000, "News"));
    ASSERT_EQ(storage->write(other), SqlStatus::Ok);

    auto raw = db.open();
    EXPECT_EQ(countRows(*raw, "seconds"), 1);
    EXPECT_EQ(countRows(*raw, "programmes"), 3);
    EXPECT_EQ(countRows(*raw, "events"), 1);
    EXPECT_EQ(countRows(*raw, "sources"), 2);
    EXPECT_EQ(secondsOf(kSenderA, 0, kT0, kT0 + 1).at(0).momentaryMax,
              std::optional<std::int16_t>(-200));
}

TEST_F(LogStorageTest, ProgrammeFieldsFollowTheReportRulesAndOutsideTextStaysData) {
    LogBatch batch;
    ProgrammeRecord hostile = programme(kSenderA, 1, kT0 * 1000 + 5, "x'); DROP TABLE seconds; --");
    hostile.eventId = "\"; DELETE FROM sources; --";
    batch.programmes.push_back(hostile);
    batch.programmes.push_back(programme(kSenderA, 1, kT0 * 1000 + 1, "Start", false));
    ASSERT_EQ(storage->write(batch), SqlStatus::Ok) << storage->lastError();

    std::vector<ProgrammeRow> rows;
    ASSERT_EQ(storage->programmes(std::nullopt, 1, kT0 * 1000, kT0 * 1000 + 10, rows),
              SqlStatus::Ok);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(rows[0].finished); // ordered by receive time
    EXPECT_FALSE(rows[0].integrated);
    EXPECT_FALSE(rows[0].inRange);
    EXPECT_EQ(rows[1].name, hostile.name);
    EXPECT_EQ(rows[1].eventId, hostile.eventId);
    EXPECT_EQ(rows[1].sourceAddress, "192.168.1.5:1234");
    EXPECT_EQ(rows[1].serviceName, "Service 1");
    EXPECT_DOUBLE_EQ(*rows[1].integrated, -23.4);
    EXPECT_DOUBLE_EQ(*rows[1].deviation, -0.4);
    EXPECT_EQ(rows[1].inRange, std::optional<bool>(true));
    EXPECT_FALSE(rows[1].maxShortTermFault); // no number: no value
    auto raw = db.open();
    EXPECT_EQ(countRows(*raw, "seconds"), 0); // the table is still there
    EXPECT_EQ(countRows(*raw, "sources"), 1);
}

TEST_F(LogStorageTest, ProgrammeQueryHonoursPeriodAndSender) {
    LogBatch batch;
    batch.programmes.push_back(programme(kSenderA, 0, (kT0 - 1) * 1000, "Before"));
    batch.programmes.push_back(programme(kSenderA, 0, kT0 * 1000, "First"));
    batch.programmes.push_back(programme(kSenderB, 0, kT0 * 1000 + 1, "Other sender"));
    batch.programmes.push_back(programme(kSenderA, 1, kT0 * 1000 + 2, "Other service"));
    batch.programmes.push_back(programme(kSenderA, 0, (kT0 + kDay) * 1000, "At the end"));
    ASSERT_EQ(storage->write(batch), SqlStatus::Ok);
    struct Case {
        std::optional<std::int64_t> source;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {std::nullopt, {"First", "Other sender"}},
        {sourceIdOf("192.168.1.5:1234"), {"First"}},
        {sourceIdOf("192.168.1.6:1234"), {"Other sender"}},
    };
    for (const Case& c : cases) {
        std::vector<ProgrammeRow> rows;
        ASSERT_EQ(storage->programmes(c.source, 0, kT0 * 1000, (kT0 + kDay) * 1000, rows),
                  SqlStatus::Ok);
        std::vector<std::string> names;
        for (const ProgrammeRow& r : rows)
            names.push_back(r.name);
        EXPECT_EQ(names, c.names);
    }
}

TEST_F(LogStorageTest, PruningMakesMinutesOfOldSecondsAndForgetsWhatIsTooOld) {
    const std::int64_t now = kT0 + 30 * kDay;
    const Retention retention{7, 20};
    LogBatch batch;
    // A minute of seconds 8 days back, half a minute 6 days back (kept as
    // seconds), one second 25 days back (too old even as a minute).
    const std::int64_t old = (now - 8 * kDay) / 60 * 60;
    for (int s = 0; s < 60; ++s)
        batch.seconds.push_back(second(kSenderA, 2, old + s, static_cast<std::int16_t>(-300 + s)));
    const std::int64_t recent = (now - 6 * kDay) / 60 * 60;
    for (int s = 0; s < 30; ++s)
        batch.seconds.push_back(second(kSenderA, 2, recent + s, -200));
    batch.seconds.push_back(second(kSenderA, 2, now - 25 * kDay, -200));
    batch.programmes.push_back(programme(kSenderA, 2, (now - 21 * kDay) * 1000, "Gone"));
    batch.programmes.push_back(programme(kSenderA, 2, (now - 19 * kDay) * 1000, "Kept"));
    batch.links.push_back(LinkRecord{(now - 21 * kDay) * 1000, {}, EventKind::Silence, 0});
    ASSERT_EQ(storage->write(batch), SqlStatus::Ok);

    // What minutes export gives before pruning, made from the seconds.
    const auto before = minutesOf(kSenderA, 2, old, old + 60);

    PruneCounts counts;
    ASSERT_EQ(storage->prune(now * 1000, retention, &counts), SqlStatus::Ok)
        << storage->lastError();
    EXPECT_EQ(counts.secondsRemoved, 61);
    EXPECT_EQ(counts.minutesMade, 2);
    EXPECT_EQ(counts.minutesRemoved, 1); // the 25-day-old one, made and then forgotten
    EXPECT_EQ(counts.programmesRemoved, 1);
    EXPECT_EQ(counts.eventsRemoved, 1);

    EXPECT_TRUE(secondsOf(kSenderA, 2, old, old + 60).empty());
    EXPECT_EQ(secondsOf(kSenderA, 2, recent, recent + 60).size(), 30u);
    const auto after = minutesOf(kSenderA, 2, old, old + 60);
    ASSERT_EQ(after.size(), 1u);
    ASSERT_EQ(before.size(), 1u);
    // Minimum of minima, maximum of maxima, mean of the seconds' midpoints,
    // the last second's integrated value; worked out by hand.
    EXPECT_EQ(after[0].momentaryMin, std::optional<std::int16_t>(-320));
    EXPECT_EQ(after[0].momentaryMax, std::optional<std::int16_t>(-241));
    // Midpoints -310 to -251: mean -280.5, rounded away from zero.
    EXPECT_EQ(after[0].momentaryMean, std::optional<std::int16_t>(-281));
    EXPECT_EQ(after[0].integrated, std::optional<std::int16_t>(-231));
    EXPECT_EQ(after[0].minute, old);
    EXPECT_EQ(before[0].momentaryMin, after[0].momentaryMin);
    EXPECT_EQ(before[0].momentaryMax, after[0].momentaryMax);
    EXPECT_EQ(before[0].momentaryMean, after[0].momentaryMean);

    std::vector<ProgrammeRow> rows;
    ASSERT_EQ(storage->programmes(std::nullopt, 2, 0, now * 1000, rows), SqlStatus::Ok);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, "Kept");

    // Pruning again changes nothing.
    ASSERT_EQ(storage->prune(now * 1000, retention, &counts), SqlStatus::Ok);
    EXPECT_EQ(counts.secondsRemoved + counts.minutesMade + counts.programmesRemoved, 0);
}

TEST_F(LogStorageTest, CheckReportsASoundDatabase) {
    std::vector<std::string> lines;
    EXPECT_TRUE(storage->check(lines));
    ASSERT_FALSE(lines.empty());
    bool sawVersion = false;
    for (const std::string& line : lines)
        sawVersion = sawVersion || line == "schema version: " + std::to_string(kSchemaVersion);
    EXPECT_TRUE(sawVersion);
}

TEST_F(LogStorageTest, LoudnessCsvHasAHeaderAndOneRecordPerSecond) {
    LogBatch batch;
    batch.seconds.push_back(second(kSenderA, 3, kT0, -200));
    batch.seconds.push_back(second(kSenderA, 3, kT0 + 1, -215));
    ASSERT_EQ(storage->write(batch), SqlStatus::Ok);
    std::ostringstream out;
    std::string error;
    ASSERT_TRUE(writeLoudnessCsv(*storage, ExportQuery{std::nullopt, 3, kT0, kT0 + 60},
                                 Resolution::Seconds, out, error))
        << error;
    // The service as the wall counts it: index 3 is service 4.
    const std::string expected =
        "source,service,time_utc,running,momentary_max_lufs,momentary_min_lufs,integrated_lufs,"
        "loudness_range_lu,target_lufs,channel_1_max_db,channel_2_max_db,channel_3_max_db,"
        "channel_4_max_db,channel_5_max_db,channel_6_max_db,channel_7_max_db,channel_8_max_db\r\n"
        "192.168.1.5:1234,4,2026-12-14T00:00:00Z,1,-20.0,-22.0,-23.1,4.5,-23.0,-6.0,-10.0,,,,,,\r\n"
        "192.168.1.5:1234,4,2026-12-14T00:00:01Z,1,-21.5,-23.5,-23.1,4.5,-23.0,-6.0,-10.0,,,,,,"
        "\r\n";
    EXPECT_EQ(out.str(), expected);
}

// Texts as senders send them: bytes that are no UTF-8 (read as Latin-1, as
// the wall shows them), a NUL, fields at the 1 KB limit, and three of them
// together in one programme key. Each goes in a batch with neighbours of
// every kind, and every record of the batch is stored.
struct BadText {
    const char* name;
    std::string date, eventId, name_;
    std::string expectedName; // as stored and read back
};

TEST_F(LogStorageTest, BadTextsAreStoredAsUtf8AndNeverSinkTheirBatch) {
    const std::string kilobyte(1024, 'k');
    const BadText cases[] = {
        {"latin1", "2026-12-14", "E1", "Caf\xE9 \xFC", "Caf\xC3\xA9 \xC3\xBC"},
        {"nul", "2026-12-14", "E2", std::string("A\0B", 3),
         "A\xEF\xBF\xBD"
         "B"},
        {"cut utf8", "2026-12-14", "E3", "\xC3", "\xC3\x83"},
        {"one long field", "2026-12-14", "E4", kilobyte, kilobyte},
        {"long key", std::string(1000, 'd'), std::string(1000, 'e'), std::string(1000, 'n'),
         std::string(1000, 'n')},
        {"long latin1 key", std::string(1000, '\xE4'), std::string(1000, '\xF6'),
         std::string(1000, '\xFC'),
         [] {
             std::string u;
             for (int k = 0; k < 1000; ++k)
                 u += "\xC3\xBC";
             return u;
         }()},
    };
    int service = 0;
    for (const BadText& c : cases) {
        SCOPED_TRACE(c.name);
        LogBatch batch;
        batch.names.push_back(
            ServiceName{kT0 * 1000, kSenderA, static_cast<std::uint8_t>(service), c.name_});
        batch.seconds.push_back(second(kSenderA, service, kT0, -200));
        ProgrammeRecord bad = programme(kSenderA, service, kT0 * 1000 + 1, c.name_);
        bad.date = c.date;
        bad.eventId = c.eventId;
        bad.serviceName = c.name_;
        batch.programmes.push_back(bad);
        batch.programmes.push_back(programme(kSenderA, service, kT0 * 1000 + 2, "Neighbour"));
        batch.links.push_back(LinkRecord{kT0 * 1000 + 3, {}, EventKind::Silence, 0});
        WriteReport report;
        ASSERT_EQ(storage->write(batch, &report), SqlStatus::Ok) << storage->lastError();
        EXPECT_EQ(report.refused, 0u) << report.firstReason;
        // Written again (another viewer): still one of each.
        ASSERT_EQ(storage->write(batch), SqlStatus::Ok) << storage->lastError();

        std::vector<ProgrammeRow> rows;
        ASSERT_EQ(storage->programmes(std::nullopt, service, 0, (kT0 + 1) * 1000, rows),
                  SqlStatus::Ok);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].name, c.expectedName);
        EXPECT_EQ(rows[0].serviceName, c.expectedName);
        EXPECT_EQ(rows[1].name, "Neighbour");
        EXPECT_EQ(secondsOf(kSenderA, service, kT0, kT0 + 1).size(), 1u);
        std::vector<ServiceInfo> services;
        ASSERT_EQ(storage->services(services), SqlStatus::Ok);
        ASSERT_EQ(services.size(), static_cast<std::size_t>(service + 1));
        EXPECT_EQ(services.back().name, c.expectedName);
        ++service;
    }
}

// A record the database refuses (here by a rule the test adds) is left out
// alone: the batch is written again record by record, the rest is stored.
TEST_F(LogStorageTest, ARefusedRecordIsLeftOutAndItsNeighboursKept) {
    auto raw = db.open();
    const std::string rule =
        db.isPostgres()
            ? "ALTER TABLE programmes ADD CONSTRAINT no_refuse CHECK (name <> 'refuse me')"
            : "CREATE TRIGGER no_refuse BEFORE INSERT ON programmes WHEN NEW.name = 'refuse me' "
              "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END";
    ASSERT_EQ(raw->execute(rule), SqlStatus::Ok) << raw->lastError();
    LogBatch batch;
    batch.programmes.push_back(programme(kSenderB, 0, kT0 * 1000, "Before"));
    batch.programmes.push_back(programme(kSenderB, 0, kT0 * 1000 + 1, "refuse me"));
    batch.programmes.push_back(programme(kSenderA, 0, kT0 * 1000 + 2, "After"));
    for (int k = 0; k < 3; ++k)
        batch.seconds.push_back(second(kSenderB, k, kT0, -200));
    WriteReport report;
    ASSERT_EQ(storage->write(batch, &report), SqlStatus::Ok) << storage->lastError();
    EXPECT_EQ(report.refused, 1u);
    EXPECT_FALSE(report.firstReason.empty());
    std::vector<ProgrammeRow> rows;
    ASSERT_EQ(storage->programmes(std::nullopt, 0, 0, (kT0 + 1) * 1000, rows), SqlStatus::Ok);
    std::vector<std::string> names;
    for (const ProgrammeRow& r : rows)
        names.push_back(r.name + "@" + r.sourceAddress);
    EXPECT_EQ(names,
              (std::vector<std::string>{"Before@192.168.1.6:1234", "After@192.168.1.5:1234"}));
    EXPECT_EQ(countRows(*raw, "seconds"), 3);
    EXPECT_EQ(countRows(*raw, "sources"), 2);
}

TEST_F(LogStorageTest, TheProgrammeToleranceIsKeptWhenItWasSent) {
    LogBatch batch;
    ProgrammeRecord with = programme(kSenderA, 5, kT0 * 1000, "With");
    with.toleranceLu = 2.5;
    batch.programmes.push_back(with);
    batch.programmes.push_back(programme(kSenderA, 5, kT0 * 1000 + 1, "Without"));
    ASSERT_EQ(storage->write(batch), SqlStatus::Ok) << storage->lastError();
    std::vector<ProgrammeRow> rows;
    ASSERT_EQ(storage->programmes(std::nullopt, 5, 0, (kT0 + 1) * 1000, rows), SqlStatus::Ok);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].toleranceLu, std::optional<double>(2.5));
    EXPECT_EQ(rows[1].toleranceLu, std::nullopt);
}

// Link events are each viewer's own: two viewers sharing the database keep
// one row each, with their names, even in the same millisecond.
TEST_F(LogStorageTest, LinkEventsOfTwoViewersStayApart) {
    LogBatch batch;
    batch.links.push_back(LinkRecord{kT0 * 1000 + 7, {}, EventKind::SocketOpened, 0});
    ASSERT_EQ(storage->write(batch), SqlStatus::Ok);
    LogStorage other(db.open(), "viewer-2");
    std::string error;
    ASSERT_EQ(other.prepare(error), LogStorage::OpenResult::Ok) << error;
    ASSERT_EQ(other.write(batch), SqlStatus::Ok);
    std::vector<EventRow> events;
    ASSERT_EQ(storage->events(0, (kT0 + 1) * 1000, events), SqlStatus::Ok);
    std::vector<std::string> loggers;
    for (const EventRow& e : events)
        loggers.push_back(e.logger);
    std::sort(loggers.begin(), loggers.end());
    EXPECT_EQ(loggers, (std::vector<std::string>{"viewer-1", "viewer-2"}));

    // An event that names its viewer (held over a stop, stored by the next
    // one) keeps that name.
    LogBatch held;
    held.links.push_back(LinkRecord{kT0 * 1000 + 9, {}, EventKind::SocketClosed, 0, "viewer-0"});
    ASSERT_EQ(other.write(held), SqlStatus::Ok);
    events.clear();
    ASSERT_EQ(storage->events(0, (kT0 + 1) * 1000, events), SqlStatus::Ok);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events.back().logger, "viewer-0");
}

// Pruning in steps of ten minutes of seconds: a limited call stops with
// work left, the next ones finish it, and the result is the same minutes.
TEST_F(LogStorageTest, PruningWorksInShortStepsAndCanBeContinued) {
    const std::int64_t now = kT0 + 30 * kDay;
    const std::int64_t old = (now - 8 * kDay) / 60 * 60;
    LogBatch batch;
    for (int s = 0; s < 25 * 60; s += 30) // 25 minutes, two seconds a minute
        batch.seconds.push_back(second(kSenderA, 1, old + s, -200));
    ASSERT_EQ(storage->write(batch), SqlStatus::Ok);
    PruneCounts counts;
    ASSERT_EQ(storage->prune(now * 1000, Retention{7, 20}, &counts, 1), SqlStatus::Ok);
    EXPECT_TRUE(counts.unfinished);
    EXPECT_EQ(counts.secondsRemoved, 20); // the first ten minutes
    EXPECT_EQ(counts.minutesMade, 10);
    ASSERT_EQ(storage->prune(now * 1000, Retention{7, 20}, &counts, 1), SqlStatus::Ok);
    EXPECT_TRUE(counts.unfinished);
    ASSERT_EQ(storage->prune(now * 1000, Retention{7, 20}, &counts, 1), SqlStatus::Ok);
    EXPECT_FALSE(counts.unfinished);
    EXPECT_EQ(counts.secondsRemoved, 10); // the last five minutes
    EXPECT_TRUE(secondsOf(kSenderA, 1, old, old + 3600).empty());
    EXPECT_EQ(minutesOf(kSenderA, 1, old, old + 3600).size(), 25u);
}

// The readers' opening on this database: nothing is created or changed,
// and a database without a log is no log.
TEST_F(LogStorageTest, AReaderReadsWithoutChangingAndRefusesWhatIsNoLog) {
    LogBatch batch;
    batch.programmes.push_back(programme(kSenderA, 0, kT0 * 1000, "News"));
    ASSERT_EQ(storage->write(batch), SqlStatus::Ok);
    std::string error;
    auto reader = openLogForReading(db.connection(), db.path(), error);
    ASSERT_NE(reader, nullptr) << error;
    std::vector<ProgrammeRow> rows;
    ASSERT_EQ(reader->programmes(std::nullopt, 0, 0, (kT0 + 1) * 1000, rows), SqlStatus::Ok);
    EXPECT_EQ(rows.size(), 1u);
    // A reader cannot write, whatever it is asked.
    EXPECT_NE(reader->write(batch), SqlStatus::Ok);

    auto raw = db.open();
    ASSERT_EQ(raw->execute("DROP TABLE log_schema"), SqlStatus::Ok);
    EXPECT_EQ(openLogForReading(db.connection(), db.path(), error), nullptr);
    EXPECT_NE(error.find("not a loudness log"), std::string::npos) << error;
    EXPECT_EQ(countRows(*raw, "log_schema"), -1); // not made again
}

// ---- The writer on this database ----

namespace {

struct WriterRig {
    LogQueue queue{256};
    std::vector<std::string> messages;
    std::function<std::unique_ptr<SqlConnection>(std::string&)> opener;
    std::unique_ptr<LogWriter> writer;

    explicit WriterRig(std::function<std::unique_ptr<SqlConnection>(std::string&)> open)
        : opener(std::move(open)) {
        writer = std::make_unique<LogWriter>(
            queue, [this](std::string& e) { return opener(e); }, WriterOptions{},
            [this](LogLevel, const std::string& text) { messages.push_back(text); });
    }
    void status(std::int64_t ms, int service, float momentary) {
        StatusSample s;
        s.receivedMs = ms;
        s.source = kSenderA;
        s.service = static_cast<std::uint8_t>(service);
        s.momentary = momentary;
        s.channelCount = 2;
        queue.push(s);
    }
};

} // namespace

TEST_F(LogStorageTest, WriterStoresClosedSecondsAndTheRestAtStop) {
    WriterRig rig([this](std::string& e) { return db.open(e); });
    const std::int64_t t = kT0 * 1000;
    for (int k = 0; k < 25; ++k) // 2.5 s of one service at 10 per second
        rig.status(t + k * 100, 0, -20.0f - k);
    rig.queue.push(programme(kSenderA, 0, t + 50, "News"));
    rig.writer->runOnePass(t + 2600);
    EXPECT_EQ(rig.writer->state(), WriterState::Running);
    EXPECT_EQ(secondsOf(kSenderA, 0, kT0, kT0 + 10).size(), 2u); // the third is still open
    rig.writer->runOnePass(t + 2700, true);
    const auto rows = secondsOf(kSenderA, 0, kT0, kT0 + 10);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].momentaryMax, std::optional<std::int16_t>(-300));
    EXPECT_EQ(rows[1].momentaryMin, std::optional<std::int16_t>(-390));
    std::vector<ProgrammeRow> programmes;
    ASSERT_EQ(storage->programmes(std::nullopt, 0, 0, t + 10000, programmes), SqlStatus::Ok);
    EXPECT_EQ(programmes.size(), 1u);
    EXPECT_TRUE(rig.messages.empty());
}

// The figures of a result datagram from the network, through the real
// decoder, the observer and the writer: only a figure that can be true is
// stored (its leading number, within the wall's bounds: loudness -100 to
// +30 LUFS, deviation and faults within 100 LU); any other text is no
// value, and the record with its other fields is always stored. (An empty
// field is no field to the decoder: a blank one stands for an empty text.)
struct FigureCase {
    int field; // 3 integrated, 4 deviation, 6 momentary fault, 7 short-term fault
    const char* text;
    std::optional<double> stored;
};

const FigureCase kFigureCases[] = {
    {3, "-23.4", -23.4},  {3, "-100", -100.0}, {3, "30", 30.0},   {3, "-24.0 LUFS", -24.0},
    {3, "1e39", {}},      {3, "abc", {}},      {3, "nan", {}},    {3, "inf", {}},
    {3, "-inf", {}},      {3, "-1e5", {}},     {3, " ", {}},      {3, "30.1", {}},
    {3, "-100.5", {}},    {3, "-", {}},        {3, ".", {}},      {3, " -23.0", -23.0},
    {4, "-0.4xyz", -0.4}, {4, "100", 100.0},   {4, "-100.1", {}}, {4, "NaN", {}},
    {4, "1e39", {}},      {4, " ", {}},        {6, "2.1", 2.1},   {6, "abc", {}},
    {6, "1e5", {}},       {7, " ", {}},        {7, "inf", {}},    {7, "0", 0.0},
    {3, "0x10", {}},      {3, "-0X1A", {}},    {7, "0x0", {}},
};

TEST_F(LogStorageTest, ResultFiguresFromTheNetworkAreStoredOnlyWhenPlausible) {
    WriterRig rig([this](std::string& e) { return db.open(e); });
    SlotTable slots;
    std::atomic<std::int32_t> count{32};
    PresentationFlags flags;
    std::int64_t clock = kT0 * 1000;
    LogObserver observer(rig.queue, [&] { return clock; });
    DatagramDecoder decoder(slots, count, flags);
    decoder.setObserver(observer);
    const DatagramSource from{0x7F000001, 4321};
    int number = 0;
    for (const FigureCase& c : kFigureCases) {
        // Each its own event, so that the unique key keeps every one.
        std::vector<std::string> fields{"2026-12-14 10:00:00",
                                        "EV" + std::to_string(++number),
                                        "News",
                                        "-23.0",
                                        "-0.5",
                                        "1",
                                        "0",
                                        "0"};
        fields[c.field] = c.text;
        std::string text;
        for (const std::string& f : fields)
            text += (text.empty() ? "" : "#") + f;
        const testbytes::Bytes bytes = testbytes::reportText(3, 5, text);
        clock += 10; // one record each, in this order
        decoder.decode(bytes.data(), bytes.size(), from);
    }
    rig.writer->runOnePass(clock + 2000, true);
    std::vector<ProgrammeRow> rows;
    ASSERT_EQ(storage->programmes(std::nullopt, 5, 0, clock + 1, rows), SqlStatus::Ok)
        << storage->lastError();
    ASSERT_EQ(rows.size(), std::size(kFigureCases)) << "a record was refused whole";
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const FigureCase& c = kFigureCases[k];
        SCOPED_TRACE(std::string("field ") + std::to_string(c.field) + " \"" + c.text + "\"");
        const std::optional<double> figures[] = {rows[k].integrated, rows[k].deviation,
                                                 rows[k].maxMomentaryFault,
                                                 rows[k].maxShortTermFault};
        const std::optional<double> others[] = {-23.0, -0.5, 0.0, 0.0};
        const int fieldOf[] = {3, 4, 6, 7};
        for (int f = 0; f < 4; ++f) {
            const std::optional<double> expected = fieldOf[f] == c.field ? c.stored : others[f];
            ASSERT_EQ(figures[f].has_value(), expected.has_value()) << "field " << fieldOf[f];
            if (expected)
                EXPECT_NEAR(*figures[f], *expected, 1e-9) << "field " << fieldOf[f];
        }
        EXPECT_EQ(rows[k].inRange, std::optional<bool>(true));
        EXPECT_EQ(rows[k].name, "News");
    }
}

TEST_F(LogStorageTest, WriterTurnsOffOnceForANewerSchema) {
    auto raw = db.open();
    ASSERT_EQ(raw->execute("INSERT INTO log_schema (version) VALUES (7)"), SqlStatus::Ok);
    WriterRig rig([this](std::string& e) { return db.open(e); });
    for (int k = 0; k < 3; ++k) {
        rig.status(kT0 * 1000 + k * 1000, 0, -20.0f);
        rig.writer->runOnePass(kT0 * 1000 + k * 1000 + 1500);
    }
    EXPECT_EQ(rig.writer->state(), WriterState::Off);
    ASSERT_EQ(rig.messages.size(), 1u);
    EXPECT_NE(rig.messages[0].find("newer"), std::string::npos) << rig.messages[0];
    EXPECT_EQ(countRows(*raw, "seconds"), 0);
    EXPECT_EQ(rig.writer->held(), 0u);
}

#ifdef QUELVOX_LOG_TEST_POSTGRES
// The server stops under the writer and comes back: records are held and
// stored once it is back; what is older than the hold time is dropped and
// counted; each condition is told once.
TEST_F(LogStorageTest, WriterHoldsRecordsWhileTheServerIsDownAndStoresThemAfterwards) {
    WriterRig rig([this](std::string& e) { return db.open(e); });
    const std::int64_t t = kT0 * 1000;
    rig.status(t, 0, -20.0f);
    rig.writer->runOnePass(t + 1200);
    ASSERT_EQ(rig.writer->state(), WriterState::Running);

    ASSERT_TRUE(testdb::serverControl("stop"));
    rig.status(t + 1000, 0, -21.0f);           // will be dropped: older than 10 minutes
    rig.status(t + 10 * 60 * 1000, 0, -22.0f); // will be kept
    rig.writer->runOnePass(t + 2200);
    EXPECT_EQ(rig.writer->state(), WriterState::Unavailable);
    rig.writer->runOnePass(t + 8000); // retried: still down, nothing new told
    rig.writer->runOnePass(t + 11 * 60 * 1000 + 200);
    EXPECT_EQ(rig.writer->outageDropped(), 1u);
    ASSERT_TRUE(testdb::serverControl("start"));
    rig.writer->runOnePass(t + 11 * 60 * 1000 + 5300);
    EXPECT_EQ(rig.writer->state(), WriterState::Running);
    EXPECT_EQ(rig.writer->held(), 0u);

    ASSERT_TRUE(storage->connection().reconnect()); // the test's own connection was cut too
    auto rows = secondsOf(kSenderA, 0, kT0, kT0 + 3600);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].second, kT0);
    EXPECT_EQ(rows[1].second, kT0 + 600);
    int unavailable = 0, again = 0;
    for (const std::string& m : rig.messages) {
        unavailable += m.find("cannot be reached") != std::string::npos;
        again += m.find("writing again") != std::string::npos;
    }
    EXPECT_EQ(unavailable, 1);
    EXPECT_EQ(again, 1);
}
// A role that may only read (SELECT) reads the shared log: the readers
// neither create nor migrate anything.
namespace {

// The connection text of a new role (`name`, letters) with `rights` on the
// test's schema's tables as they are now.
std::string roleWith(const testdb::TestDatabase& db, const std::string& name,
                     const std::string& rights) {
    auto raw = db.open();
    std::string schema;
    raw->execute("SELECT current_schema()", {}, [&](const SqlRow& r) { schema = r.text(0); });
    const std::string role = name + "_" + schema; // digits and letters made by the test
    for (const std::string& statement :
         {"CREATE ROLE " + role + " LOGIN", "GRANT USAGE ON SCHEMA " + schema + " TO " + role,
          "GRANT " + rights + " ON ALL TABLES IN SCHEMA " + schema + " TO " + role})
        EXPECT_EQ(raw->execute(statement), SqlStatus::Ok) << raw->lastError();
    std::string connection = db.connection();
    const std::string user = "user=" + testdb::env("QUELVOX_TEST_PGUSER");
    connection.replace(connection.find(user), user.size(), "user=" + role);
    return connection;
}

// A role that may only read (SELECT) the log.
std::string selectOnlyRole(const testdb::TestDatabase& db) {
    return roleWith(db, "reader", "SELECT");
}

} // namespace

TEST_F(LogStorageTest, ARoleThatMayOnlySelectReadsTheLog) {
    LogBatch batch;
    batch.programmes.push_back(programme(kSenderA, 0, kT0 * 1000, "News"));
    ASSERT_EQ(storage->write(batch), SqlStatus::Ok);
    const std::string connection = selectOnlyRole(db);
    std::string error;
    auto reader = openLogForReading(connection, "", error);
    ASSERT_NE(reader, nullptr) << error;
    std::vector<ProgrammeRow> rows;
    ASSERT_EQ(reader->programmes(std::nullopt, 0, 0, (kT0 + 1) * 1000, rows), SqlStatus::Ok)
        << reader->lastError();
    EXPECT_EQ(rows.size(), 1u);
    std::vector<std::string> lines;
    EXPECT_TRUE(reader->check(lines));
}

// A writer whose role may only read the log (its tables made by another):
// it creates nothing (the log is up to date), finds the fault at its first
// write, or at the hourly prune when it starts with nothing to store, tells
// the user once and plainly where and why and where the held records are, in
// one line ending with the server's own words for the operational log, goes
// off, tries nothing else and keeps what it held.
class WriterWithASelectOnlyRole : public LogStorageTest,
                                  public ::testing::WithParamInterface<bool> {};

TEST_P(WriterWithASelectOnlyRole, TellsOncePlainlyAndCreatesNothing) {
    const bool startsIdle = GetParam();
    const std::string connection = selectOnlyRole(db);
    const std::int64_t versions = countRows(*db.open(), "log_schema");
    {
        std::string error;
        LogStorage probe(openPostgres(connection, true, error));
        EXPECT_EQ(probe.prepare(error), LogStorage::OpenResult::Ok) << error;
    }
    std::filesystem::create_directories(db.folder() + "Logs");
    WriterOptions options;
    options.spoolPath = db.folder() + "Logs/loudness-held.spool";
    LogQueue queue(256);
    std::vector<std::string> errors, others;
    LogWriter writer(
        queue, [&](std::string& e) { return openPostgres(connection, false, e); }, options,
        [&](LogLevel level, const std::string& text) {
            (level == LogLevel::Error ? errors : others).push_back(text);
        });
    const std::int64_t t = kT0 * 1000;
    if (startsIdle)
        writer.runOnePass(t - 5000);
    for (int k = 0; k < 5; ++k) {
        StatusSample s;
        s.receivedMs = t + k * 1000;
        s.source = kSenderA;
        s.service = 3;
        s.momentary = -23.0f;
        queue.push(s);
        writer.runOnePass(t + k * 1000 + 1500);
    }
    EXPECT_EQ(writer.state(), WriterState::Off);
    ASSERT_EQ(errors.size(), 1u) << errors.back();
    const std::string held = startsIdle ? ""
                                        : "; 1 held record is kept in " + options.spoolPath +
                                              " and stored once the log can be written";
    const std::string told = "Loudness log: the loudness log " + redactedConnection(connection) +
                             " cannot be written: the database role may not write to it; the "
                             "wall goes on without logging" +
                             held + "; the database refused the write: ";
    EXPECT_EQ(errors[0].substr(0, told.size()), told) << errors[0];
    EXPECT_NE(errors[0].find("permission denied", told.size()), std::string::npos)
        << "the server's own words end the line: " << errors[0];
    EXPECT_EQ(others, std::vector<std::string>{}) << "one line for one cause";
    LogBatch kept;
    std::string error;
    ASSERT_TRUE(readSpool(options.spoolPath, kept, error)) << error;
    EXPECT_EQ(kept.seconds.size(), startsIdle ? 0u : 1u);
    EXPECT_EQ(countRows(*db.open(), "log_schema"), versions) << "the schema was touched";
}

INSTANTIATE_TEST_SUITE_P(FoundAt, WriterWithASelectOnlyRole, ::testing::Values(false, true),
                         [](const auto& info) {
                             return std::string(info.param ? "ThePrune" : "TheFirstWrite");
                         });

// A role that may store (SELECT, INSERT, UPDATE) but not delete: the log is
// written and not pruned, and the user is told that once, in one line,
// without an error: nothing is lost.
TEST_F(LogStorageTest, ARoleThatMayNotDeleteLogsUnpruned) {
    const std::string connection = roleWith(db, "keeper", "SELECT, INSERT, UPDATE");
    WriterOptions options;
    options.spoolPath = db.folder() + "Logs/loudness-held.spool";
    LogQueue queue(256);
    std::vector<std::string> errors, others;
    LogWriter writer(
        queue, [&](std::string& e) { return openPostgres(connection, false, e); }, options,
        [&](LogLevel level, const std::string& text) {
            (level == LogLevel::Error ? errors : others).push_back(text);
        });
    const std::int64_t t = kT0 * 1000;
    for (int k = 0; k < 3; ++k) {
        StatusSample s;
        s.receivedMs = t + k * 1000;
        s.source = kSenderA;
        s.service = 3;
        s.momentary = -23.0f;
        queue.push(s);
        writer.runOnePass(t + k * 1000 + 1500);
    }
    writer.runOnePass(t + 2 * 3600 * 1000); // the hourly prune, refused again
    writer.stop();
    EXPECT_EQ(writer.state(), WriterState::Running);
    EXPECT_EQ(errors, std::vector<std::string>{});
    ASSERT_EQ(others.size(), 1u) << others.back();
    EXPECT_TRUE(others[0].starts_with("Loudness log: old records are not pruned: the database "
                                      "role may not delete from the log "))
        << others[0];
    EXPECT_NE(others[0].find("permission denied"), std::string::npos) << others[0];
    EXPECT_EQ(countRows(*db.open(), "seconds"), 3) << "the seconds were not stored";

    // The storage says which right is missing; a role that may only read is
    // refused all writing.
    for (const auto& [role, onlyDelete] :
         {std::pair{connection, true}, std::pair{selectOnlyRole(db), false}}) {
        std::string error;
        LogStorage limited(openPostgres(role, false, error));
        PruneCounts counts;
        EXPECT_EQ(limited.prune(t, Retention{}, &counts), SqlStatus::Refused);
        EXPECT_EQ(counts.deleteRefused, onlyDelete) << role;
        EXPECT_NE(limited.lastError().find("permission denied"), std::string::npos)
            << limited.lastError();
    }
}

namespace {

// The test server's processes: the postmaster and its children.
std::vector<pid_t> serverProcesses() {
    std::vector<pid_t> pids;
    const std::string pidFile = testdb::env("QUELVOX_TEST_PGHOST") + "/data/postmaster.pid";
    const std::string text = readBytes(pidFile);
    const pid_t postmaster = static_cast<pid_t>(std::atol(text.c_str()));
    if (postmaster <= 0)
        return pids;
    pids.push_back(postmaster);
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string stat = readBytes(entry.path().string() + "/stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string state;
        long parent = 0;
        fields >> state >> parent;
        if (parent == postmaster)
            pids.push_back(static_cast<pid_t>(std::atol(name.c_str())));
    }
    return pids;
}

void signalAll(const std::vector<pid_t>& pids, int signal) {
    for (pid_t pid : pids)
        ::kill(pid, signal);
}

} // namespace

namespace {

// The server processes serving other connections than the asking one: the
// writer's backend.
std::vector<pid_t> otherBackends(SqlConnection& asking) {
    std::vector<pid_t> pids;
    asking.execute("SELECT pid FROM pg_stat_activity WHERE backend_type = 'client backend' AND "
                   "pid <> pg_backend_pid()",
                   {},
                   [&](const SqlRow& row) { pids.push_back(static_cast<pid_t>(row.integer(0))); });
    return pids;
}

struct HaltCase {
    const char* name;
    bool wholeServer;         // else only the writer's backend
    bool duringAWrite;        // a pass is writing into the halted server when stop is asked
    bool beforeStart = false; // the writer's first connection waits for the server
};

void PrintTo(const HaltCase& c, std::ostream* out) {
    *out << c.name;
}

class WriterStopOnAHaltedServer : public LogStorageTest,
                                  public ::testing::WithParamInterface<HaltCase> {};

} // namespace

// The server stops answering (its processes halted with SIGSTOP, which
// looks to the writer as a connection gone silent) and the writer is
// stopped: stop() returns while the server is still halted, and what was
// held is kept in the spool file. The time stop() took is reported (the
// goal is at most 2 s); a watchdog resumes the server after a minute so a
// failing test ends instead of hanging.
TEST_P(WriterStopOnAHaltedServer, ReturnsAndKeepsWhatWasHeld) {
    const HaltCase& c = GetParam();
    WriterOptions options;
    options.spoolPath = db.folder() + "Logs/loudness-held.spool";
    LogQueue queue(4096);
    std::mutex messagesMutex;
    std::vector<std::string> messages;
    // The program's own opener: an unreachable server gives a connection to
    // retry, and a stop cuts off a connection being made.
    const std::atomic<bool>* cutOff = nullptr;
    LogWriter writer(
        queue,
        [&](std::string& e) { return openLogConnection(db.connection(), "", false, e, cutOff); },
        options,
        [&](LogLevel, const std::string& text) {
            std::lock_guard lock(messagesMutex);
            messages.push_back(text);
        });
    cutOff = writer.cutOffFlag();
    auto push = [&](int count) {
        for (int k = 0; k < count; ++k) {
            StatusSample s;
            s.receivedMs = nowMs() - 3000 + k;
            s.source = kSenderA;
            s.service = static_cast<std::uint8_t>(k % 32);
            s.momentary = -23.0f;
            queue.push(s);
        }
    };
    push(32);
    if (!c.beforeStart) {
        writer.start();
        for (int k = 0; k < 300 && writer.rowsStored() == 0; ++k) // up to 30 s
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_GT(writer.rowsStored(), 0u);
    }
    const std::vector<pid_t> halted =
        c.wholeServer ? serverProcesses() : otherBackends(storage->connection());
    ASSERT_GE(halted.size(), c.wholeServer ? 2u : 1u);
    signalAll(halted, SIGSTOP);
    if (c.beforeStart)
        writer.start();
    std::atomic<bool> resumed{false};
    std::promise<void> stopped;
    std::thread watchdog([&, done = stopped.get_future()] {
        done.wait_for(std::chrono::seconds(60));
        resumed = true;
        signalAll(halted, SIGCONT);
    });
    push(64);
    if (c.duringAWrite) // a pass starts its write into the halted server meanwhile
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const auto asked = std::chrono::steady_clock::now();
    writer.stop();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - asked);
    const bool returnedWhileHalted = !resumed;
    stopped.set_value();
    watchdog.join();
    RecordProperty("stop_ms", static_cast<int>(took.count()));
    std::printf("stop() with %s took %lld ms\n", c.name, static_cast<long long>(took.count()));
    EXPECT_TRUE(returnedWhileHalted) << "stop() waited for the server";
    EXPECT_EQ(writer.lostAtStop(), 0u);
    LogBatch held;
    std::string error;
    ASSERT_TRUE(readSpool(options.spoolPath, held, error)) << error;
    std::string told;
    for (const std::string& m : messages)
        told += m + "\n";
    EXPECT_GE(held.seconds.size(), 32u) << told;
}

INSTANTIATE_TEST_SUITE_P(Cases, WriterStopOnAHaltedServer,
                         ::testing::Values(HaltCase{"WholeServerDuringAWrite", true, true},
                                           HaltCase{"WholeServerWhileIdle", true, false},
                                           HaltCase{"WritersBackendDuringAWrite", false, true},
                                           HaltCase{"WritersBackendWhileIdle", false, false},
                                           HaltCase{"WholeServerWhileConnecting", true, true,
                                                    true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A real outage across a restart: held records go to the spool file at
// stop and are stored by the next writer once the server is back.
TEST_F(LogStorageTest, RecordsHeldThroughAnOutageAreStoredAfterARestart) {
    WriterOptions options;
    options.spoolPath = db.folder() + "Logs/loudness-held.spool";
    LogQueue queue(256);
    std::vector<std::string> messages;
    auto makeWriter = [&] {
        return std::make_unique<LogWriter>(
            queue, [this](std::string& e) { return db.open(e); }, options,
            [&](LogLevel, const std::string& text) { messages.push_back(text); });
    };
    const std::int64_t t = kT0 * 1000;
    auto writer = makeWriter();
    writer->runOnePass(t);
    ASSERT_TRUE(testdb::serverControl("stop"));
    StatusSample s;
    s.receivedMs = t + 100;
    s.source = kSenderA;
    s.service = 7;
    s.momentary = -21.0f;
    queue.push(s);
    ProgrammeRecord p = programme(kSenderA, 7, t + 200, "During the outage");
    p.toleranceLu = 3.0;
    queue.push(p);
    writer->runOnePass(t + 1500);
    EXPECT_EQ(writer->state(), WriterState::Unavailable);
    writer->runOnePass(t + 2000, true);
    writer.reset();
    ASSERT_TRUE(std::filesystem::exists(options.spoolPath));
    ASSERT_TRUE(testdb::serverControl("start"));

    writer = makeWriter();
    writer->runOnePass(t + 60000);
    EXPECT_EQ(writer->state(), WriterState::Running);
    EXPECT_FALSE(std::filesystem::exists(options.spoolPath));
    ASSERT_TRUE(storage->connection().reconnect());
    EXPECT_EQ(secondsOf(kSenderA, 7, kT0, kT0 + 10).size(), 1u);
    std::vector<ProgrammeRow> rows;
    ASSERT_EQ(storage->programmes(std::nullopt, 7, 0, t + 1000, rows), SqlStatus::Ok);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].toleranceLu, std::optional<double>(3.0));
}
#endif
