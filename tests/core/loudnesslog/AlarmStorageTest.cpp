// The alarms in the log's database: every rule, level and change stored and
// read back, the period and service filters, a log made before the alarms
// (read as it is, migrated by the writer), retention. Built twice: against
// SQLite, and against a real PostgreSQL server.
#include "core/loudnesslog/LogStorage.h"
#include "tests/core/loudnesslog/TestDatabase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace loudnesslog;

namespace {

constexpr std::int64_t kT0 = 1'797'206'400'000; // 2026-12-14T00:00:00Z, in ms
const Source kMeter{0xC0A80107, 0};             // 192.168.1.7

const char* const kRules[] = {"loudness", "silence", "peak",     "not-running",
                              "stale",    "no-data", "programme"};
const char* const kLevels[] = {"warning", "alarm"};
const char* const kStates[] = {"raised", "acknowledged", "cleared"};

AlarmRecord alarm(std::int64_t ms, int service, const char* rule, const char* level,
                  const char* state, std::int64_t episode) {
    AlarmRecord a;
    a.receivedMs = ms;
    a.source = kMeter;
    a.service = service;
    a.serviceName = service < 0 ? "" : "Radio " + std::to_string(service + 1);
    a.rule = rule;
    a.level = level;
    a.state = state;
    if (std::string_view(state) == "acknowledged") {
        a.byUser = "anna";
        a.byHost = "wall-2";
    }
    a.value = -10.5f;
    a.episode = episode;
    return a;
}

class AlarmStorage : public ::testing::Test {
  protected:
    testdb::TestDatabase db;
    std::unique_ptr<LogStorage> storage;

    void SetUp() override {
        storage = std::make_unique<LogStorage>(db.open(), "wall-1");
        std::string error;
        ASSERT_EQ(storage->prepare(error), LogStorage::OpenResult::Ok) << error;
    }
    std::vector<AlarmRow> read(std::int64_t from, std::int64_t to,
                               std::optional<int> service = std::nullopt) {
        std::vector<AlarmRow> rows;
        EXPECT_EQ(storage->alarms(from, to, service, rows), SqlStatus::Ok) << storage->lastError();
        return rows;
    }
};

} // namespace

// Every combination a viewer can store, each its own row, back as written.
TEST_F(AlarmStorage, EveryRuleLevelAndChangeComesBackAsWritten) {
    LogBatch batch;
    std::int64_t t = kT0;
    for (const char* rule : kRules)
        for (const char* level : kLevels)
            for (const char* state : kStates) {
                const int service = std::string_view(rule) == "no-data" ? -1 : 2;
                batch.alarms.push_back(alarm(t, service, rule, level, state, t - kT0 + 1));
                t += 10;
            }
    ASSERT_EQ(storage->write(batch), SqlStatus::Ok) << storage->lastError();
    const std::vector<AlarmRow> rows = read(kT0, t);
    ASSERT_EQ(rows.size(), batch.alarms.size());
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const AlarmRecord& in = batch.alarms[k];
        const AlarmRow& out = rows[k];
        SCOPED_TRACE(in.rule + " " + in.level + " " + in.state);
        EXPECT_EQ(out.timeMs, in.receivedMs);
        EXPECT_EQ(out.logger, "wall-1");
        EXPECT_EQ(out.sourceAddress, "192.168.1.7");
        EXPECT_EQ(out.rule, in.rule);
        EXPECT_EQ(out.level, in.level);
        EXPECT_EQ(out.state, in.state);
        EXPECT_EQ(out.episode, in.episode);
        EXPECT_EQ(out.value, std::optional<double>(-10.5));
        if (in.rule == "no-data") {
            EXPECT_EQ(out.service, std::nullopt);
            EXPECT_EQ(out.serviceName, "");
        } else {
            EXPECT_EQ(out.service, std::optional<int>(2));
            EXPECT_EQ(out.serviceName, "Radio 3");
        }
        const bool acknowledged = in.state == "acknowledged";
        EXPECT_EQ(out.byUser, acknowledged ? "anna" : "");
        EXPECT_EQ(out.byHost, acknowledged ? "wall-2" : "");
    }
}

// A batch written again (a retry after an outage) adds nothing; the same
// change seen by another viewer is that viewer's own row.
TEST_F(AlarmStorage, ARetryAddsNothingAndEachViewerKeepsItsOwn) {
    LogBatch batch;
    batch.alarms.push_back(alarm(kT0, 0, "silence", "alarm", "raised", 1));
    batch.alarms.push_back(alarm(kT0 + 5000, 0, "silence", "alarm", "cleared", 1));
    ASSERT_EQ(storage->write(batch), SqlStatus::Ok);
    ASSERT_EQ(storage->write(batch), SqlStatus::Ok);
    for (AlarmRecord& a : batch.alarms)
        a.logger = "wall-2";
    ASSERT_EQ(storage->write(batch), SqlStatus::Ok);
    const std::vector<AlarmRow> rows = read(kT0, kT0 + 6000);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].logger == "wall-1" ? rows[1].logger : rows[0].logger, "wall-2");
}

