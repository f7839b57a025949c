// The writer's fault handling on SQLite's real failures: a full database,
// a database locked by another process, a file that is no database.
#include "core/loudnesslog/LogSpool.h"
#include "core/loudnesslog/LogStorage.h"
#include "core/loudnesslog/LogWriter.h"
#include "core/loudnesslog/LoudnessLog.h"
#include "tests/core/loudnesslog/TestDatabase.h"
#include "tests/support/Unprivileged.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

using namespace loudnesslog;

namespace {

constexpr std::int64_t kT0 = 1'797'206'400'000;

struct Rig {
    testdb::TestDatabase db;
    LogQueue queue{4096};
    std::vector<std::string> messages;
    std::unique_ptr<LogWriter> writer;

    Rig() {
        writer = std::make_unique<LogWriter>(
            queue, [this](std::string& error) { return db.open(error); }, WriterOptions{},
            [this](LogLevel, const std::string& text) { messages.push_back(text); });
    }
    // A new writer whose connection the test can reach (to change its limits),
    // telling `sink`.
    void reachWriterConnection(SqlConnection*& connection, LogMessageSink sink) {
        writer = std::make_unique<LogWriter>(
            queue,
            [this, &connection](std::string& error) {
                auto c = db.open(error);
                connection = c.get();
                return c;
            },
            WriterOptions{}, std::move(sink));
    }
    void seconds(std::int64_t fromMs, int count) {
        for (int k = 0; k < count; ++k)
            for (int service = 0; service < 32; ++service) {
                StatusSample s;
                s.receivedMs = fromMs + k * 1000;
                s.service = static_cast<std::uint8_t>(service);
                s.momentary = -23.0f;
                s.channelCount = 8;
                queue.push(s);
            }
    }
    int told(const std::string& part) const {
        int n = 0;
        for (const std::string& m : messages)
            n += m.find(part) != std::string::npos;
        return n;
    }
    std::int64_t storedSeconds() {
        auto c = db.open();
        std::int64_t n = -1;
        c->execute("SELECT COUNT(*) FROM seconds", {}, [&](const SqlRow& r) { n = r.integer(0); });
        return n;
    }
};

} // namespace

// SQLite's page limit gives the same "database or disk is full" as a full
// disk; the real full disk is tried in the fault script.
TEST(WriterFaults, AFullDatabasePausesOnceAndResumesWithEverythingHeld) {
    Rig rig;
    // A writer whose connection the test can reach, to give space back.
    SqlConnection* writerConnection = nullptr;
    std::int64_t limit = 0;
    rig.reachWriterConnection(writerConnection, [&rig](LogLevel, const std::string& text) {
        rig.messages.push_back(text);
    });
    rig.writer->runOnePass(kT0);
    ASSERT_NE(writerConnection, nullptr);
    writerConnection->execute("PRAGMA page_count", {},
                              [&](const SqlRow& r) { limit = r.integer(0); });
    writerConnection->execute("PRAGMA max_page_count=" + std::to_string(limit));

    rig.seconds(kT0, 30);
    rig.writer->runOnePass(kT0 + 31000);
    ASSERT_EQ(rig.writer->state(), WriterState::DiskFull);
    const std::size_t held = rig.writer->held();
    EXPECT_EQ(held, 30u * 32u);

    writerConnection->execute("PRAGMA max_page_count=1000000");
    rig.writer->runOnePass(kT0 + 33000); // before the retry time: still waiting
    EXPECT_EQ(rig.writer->state(), WriterState::DiskFull);
    rig.writer->runOnePass(kT0 + 36500);
    EXPECT_EQ(rig.writer->state(), WriterState::Running);
    EXPECT_EQ(rig.storedSeconds(), 30 * 32);
    EXPECT_EQ(rig.told("disk is full"), 1);
    EXPECT_EQ(rig.told("writing again"), 1);
    EXPECT_EQ(rig.writer->outageDropped(), 0u);
}

