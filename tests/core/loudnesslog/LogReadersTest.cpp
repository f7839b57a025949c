// The readers' side of an SQLite log (History, Export, quelvox-log): they
// open read-only, never create, migrate or change a file, wait for a writer,
// and leave a file that is no loudness log as it was. The writer marks its
// log and brings an older one up to date.
#include "core/loudnesslog/LogStorage.h"
#include "tests/core/loudnesslog/TestDatabase.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/Unprivileged.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

using namespace loudnesslog;

namespace {

constexpr std::int64_t kT0 = 1'797'206'400; // 2026-12-14T00:00:00Z

std::set<std::string> filesIn(const std::string& folder) {
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        names.insert(entry.path().filename().string());
    return names;
}

// Runs statements on a plain SQLite file (no log storage involved).
void runOn(const std::string& path, std::initializer_list<std::string> statements) {
    std::string error;
    auto c = openSqlite(path, error);
    ASSERT_NE(c, nullptr) << error;
    for (const std::string& s : statements)
        ASSERT_EQ(c->execute(s), SqlStatus::Ok) << s << ": " << c->lastError();
}

// A log as version 1 of the program left it: its tables, one result, no
// application id, rollback journal.
void makeVersion1Log(const std::string& path) {
    runOn(path,
          {"CREATE TABLE log_schema (version INTEGER NOT NULL)",
           "CREATE TABLE sources (id INTEGER PRIMARY KEY, address TEXT NOT NULL UNIQUE, "
           "first_seen_ms BIGINT NOT NULL)",
           "CREATE TABLE services (source_id BIGINT NOT NULL, service SMALLINT NOT NULL, name TEXT "
           "NOT NULL, updated_ms BIGINT NOT NULL, PRIMARY KEY (source_id, service)) WITHOUT ROWID",
           "CREATE TABLE seconds (source_id BIGINT NOT NULL, service SMALLINT NOT NULL, t BIGINT "
           "NOT NULL, running SMALLINT NOT NULL, momentary_max SMALLINT, momentary_min SMALLINT, "
           "integrated SMALLINT, loudness_range SMALLINT, target SMALLINT NOT NULL, channel_max "
           "BLOB NOT NULL, PRIMARY KEY (source_id, service, t)) WITHOUT ROWID",
           "CREATE TABLE minutes (source_id BIGINT NOT NULL, service SMALLINT NOT NULL, t BIGINT "
           "NOT NULL, momentary_min SMALLINT, momentary_max SMALLINT, momentary_mean SMALLINT, "
           "integrated SMALLINT, loudness_range SMALLINT, target SMALLINT NOT NULL, PRIMARY KEY "
           "(source_id, service, t)) WITHOUT ROWID",
           "CREATE TABLE programmes (id INTEGER PRIMARY KEY, source_id BIGINT NOT NULL, service "
           "SMALLINT NOT NULL, finished SMALLINT NOT NULL, received_ms BIGINT NOT NULL, "
           "service_name TEXT NOT NULL, date TEXT NOT NULL, event_id TEXT NOT NULL, name TEXT NOT "
           "NULL, integrated REAL, deviation REAL, in_range SMALLINT, max_momentary_fault REAL, "
           "max_short_term_fault REAL, UNIQUE (source_id, service, finished, date, event_id, "
           "name))",
           "CREATE INDEX programmes_by_time ON programmes (service, received_ms)",
           "CREATE TABLE events (id INTEGER PRIMARY KEY, source_id BIGINT NOT NULL, kind TEXT NOT "
           "NULL, t_ms BIGINT NOT NULL, value INTEGER NOT NULL, logger TEXT NOT NULL, UNIQUE "
           "(source_id, kind, t_ms, logger))",
           "CREATE INDEX events_by_time ON events (t_ms)",
           "INSERT INTO log_schema (version) VALUES (1)",
           "INSERT INTO sources (address, first_seen_ms) VALUES ('10.0.0.1:5000', 0)",
           // Heard from two ports: stays two sources.
           "INSERT INTO sources (address, first_seen_ms) VALUES ('10.0.0.2:5000', 0)",
           "INSERT INTO sources (address, first_seen_ms) VALUES ('10.0.0.2:5001', 0)",
           "INSERT INTO programmes (source_id, service, finished, received_ms, service_name, date, "
           "event_id, name, integrated, deviation, in_range, max_momentary_fault, "
           "max_short_term_fault) VALUES (1, 0, 1, 1797206400000, 'One', 'd', 'e', 'Old', -23, "
           "0, 1, 0, 0)"});
}

std::int64_t pragma(const std::string& path, const std::string& statement) {
    std::string error;
    auto c = openSqlite(path, error);
    std::int64_t value = -1;
    c->execute(statement, {}, [&](const SqlRow& r) { value = r.integer(0); });
    return value;
}

struct NotALog {
    const char* name;
    void (*make)(const std::string& path);
    const char* says;
};

const NotALog kNotALog[] = {
    {"AnotherProgramsDatabase",
     [](const std::string& p) {
         runOn(p, {"CREATE TABLE notes (text TEXT)", "INSERT INTO notes VALUES ('mine')"});
     },
     "not a loudness log"},
    {"AnotherApplicationId",
     [](const std::string& p) {
         runOn(p, {"PRAGMA application_id = 7", "CREATE TABLE log_schema (version INTEGER)"});
     },
     "not a loudness log"},
    {"NoDatabaseAtAll", [](const std::string& p) { writeBytes(p, std::string(4096, 'x')); }, ""},
};

class NotALogFile : public ::testing::TestWithParam<NotALog> {};

} // namespace