// What a record does not know is stored as nothing, never as a made-up value.
TEST_F(AlarmStorage, UnknownSourceAndValueAreEmptyAndTextsAreUtf8) {
    LogBatch batch;
    AlarmRecord a = alarm(kT0, 4, "not-running", "warning", "raised", 7);
    a.source = Source{};
    a.value = std::numeric_limits<float>::quiet_NaN();
    a.serviceName = std::string("Caf\xE9\0X", 6); // Latin-1 and a NUL from the network
    a.detail = "Late \"news\", part 2";
    batch.alarms.push_back(a);
    ASSERT_EQ(storage->write(batch), SqlStatus::Ok) << storage->lastError();
    const std::vector<AlarmRow> rows = read(kT0, kT0 + 1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].sourceAddress, "");
    EXPECT_EQ(rows[0].value, std::nullopt);
    EXPECT_EQ(rows[0].serviceName, "Caf\xC3\xA9\xEF\xBF\xBDX");
    EXPECT_EQ(rows[0].detail, a.detail);
}

TEST_F(AlarmStorage, PeriodAndServiceSelectTheRows) {
    LogBatch batch;
    batch.alarms.push_back(alarm(kT0 - 1, 0, "loudness", "alarm", "raised", 1));
    batch.alarms.push_back(alarm(kT0, 0, "loudness", "alarm", "raised", 2));
    batch.alarms.push_back(alarm(kT0 + 1, 1, "peak", "warning", "raised", 3));
    batch.alarms.push_back(alarm(kT0 + 2, -1, "no-data", "alarm", "raised", 4));
    batch.alarms.push_back(alarm(kT0 + 3, 0, "loudness", "alarm", "cleared", 2));
    ASSERT_EQ(storage->write(batch), SqlStatus::Ok);
    struct Case {
        std::int64_t from, to;
        std::optional<int> service;
        std::vector<std::int64_t> episodes;
    };
    const Case cases[] = {
        {kT0, kT0 + 3, std::nullopt, {2, 3, 4}}, // the end is not in the period
        {kT0, kT0 + 4, 0, {2, 2}},
        {kT0 - 1, kT0 + 4, 1, {3}},
        {kT0, kT0 + 4, 5, {}},
        {kT0 + 4, kT0 + 9, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::int64_t> episodes;
        for (const AlarmRow& r : read(c.from, c.to, c.service))
            episodes.push_back(r.episode);
        EXPECT_EQ(episodes, c.episodes) << c.from - kT0 << ".." << c.to - kT0;
    }
}

// A log as the version before the alarms left it: a reader reads it as it
// is (no alarms, no error, nothing changed); the writer adds the table.
TEST_F(AlarmStorage, ALogFromBeforeTheAlarmsIsReadAsItIsAndMigratedByTheWriter) {
    {
        auto raw = db.open();
        ASSERT_EQ(raw->execute("DROP TABLE alarms"), SqlStatus::Ok);
        ASSERT_EQ(raw->execute("DELETE FROM log_schema WHERE version = 3"), SqlStatus::Ok);
    }
    std::string error;
    auto reader = openLogForReading(db.connection(), db.path(), error);
    ASSERT_NE(reader, nullptr) << error;
    std::vector<AlarmRow> rows{AlarmRow{}};
    EXPECT_EQ(reader->alarms(0, kT0 * 2, std::nullopt, rows), SqlStatus::Ok);
    EXPECT_TRUE(rows.empty());
    std::vector<std::string> lines;
    EXPECT_TRUE(reader->check(lines));
    EXPECT_EQ(reader->storedSchemaVersion(), std::optional<int>(2));
    reader.reset();

    LogStorage writer(db.open(), "wall-1");
    ASSERT_EQ(writer.prepare(error), LogStorage::OpenResult::Ok) << error;
    EXPECT_EQ(writer.storedSchemaVersion(), std::optional<int>(3));
    LogBatch batch;
    batch.alarms.push_back(alarm(kT0, 0, "silence", "alarm", "raised", 1));
    ASSERT_EQ(writer.write(batch), SqlStatus::Ok) << writer.lastError();
    ASSERT_EQ(writer.alarms(0, kT0 * 2, std::nullopt, rows), SqlStatus::Ok);
    EXPECT_EQ(rows.size(), 1u);
}

TEST_F(AlarmStorage, RetentionForgetsAlarmsOlderThanTheKeepDays) {
    LogBatch batch;
    const std::int64_t day = 86'400'000;
    batch.alarms.push_back(alarm(kT0 - 11 * day, 0, "peak", "warning", "raised", 1));
    batch.alarms.push_back(alarm(kT0 - 9 * day, 0, "peak", "warning", "cleared", 1));
    ASSERT_EQ(storage->write(batch), SqlStatus::Ok);
    PruneCounts counts;
    ASSERT_EQ(storage->prune(kT0, Retention{1, 10}, &counts), SqlStatus::Ok);
    EXPECT_EQ(counts.alarmsRemoved, 1);
    const std::vector<AlarmRow> rows = read(0, kT0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state, "cleared");
    std::vector<std::string> lines;
    ASSERT_TRUE(storage->check(lines));
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "alarms: 1 row, 2026-12-05T00:00:00.000Z to 2026-12-05T00:00:00.000Z"),
              lines.end());
}