// The sink is told of the full disk while the writer holds the batch; a
// user interface asks held() from its own thread meanwhile (as it may at any
// moment). The writer must not keep its records' lock across the sink, or
// the question waits for the sink and the sink for the answer.
TEST(WriterFaults, HeldIsAnsweredWhileTheSinkIsBeingTold) {
    Rig rig;
    SqlConnection* writerConnection = nullptr;
    std::vector<std::size_t> heldWhileTold;
    bool answered = true;
    // Questions not answered in the sink end here, after the writer let go.
    std::vector<std::future<std::size_t>> late;
    rig.reachWriterConnection(writerConnection, [&](LogLevel, const std::string& text) {
        rig.messages.push_back(text);
        auto held = std::async(std::launch::async, [&] { return rig.writer->held(); });
        // Bounded so a fault fails the test instead of hanging it.
        if (held.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            answered = false;
            late.push_back(std::move(held));
            return;
        }
        heldWhileTold.push_back(held.get());
    });
    rig.writer->runOnePass(kT0);
    ASSERT_NE(writerConnection, nullptr);
    std::int64_t pages = 0;
    writerConnection->execute("PRAGMA page_count", {},
                              [&](const SqlRow& r) { pages = r.integer(0); });
    writerConnection->execute("PRAGMA max_page_count=" + std::to_string(pages));
    rig.seconds(kT0, 5);
    rig.writer->runOnePass(kT0 + 6000);
    ASSERT_EQ(rig.writer->state(), WriterState::DiskFull);
    EXPECT_TRUE(answered) << "held() waited for the sink";
    // One message (the full disk), told with all 5 s of 32 services held.
    EXPECT_EQ(heldWhileTold, std::vector<std::size_t>{5u * 32u});

    writerConnection->execute("PRAGMA max_page_count=1000000");
    rig.writer->runOnePass(kT0 + 12000);
    ASSERT_EQ(rig.writer->state(), WriterState::Running);
    // "Writing again" is told after the batch was stored: nothing held.
    EXPECT_EQ(heldWhileTold, (std::vector<std::size_t>{5u * 32u, 0u}));
}

TEST(WriterFaults, RecordsOlderThanTheHoldTimeAreDroppedOldestFirstAndCounted) {
    Rig rig;
    SqlConnection* writerConnection = nullptr;
    rig.reachWriterConnection(writerConnection, [&rig](LogLevel, const std::string& text) {
        rig.messages.push_back(text);
    });
    rig.writer->runOnePass(kT0);
    std::int64_t pages = 0;
    writerConnection->execute("PRAGMA page_count", {},
                              [&](const SqlRow& r) { pages = r.integer(0); });
    writerConnection->execute("PRAGMA max_page_count=" + std::to_string(pages));
    rig.seconds(kT0, 10);
    rig.writer->runOnePass(kT0 + 10500);
    ASSERT_EQ(rig.writer->state(), WriterState::DiskFull);
    rig.seconds(kT0 + 9 * 60000, 1);
    // The first two seconds began more than 10 minutes before this pass.
    rig.writer->runOnePass(kT0 + 10 * 60000 + 1500);
    EXPECT_EQ(rig.writer->outageDropped(), 2u * 32u);
    EXPECT_EQ(rig.writer->held(), 9u * 32u);
    EXPECT_EQ(rig.told("oldest records dropped"), 1);
}

TEST(WriterFaults, AFileThatIsNoDatabaseTurnsLoggingOffOnceAndIsLeftAlone) {
    Rig rig;
    std::filesystem::create_directories(rig.db.folder() + "Logs");
    writeBytes(rig.db.path(), std::string(4096, 'x'));
    for (int k = 0; k < 3; ++k) {
        rig.seconds(kT0 + k * 1000, 1);
        rig.writer->runOnePass(kT0 + k * 1000 + 1500);
    }
    EXPECT_EQ(rig.writer->state(), WriterState::Off);
    EXPECT_EQ(rig.messages.size(), 1u);
    EXPECT_EQ(readBytes(rig.db.path()), std::string(4096, 'x'));
}

TEST(WriterFaults, AFolderThatCannotBeCreatedTurnsLoggingOff) {
    Rig rig;
    // "Logs" is a file, so the database's folder cannot exist.
    writeBytes(rig.db.folder() + "Logs", "not a folder");
    rig.seconds(kT0, 1);
    rig.writer->runOnePass(kT0 + 1500);
    EXPECT_EQ(rig.writer->state(), WriterState::Off);
    EXPECT_EQ(rig.messages.size(), 1u);
}