// Neither a reader nor the writer changes a file that is no loudness log:
// same bytes, no journal or WAL files beside it, and a reason.
TEST_P(NotALogFile, IsRefusedByReadersAndTheWriterAndLeftAsItWas) {
    TempDirectory dir;
    const std::string path = dir.path() + "other.sqlite";
    GetParam().make(path);
    const std::string bytes = readBytes(path);
    const std::set<std::string> files = filesIn(dir.path());

    std::string error;
    EXPECT_EQ(openLogForReading(path, "", error), nullptr);
    EXPECT_NE(error.find(GetParam().says), std::string::npos) << error;
    // The writer refuses it when opening the file or when preparing it.
    if (auto connection = openSqlite(path, error)) {
        LogStorage writer(std::move(connection));
        EXPECT_NE(writer.prepare(error), LogStorage::OpenResult::Ok);
    }
    EXPECT_NE(error.find(GetParam().says), std::string::npos) << error;

    EXPECT_EQ(readBytes(path), bytes);
    EXPECT_EQ(filesIn(dir.path()), files);
}

INSTANTIATE_TEST_SUITE_P(Cases, NotALogFile, ::testing::ValuesIn(kNotALog),
                         [](const auto& info) { return std::string(info.param.name); });

// No file, or an empty one (where the writer would make a log): a reader
// says there is no log and makes none.
TEST(LogReaders, NeverCreateALog) {
    TempDirectory dir;
    std::string error;
    EXPECT_EQ(openLogForReading("", dir.path() + "Logs/loudness.sqlite", error), nullptr);
    EXPECT_NE(error.find("no loudness log"), std::string::npos) << error;
    EXPECT_TRUE(filesIn(dir.path()).empty());
    writeBytes(dir.path() + "empty.sqlite", "");
    EXPECT_EQ(openLogForReading(dir.path() + "empty.sqlite", "", error), nullptr);
    EXPECT_NE(error.find("holds no loudness log yet"), std::string::npos) << error;
    EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{"empty.sqlite"});
    EXPECT_EQ(readBytes(dir.path() + "empty.sqlite"), "");
}