TEST(WriterFaults, ALockedDatabaseIsRetriedNotLost) {
    Rig rig;
    rig.writer->runOnePass(kT0);
    auto other = rig.db.open();
    ASSERT_EQ(other->execute("BEGIN EXCLUSIVE"), SqlStatus::Ok);
    rig.seconds(kT0, 1);
    rig.writer->runOnePass(kT0 + 1500); // waits SQLite's busy time, then gives up for now
    EXPECT_EQ(rig.writer->state(), WriterState::Unavailable);
    ASSERT_EQ(other->execute("COMMIT"), SqlStatus::Ok);
    rig.writer->runOnePass(kT0 + 7000);
    EXPECT_EQ(rig.writer->state(), WriterState::Running);
    EXPECT_EQ(rig.storedSeconds(), 32);
}

TEST(WriterFaults, QueueOverflowIsCountedAndToldOnceAMinute) {
    Rig rig;
    LogQueue small(10);
    LogWriter writer(
        small, [&](std::string& e) { return rig.db.open(e); }, WriterOptions{},
        [&](LogLevel, const std::string& text) { rig.messages.push_back(text); });
    for (int k = 0; k < 25; ++k)
        small.push(StatusSample{kT0 + k, {}, 0});
    writer.runOnePass(kT0 + 2000);
    for (int k = 0; k < 25; ++k)
        small.push(StatusSample{kT0 + 2000 + k, {}, 0});
    writer.runOnePass(kT0 + 4000);
    EXPECT_EQ(writer.queueDropped(), 30u);
    EXPECT_EQ(rig.told("queue was full"), 1);
    for (int k = 0; k < 25; ++k)
        small.push(StatusSample{kT0 + 70000 + k, {}, 0});
    writer.runOnePass(kT0 + 72000);
    EXPECT_EQ(rig.told("queue was full"), 2);
    EXPECT_EQ(rig.told("45 records dropped"), 1);
}

// The whole log with its thread: what the observer took on another thread is
// in the database once stop() returns (run under ThreadSanitizer in CI).
TEST(LoudnessLogThread, StoresEverythingReceivedByTheTimeItStops) {
    TempDirectory dir;
    LoudnessLogSettings settings;
    settings.dataDirectory = dir.path();
    std::vector<std::string> messages;
    LoudnessLog log(settings, [&](LogLevel, const std::string& m) { messages.push_back(m); });
    log.start();
    std::thread receiver([&] {
        StatusRecord record;
        record.name = "S";
        record.nameLength = 1;
        record.channelCount = 2;
        record.momentary = -23.0f;
        for (int k = 0; k < 200; ++k) {
            record.serviceIndex = static_cast<std::uint8_t>(k % 4);
            log.observer().statusReceived(record, DatagramSource{0x7F000001, 1000});
        }
    });
    receiver.join();
    log.observer().linkEvent(LinkEvent::SocketOpened);
    log.stop();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(log.writer().queueDropped(), 0u);
    std::string error;
    LogStorage storage(openSqlite(defaultLogPath(dir.path()), error));
    ASSERT_EQ(storage.prepare(error), LogStorage::OpenResult::Ok);
    EXPECT_EQ(storage.services().size(), 4u);
    std::int64_t rows = 0;
    for (int service = 0; service < 4; ++service)
        storage.seconds(storage.sources().at(0).id, service, 0, std::int64_t{1} << 40,
                        [&](const SecondRow&) { ++rows; });
    EXPECT_GE(rows, 4); // at least one second per service
    // The viewer's own link event names who logged it.
    std::vector<EventRow> events;
    ASSERT_EQ(storage.events(0, std::int64_t{1} << 50, events), SqlStatus::Ok);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_FALSE(events[0].logger.empty());
}

// A log the writer may not write: a file with mode 0444 opened by an
// ordinary user (the tests run as root in CI, for whom no mode matters, so
// the writer runs in a child as "nobody"), and a read-only connection. The
// log already has its tables: nothing is created or changed in it, and no
// file is left beside it; the user is told once, plainly, where and why and
// where the held records are, in one line, the database's own words are one
// more line for the operational log, logging goes off and nothing else is
// tried. The fault is met at the first write, or, when the writer starts
// with nothing to store (as the program does), at the hourly prune before it.
struct ReadOnlyCase {
    const char* name;
    bool fileMode0444; // else a read-only connection to a writable file
    bool startsIdle;   // a first pass with nothing to store: the prune meets it
};

void PrintTo(const ReadOnlyCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class WriterOnAReadOnlyLog : public ::testing::TestWithParam<ReadOnlyCase> {};

TEST_P(WriterOnAReadOnlyLog, TellsOncePlainlyAndChangesNothing) {
    const ReadOnlyCase& c = GetParam();
    testdb::TestDatabase db;
    {
        LogStorage made(db.open());
        std::string error;
        ASSERT_EQ(made.prepare(error), LogStorage::OpenResult::Ok) << error;
    }
    const std::string folder = db.folder() + "Logs";
    const std::string told = db.folder() + "told.txt"; // the child's messages, one a line
    WriterOptions options;
    options.spoolPath = folder + "/loudness-held.spool";
    if (c.fileMode0444) {
        ASSERT_EQ(::chmod(db.path().c_str(), 0444), 0);
        for (const std::string& path : {db.folder(), folder, db.path()})
            giveToChild(path);
    }
    const std::string before = readBytes(db.path());
    ASSERT_EQ(entriesOf(folder), std::vector<std::string>{"loudness.sqlite"});
    auto writeAndTell = [&] {
        LogQueue queue(4096);
        std::string lines;
        LogWriter writer(
            queue,
            [&](std::string& e) {
                return c.fileMode0444 ? openSqlite(db.path(), e)
                                      : openSqliteForReading(db.path(), e);
            },
            options,
            [&](LogLevel level, const std::string& text) {
                lines += (level == LogLevel::Error ? "E " : "- ") + text + "\n";
            });
        if (c.startsIdle)
            writer.runOnePass(kT0 - 5000);
        for (int k = 0; k < 20; ++k) {
            StatusSample s;
            s.receivedMs = kT0 + k * 1000;
            s.service = 1;
            s.momentary = -23.0f;
            queue.push(s);
            writer.runOnePass(kT0 + k * 1000 + 1500);
        }
        writer.runOnePass(kT0 + 11 * 60000); // long after the hold time
        writer.stop();
        writeBytes(told, lines);
        return ChildOutcome{writer.state() == WriterState::Off ? 1 : 0, 0};
    };
    const ChildOutcome outcome = c.fileMode0444 ? asUnprivileged(writeAndTell) : writeAndTell();
    EXPECT_EQ(outcome.ok, 1) << "logging did not go off";
    std::vector<std::string> errors, others;
    std::istringstream lines(readBytes(told));
    for (std::string line; std::getline(lines, line);)
        (line.starts_with("E ") ? errors : others).push_back(line.substr(2));
    ASSERT_EQ(errors.size(), 1u) << (errors.empty() ? "" : errors.back());
    const std::string heldText = c.startsIdle ? ""
                                              : "; 1 held record is kept in " + options.spoolPath +
                                                    " and stored once the log can be written";
    const std::string said = "Loudness log: the loudness log " + db.path() +
                             " cannot be written: the file is read-only; the wall goes on "
                             "without logging" +
                             heldText + "; the database refused the write: ";
    EXPECT_EQ(errors[0].substr(0, said.size()), said) << errors[0];
    EXPECT_NE(errors[0].find("attempt to write a readonly database", said.size()),
              std::string::npos)
        << "the database's own words end the line: " << errors[0];
    EXPECT_EQ(others, std::vector<std::string>{}) << "one line for one cause";
    EXPECT_EQ(readBytes(db.path()), before) << "the log was changed";
    const std::vector<std::string> left =
        c.startsIdle ? std::vector<std::string>{"loudness.sqlite"}
                     : std::vector<std::string>{"loudness-held.spool", "loudness.sqlite"};
    if (c.fileMode0444) // a read-only connection of its owner leaves the usual journal files
        EXPECT_EQ(entriesOf(folder), left) << "files left beside the log";
    LogBatch held;
    std::string error;
    ASSERT_TRUE(readSpool(options.spoolPath, held, error)) << error;
    EXPECT_EQ(held.seconds.size(), c.startsIdle ? 0u : 1u)
        << "the second held when the write was refused";
}

INSTANTIATE_TEST_SUITE_P(Cases, WriterOnAReadOnlyLog,
                         ::testing::Values(ReadOnlyCase{"FileMode0444", true, false},
                                           ReadOnlyCase{"FileMode0444FoundByThePrune", true, true},
                                           ReadOnlyCase{"ReadOnlyConnection", false, false},
                                           ReadOnlyCase{"ReadOnlyConnectionFoundByThePrune", false,
                                                        true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A record the database refuses in every batch: told once with its reason,
// its neighbours stored, later refusals counted without a message each.
TEST(WriterFaults, RefusedRecordsAreToldOnceAndTheirNeighboursStored) {
    Rig rig;
    rig.writer->runOnePass(kT0);
    ASSERT_EQ(rig.db.open()->execute("CREATE TRIGGER refuse BEFORE INSERT ON programmes WHEN "
                                     "NEW.name = 'bad' BEGIN SELECT RAISE(ABORT, 'no'); END"),
              SqlStatus::Ok);
    for (int k = 0; k < 10; ++k) {
        ProgrammeRecord bad;
        bad.receivedMs = kT0 + k * 1000;
        bad.name = "bad";
        bad.date = std::to_string(k);
        rig.queue.push(bad);
        rig.seconds(kT0 + k * 1000, 1);
        rig.writer->runOnePass(kT0 + k * 1000 + 1500);
    }
    EXPECT_EQ(rig.writer->state(), WriterState::Running);
    EXPECT_EQ(rig.writer->refused(), 10u);
    EXPECT_EQ(rig.storedSeconds(), 10 * 32);
    EXPECT_EQ(rig.messages.size(), 1u);
    EXPECT_EQ(rig.told("refused a record"), 1);
    EXPECT_EQ(rig.told("unavailable for too long"), 0);
}

// Records held at stop (the database locked by another process) go to the
// spool file, and the next start stores them and removes the file.
TEST(WriterFaults, RecordsHeldAtStopAreKeptAndStoredAtTheNextStart) {
    Rig rig;
    const std::string spool = rig.db.folder() + "Logs/loudness-held.spool";
    WriterOptions options;
    options.spoolPath = spool;
    auto makeWriter = [&] {
        return std::make_unique<LogWriter>(
            rig.queue, [&](std::string& e) { return rig.db.open(e); }, options,
            [&](LogLevel, const std::string& text) { rig.messages.push_back(text); });
    };
    auto writer = makeWriter();
    writer->runOnePass(kT0);
    auto other = rig.db.open();
    ASSERT_EQ(other->execute("BEGIN EXCLUSIVE"), SqlStatus::Ok);
    rig.seconds(kT0, 3);
    ProgrammeRecord p;
    p.receivedMs = kT0 + 500;
    p.name = "Held";
    p.toleranceLu = 1.5;
    rig.queue.push(p);
    writer->runOnePass(kT0 + 3500);
    ASSERT_EQ(writer->state(), WriterState::Unavailable);
    writer->runOnePass(kT0 + 4000, true); // the stop's last pass
    writer.reset();
    EXPECT_TRUE(std::filesystem::exists(spool));
    EXPECT_EQ(rig.told("are stored at the next start"), 1);
    ASSERT_EQ(other->execute("COMMIT"), SqlStatus::Ok);

    writer = makeWriter(); // the program started again
    writer->runOnePass(kT0 + 60000);
    EXPECT_EQ(writer->state(), WriterState::Running);
    EXPECT_EQ(rig.storedSeconds(), 3 * 32);
    EXPECT_FALSE(std::filesystem::exists(spool));
    LogStorage reader(rig.db.open());
    std::vector<ProgrammeRow> rows;
    ASSERT_EQ(reader.programmes(std::nullopt, 0, 0, kT0 + 10000, rows), SqlStatus::Ok);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].toleranceLu, std::optional<double>(1.5));
    EXPECT_EQ(writer->lostAtStop(), 0u);
}

// Without a place to keep them, records held at the end are counted and
// told as lost, never dropped without a line.
TEST(WriterFaults, RecordsHeldAtStopWithoutASpoolAreToldAsLost) {
    Rig rig;
    rig.writer->runOnePass(kT0);
    auto other = rig.db.open();
    ASSERT_EQ(other->execute("BEGIN EXCLUSIVE"), SqlStatus::Ok);
    rig.seconds(kT0, 2);
    rig.writer->runOnePass(kT0 + 2500);
    rig.writer->runOnePass(kT0 + 3000, true);
    EXPECT_EQ(rig.writer->lostAtStop(), 2u * 32u);
    EXPECT_EQ(rig.told("64 records could not be stored before the end and are lost"), 1);
    ASSERT_EQ(other->execute("COMMIT"), SqlStatus::Ok);
}

// Held-record files that are damaged give what can be read, and say so.
TEST(LogSpool, KeepsEveryKindOfRecordAndTellsADamagedFile) {
    TempDirectory dir;
    const std::string path = dir.path() + "held.spool";
    LogBatch batch;
    batch.names.push_back(ServiceName{kT0, Source{1, 0}, 3, std::string("N\0x", 3)});
    SecondRow second;
    second.source = Source{2, 0};
    second.service = 4;
    second.second = kT0 / 1000;
    second.momentaryMax = -201;
    second.channelMax = std::string{'\xF4', '\x00'};
    batch.seconds.push_back(second);
    ProgrammeRecord p;
    p.receivedMs = kT0 + 1;
    p.name = "P";
    p.toleranceLu = 0.5;
    batch.programmes.push_back(p);
    batch.links.push_back(LinkRecord{kT0 + 2, Source{3, 0}, EventKind::ServiceCount, 9});
    batch.links.push_back(LinkRecord{kT0 + 3, {}, EventKind::SocketClosed, 0, "wall-1/31137"});
    std::string error;
    ASSERT_TRUE(writeSpool(path, batch, error)) << error;
    LogBatch read;
    ASSERT_TRUE(readSpool(path, read, error)) << error;
    ASSERT_EQ(read.size(), 5u);
    // An event held over a stop stays the viewer's that saw it.
    EXPECT_EQ(read.links[1].logger, "wall-1/31137");
    EXPECT_EQ(read.names[0].name, std::string("N\0x", 3));
    EXPECT_EQ(read.seconds[0].momentaryMax, std::optional<std::int16_t>(-201));
    EXPECT_EQ(read.seconds[0].integrated, std::nullopt);
    EXPECT_EQ(read.seconds[0].channelMax, second.channelMax);
    EXPECT_EQ(read.programmes[0].toleranceLu, std::optional<double>(0.5));
    EXPECT_EQ(read.links[0].value, 9);
    EXPECT_EQ(read.links[0].source, (Source{3, 0}));

    const std::string bytes = readBytes(path);
    writeBytes(path, bytes.substr(0, bytes.size() - 3)); // the last record cut short
    LogBatch part;
    EXPECT_FALSE(readSpool(path, part, error));
    EXPECT_EQ(part.size(), 4u);
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;
    LogBatch none;
    EXPECT_TRUE(readSpool(dir.path() + "missing.spool", none, error));
    EXPECT_TRUE(none.empty());
}

// What stands where the held records go and is no plain file (a link to
// another file, a FIFO, a folder) is neither read, which would block on a
// FIFO, nor written through, which would replace the file a link points to.
TEST(LogSpool, OnlyAPlainFileIsReadOrWritten) {
    struct Case {
        const char* what;
        void (*make)(const std::string& spool, const std::string& victim);
    };
    const Case cases[] = {
        {"a link to another file",
         [](const std::string& spool, const std::string& victim) {
             std::filesystem::create_symlink(victim, spool);
         }},
        {"a FIFO",
         [](const std::string& spool, const std::string&) { ::mkfifo(spool.c_str(), 0600); }},
        {"a folder", [](const std::string& spool,
                        const std::string&) { std::filesystem::create_directory(spool); }},
    };
    for (const Case& c : cases) {
        TempDirectory dir;
        const std::string spool = dir.path() + "held.spool", victim = dir.path() + "victim.txt";
        writeBytes(victim, "precious data");
        c.make(spool, victim);
        LogBatch held;
        held.links.push_back(LinkRecord{kT0, Source{1, 0}, EventKind::ServiceCount, 3});
        std::string error;
        EXPECT_FALSE(writeSpool(spool, held, error)) << c.what;
        EXPECT_NE(error.find("not a plain file"), std::string::npos) << c.what << ": " << error;
        LogBatch read;
        error.clear();
        EXPECT_FALSE(readSpool(spool, read, error)) << c.what; // returns at once, FIFO too
        EXPECT_TRUE(read.empty()) << c.what;
        EXPECT_NE(error.find("not a plain file"), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(readBytes(victim), "precious data") << c.what;
    }
}