// An older log is read as it is by a reader (the tolerance it never had is
// absent) and brought up to date, and marked, by the writer.
TEST(LogReaders, ReadAnOlderLogUnchangedAndTheWriterMigratesIt) {
    TempDirectory dir;
    const std::string path = dir.path() + "loudness.sqlite";
    makeVersion1Log(path);
    const std::string bytes = readBytes(path);
    std::string error;
    auto reader = openLogForReading(path, "", error);
    ASSERT_NE(reader, nullptr) << error;
    std::vector<ProgrammeRow> rows;
    ASSERT_EQ(reader->programmes(std::nullopt, 0, 0, (kT0 + 1) * 1000, rows), SqlStatus::Ok)
        << reader->lastError();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, "Old");
    EXPECT_EQ(rows[0].toleranceLu, std::nullopt);
    std::vector<std::string> lines;
    EXPECT_TRUE(reader->check(lines));
    reader.reset();
    EXPECT_EQ(readBytes(path), bytes);
    EXPECT_EQ(pragma(path, "PRAGMA application_id"), 0);

    LogStorage writer(openSqlite(path, error));
    ASSERT_EQ(writer.prepare(error), LogStorage::OpenResult::Ok) << error;
    EXPECT_EQ(writer.storedSchemaVersion(), kSchemaVersion);
    LogBatch batch;
    ProgrammeRecord p;
    p.receivedMs = kT0 * 1000 + 1;
    p.source = Source{0x0A000001, 0};
    p.name = "New";
    p.toleranceLu = 1.5;
    batch.programmes.push_back(p);
    ASSERT_EQ(writer.write(batch), SqlStatus::Ok) << writer.lastError();
    rows.clear();
    ASSERT_EQ(writer.programmes(std::nullopt, 0, 0, (kT0 + 1) * 1000, rows), SqlStatus::Ok);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].toleranceLu, std::nullopt);
    EXPECT_EQ(rows[1].toleranceLu, std::optional<double>(1.5));
    // The old sender's source is its address now: new records join it.
    EXPECT_EQ(rows[0].sourceAddress, "10.0.0.1");
    EXPECT_EQ(rows[1].sourceAddress, "10.0.0.1");
    std::vector<std::string> addresses;
    for (const SourceInfo& s : writer.sources())
        addresses.push_back(s.address);
    EXPECT_EQ(addresses, (std::vector<std::string>{"10.0.0.1", "10.0.0.2:5000", "10.0.0.2:5001"}));
    EXPECT_EQ(pragma(path, "PRAGMA application_id"), kLogApplicationId);
}

// While the writer holds its write lock, a reader reads what was committed
// instead of failing after the writer's busy time.
TEST(LogReaders, ReadWhileTheWriterHoldsItsLock) {
    testdb::TestDatabase db;
    LogStorage writer(db.open());
    std::string error;
    ASSERT_EQ(writer.prepare(error), LogStorage::OpenResult::Ok) << error;
    LogBatch batch;
    ProgrammeRecord p;
    p.receivedMs = kT0 * 1000;
    p.name = "Committed";
    batch.programmes.push_back(p);
    ASSERT_EQ(writer.write(batch), SqlStatus::Ok);
    auto busy = db.open();
    ASSERT_EQ(busy->execute("BEGIN IMMEDIATE"), SqlStatus::Ok);
    ASSERT_EQ(busy->execute("DELETE FROM programmes"), SqlStatus::Ok);

    auto reader = openLogForReading("", db.path(), error);
    ASSERT_NE(reader, nullptr) << error;
    std::vector<ProgrammeRow> rows;
    EXPECT_EQ(reader->programmes(std::nullopt, 0, 0, (kT0 + 1) * 1000, rows), SqlStatus::Ok)
        << reader->lastError();
    EXPECT_EQ(rows.size(), 1u);
    ASSERT_EQ(busy->execute("ROLLBACK"), SqlStatus::Ok);
}

// A log this user may not write (mode 0444, read as "nobody" when the tests
// run as root): History, Export and quelvox-log read it, and leave no journal
// files beside it (SQLite would make them with the log's mode and this user
// as owner, and could not remove them).
TEST(LogReaders, LeaveNoFilesBesideALogTheyMayNotWrite) {
    testdb::TestDatabase db;
    {
        LogStorage made(db.open());
        std::string error;
        ASSERT_EQ(made.prepare(error), LogStorage::OpenResult::Ok) << error;
        LogBatch batch;
        ProgrammeRecord p;
        p.receivedMs = kT0 * 1000;
        p.source = Source{0x7F000001, 5000};
        p.service = 1;
        p.finished = true;
        p.name = "News";
        batch.programmes.push_back(p);
        ASSERT_EQ(made.write(batch), SqlStatus::Ok);
    }
    const std::string folder = db.folder() + "Logs";
    ASSERT_EQ(filesIn(folder), std::set<std::string>{"loudness.sqlite"});
    ASSERT_EQ(::chmod(db.path().c_str(), 0444), 0);
    for (const std::string& path : {db.folder(), folder, db.path()})
        giveToChild(path);
    const ChildOutcome outcome = asUnprivileged([&] {
        std::string error;
        auto reader = openLogForReading("", db.path(), error);
        std::vector<ProgrammeRow> rows;
        const bool read = reader && reader->programmes(std::nullopt, 1, 0, (kT0 + 1) * 1000,
                                                       rows) == SqlStatus::Ok;
        return ChildOutcome{read && rows.size() == 1 ? 1 : 0, 0};
    });
    EXPECT_EQ(outcome.ok, 1) << "the log was not read";
    EXPECT_EQ(filesIn(folder), std::set<std::string>{"loudness.sqlite"});
}
