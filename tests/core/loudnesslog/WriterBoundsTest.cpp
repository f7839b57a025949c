// What a hostile or broken sender can make the log store is bounded, a
// damaged log file of our own is kept aside with a new one started in its
// place, nothing lost of the records that arrive meanwhile, and a server that
// stops answering cannot hold the writer's stop.
#include "core/loudnesslog/LogSpool.h"
#include "core/loudnesslog/LogStorage.h"
#include "core/loudnesslog/LogTime.h"
#include "core/loudnesslog/LogWriter.h"
#include "tests/core/loudnesslog/TestDatabase.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

using namespace loudnesslog;

namespace {

constexpr std::int64_t kT0 = 1'797'206'400'000; // 2026-12-14T00:00:00Z, an hour's start
constexpr std::int64_t kHour = 3600 * 1000;
constexpr std::uint32_t kSenderA = 0x0A000009; // 10.0.0.9
constexpr std::uint32_t kSenderB = 0x0A00000A; // 10.0.0.10
const bool kSound = false;

struct WriterRig {
    testdb::TestDatabase db;
    LogQueue queue{65536};
    std::vector<std::string> messages;
    std::unique_ptr<LogWriter> writer;

    explicit WriterRig(bool ownFile = false) { newWriter(ownFile); }
    void newWriter(bool ownFile) {
        WriterOptions options;
        if (ownFile)
            options.ownSqlitePath = db.path();
        writer = std::make_unique<LogWriter>(
            queue, [this](std::string& error) { return db.open(error); }, options,
            [this](LogLevel, const std::string& text) { messages.push_back(text); });
    }
    std::int64_t count(const std::string& table) {
        auto c = db.open();
        std::int64_t n = -1;
        c->execute("SELECT COUNT(*) FROM " + table, {}, [&](const SqlRow& r) { n = r.integer(0); });
        return n;
    }
    std::vector<std::string> told(const std::string& part) const {
        std::vector<std::string> found;
        for (const std::string& m : messages)
            if (m.find(part) != std::string::npos)
                found.push_back(m);
        return found;
    }
    void seconds(std::int64_t fromMs, int count) {
        for (int k = 0; k < count; ++k)
            for (int service = 0; service < 32; ++service) {
                StatusSample s;
                s.receivedMs = fromMs + k * 1000;
                s.service = static_cast<std::uint8_t>(service);
                s.momentary = -23.0f;
                queue.push(s);
            }
    }
};

// `count` reports of one sender's service, `stepMs` apart from `fromMs`,
// each a different programme (the log keeps one row per programme).
struct Burst {
    std::uint32_t sender = kSenderA;
    int service = 0;
    int count = 0;
    std::int64_t fromMs = kT0;
    std::int64_t stepMs = 1000;
    bool counts = false; // service counts instead of programme reports
};

void push(LogQueue& queue, const Burst& b) {
    for (int k = 0; k < b.count; ++k) {
        const std::int64_t time = b.fromMs + k * b.stepMs;
        if (b.counts) {
            queue.push(LinkRecord{time, Source{b.sender, 0}, EventKind::ServiceCount, k % 2 + 1});
            continue;
        }
        ProgrammeRecord p;
        p.receivedMs = time;
        p.source = Source{b.sender, 0};
        p.service = static_cast<std::uint8_t>(b.service);
        p.finished = k % 2 == 1;
        p.date = "14.12.2026";
        p.eventId = std::to_string(b.fromMs / 1000 + k);
        p.name = "Programme " + std::to_string(k);
        queue.push(std::move(p));
    }
}

struct BoundCase {
    const char* name;
    std::vector<Burst> bursts;
    std::int64_t programmesStored;
    std::int64_t eventsStored;
    std::vector<std::string> told; // each told exactly once
};

class HourlyBound : public testing::TestWithParam<BoundCase> {};

TEST_P(HourlyBound, StoresUpToTheBoundAndTellsTheRestOnce) {
    const BoundCase& c = GetParam();
    WriterRig rig;
    std::int64_t last = kT0;
    for (const Burst& b : c.bursts) {
        push(rig.queue, b);
        last = std::max(last, b.fromMs + b.count * b.stepMs);
        rig.writer->runOnePass(last + 2000); // batch by batch, as the thread would
    }
    // Told after the hour ended, then never again.
    rig.writer->runOnePass(last + 2 * kHour);
    rig.writer->runOnePass(last + 3 * kHour, true);
    EXPECT_EQ(rig.count("programmes"), c.programmesStored);
    EXPECT_EQ(rig.count("events"), c.eventsStored);
    EXPECT_EQ(rig.told(" not logged in the hour").size(), c.told.size());
    for (const std::string& text : c.told)
        EXPECT_EQ(rig.told(text).size(), 1u) << text;
}

// A programme every 15 minutes on each of 32 services, start and result:
// 8 reports an hour per service, a day of them.
const Burst kNormalDay{kSenderA, 0, 24 * 8, kT0, 450'000};

INSTANTIATE_TEST_SUITE_P(
    Writer, HourlyBound,
    testing::Values(
        BoundCase{"NormalDayIsStoredWhole",
                  {kNormalDay, {kSenderA, 31, 24 * 8, kT0, 450'000}},
                  2 * 24 * 8,
                  0,
                  {}},
        BoundCase{"FloodIsCutAtTheBound",
                  {{kSenderA, 4, 500, kT0, 7000}},
                  120,
                  0,
                  {"380 more programme results of service 5 from 10.0.0.9 were not logged in "
                   "the hour from 2026-12-14T00:00:00Z: more than 120 an hour"}},
        BoundCase{"BoundIsPerService",
                  {{kSenderA, 1, 200, kT0, 1000}, {kSenderA, 2, 50, kT0 + 300'000, 1000}},
                  120 + 50,
                  0,
                  {"80 more programme results of service 2 from 10.0.0.9"}},
        BoundCase{"BoundIsPerSender",
                  {{kSenderA, 1, 130, kT0, 1000}, {kSenderB, 1, 125, kT0 + 500'000, 1000}},
                  240,
                  0,
                  {"10 more programme results of service 2 from 10.0.0.9",
                   "5 more programme results of service 2 from 10.0.0.10"}},
        BoundCase{"BoundIsPerHour",
                  {{kSenderA, 0, 121, kT0, 1000}, {kSenderA, 0, 120, kT0 + kHour, 1000}},
                  240,
                  0,
                  {"1 more programme result of service 1 from 10.0.0.9 was not logged in the "
                   "hour from 2026-12-14T00:00:00Z"}},
        BoundCase{"LastServiceIsToldAs32",
                  {{kSenderA, 31, 122, kT0, 1000}},
                  120,
                  0,
                  {"2 more programme results of service 32 from 10.0.0.9 were not logged"}},
        BoundCase{"ServiceCountFloodIsCut",
                  {{kSenderA, 0, 300, kT0, 10'000, true}},
                  0,
                  120,
                  {"180 more service counts from 10.0.0.9 were not logged"}}),
    [](const testing::TestParamInfo<BoundCase>& info) { return std::string(info.param.name); });

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Overwrites a stretch in the middle of the file: the header stays a sound
// one, so only a check of the pages can tell.
void damageMiddle(const std::string& path) {
    const auto size = std::filesystem::file_size(path);
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(size / 2));
    const std::string garbage(16384, '\xA5');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
}

std::vector<std::string> keptAside(const std::string& folder) {
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("loudness.unreadable-"))
            kept.push_back(entry.path().string());
    return kept;
}

TEST(WriterDamagedLog, APageDamagedLogIsKeptAsideAndANewOneHoldsTheRecords) {
    if (testdb::TestDatabase().isPostgres())
        GTEST_SKIP() << "a server checks its own pages";
    WriterRig rig(true);
    rig.seconds(kT0, 600); // some megabytes: many pages
    rig.writer->runOnePass(kT0 + 601'000);
    ASSERT_EQ(rig.count("seconds"), 600 * 32);
    rig.writer.reset(); // closed: the write-ahead log is folded into the file
    damageMiddle(rig.db.path());
    const std::string damaged = fileBytes(rig.db.path());
    ASSERT_TRUE(damaged.starts_with(std::string("SQLite format 3\0", 16)));

    // The records that arrive while the new writer opens and checks the log.
    rig.newWriter(true);
    rig.messages.clear();
    rig.seconds(kT0 + 700'000, 5);
    push(rig.queue, Burst{kSenderA, 3, 2, kT0 + 700'000});
    rig.writer->runOnePass(kT0 + 706'000);

    const std::vector<std::string> kept = keptAside(rig.db.folder() + "Logs");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(fileBytes(kept[0]) == damaged) << "the damaged log is kept unchanged";
    EXPECT_EQ(rig.writer->state(), WriterState::Running);
    EXPECT_EQ(rig.count("seconds"), 5 * 32);
    EXPECT_EQ(rig.count("programmes"), 2);
    EXPECT_EQ(rig.told("damaged").size(), 1u);
    EXPECT_EQ(rig.told(kept[0]).size(), 1u);
    EXPECT_EQ(rig.writer->refused(), 0u);

    // Later batches go to the new log; nothing is told again.
    rig.seconds(kT0 + 800'000, 3);
    rig.writer->runOnePass(kT0 + 804'000);
    EXPECT_EQ(rig.count("seconds"), 8 * 32);
    EXPECT_EQ(rig.told("damaged").size(), 1u);
}

// The real connection, until `corrupt` is set: then every insert ends as
// SQLite ends one that meets a damaged page (the page cache hides a page
// damaged under an open connection, so the fault is made here).
class CorruptingConnection final : public SqlConnection {
  public:
    CorruptingConnection(std::unique_ptr<SqlConnection> real, const bool& corrupt)
        : real_(std::move(real)), corrupt_(corrupt) {}
    SqlDialect dialect() const override { return real_->dialect(); }
    SqlStatus execute(std::string_view sql, std::span<const SqlValue> params,
                      const SqlRowHandler& onRow) override {
        if (corrupt_ && sql.starts_with("INSERT")) {
            damaged_ = true;
            return SqlStatus::Failed;
        }
        return real_->execute(sql, params, onRow);
    }
    std::int64_t changes() const override { return real_->changes(); }
    std::string lastError() const override {
        return damaged_ ? "database disk image is malformed" : real_->lastError();
    }
    bool damaged() const override { return damaged_; }
    bool reconnect() override { return real_->reconnect(); }
    std::string describe() const override { return real_->describe(); }
    void interrupt() override { real_->interrupt(); }

  private:
    std::unique_ptr<SqlConnection> real_;
    const bool& corrupt_;
    bool damaged_ = false;
};

TEST(WriterDamagedLog, ALogFoundDamagedWhileWritingIsKeptAsideAndTheBatchStoredAnew) {
    if (testdb::TestDatabase().isPostgres())
        GTEST_SKIP() << "a server checks its own pages";
    WriterRig rig;
    bool corrupt = false;
    int opened = 0;
    WriterOptions options;
    options.ownSqlitePath = rig.db.path();
    rig.writer = std::make_unique<LogWriter>(
        rig.queue,
        [&](std::string& error) -> std::unique_ptr<SqlConnection> {
            auto real = rig.db.open(error);
            // Only the first log is damaged; the new one is sound.
            return std::make_unique<CorruptingConnection>(std::move(real),
                                                          ++opened == 1 ? corrupt : kSound);
        },
        options, [&rig](LogLevel, const std::string& text) { rig.messages.push_back(text); });
    rig.seconds(kT0, 10);
    rig.writer->runOnePass(kT0 + 11'000);
    ASSERT_EQ(rig.count("seconds"), 10 * 32);

    corrupt = true;
    rig.seconds(kT0 + 20'000, 4);
    rig.writer->runOnePass(kT0 + 25'000);
    EXPECT_EQ(keptAside(rig.db.folder() + "Logs").size(), 1u);
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(rig.count("seconds"), 4 * 32) << "the batch went to the new log";
    EXPECT_EQ(rig.writer->refused(), 0u);
    EXPECT_EQ(rig.told("damaged").size(), 1u);
    EXPECT_EQ(rig.writer->state(), WriterState::Running);
}

// A database the user named is not renamed by the program: it stays where
// it is, as before.
TEST(WriterDamagedLog, ADatabaseTheUserNamedIsNotMoved) {
    if (testdb::TestDatabase().isPostgres())
        GTEST_SKIP() << "a server checks its own pages";
    WriterRig rig(false);
    rig.seconds(kT0, 600);
    rig.writer->runOnePass(kT0 + 601'000);
    rig.writer.reset();
    damageMiddle(rig.db.path());
    rig.newWriter(false);
    rig.seconds(kT0 + 700'000, 5);
    rig.writer->runOnePass(kT0 + 706'000);
    EXPECT_TRUE(keptAside(rig.db.folder() + "Logs").empty());
    EXPECT_TRUE(std::filesystem::exists(rig.db.path()));
}

} // namespace

namespace {

// A server that stops answering: every statement waits until its connection
// is interrupted (as a stop does) or the test resumes the server.
struct HaltedServer {
    std::mutex mutex;
    std::condition_variable changed;
    bool resumed = false;

    void resume() {
        std::lock_guard lock(mutex);
        resumed = true;
        changed.notify_all();
    }
};

class HaltedConnection final : public SqlConnection {
  public:
    explicit HaltedConnection(HaltedServer& server) : server_(server) {}
    SqlDialect dialect() const override { return SqlDialect::Postgres; }
    SqlStatus execute(std::string_view, std::span<const SqlValue>, const SqlRowHandler&) override {
        std::unique_lock lock(server_.mutex);
        server_.changed.wait(lock, [this] { return interrupted_ || server_.resumed; });
        return SqlStatus::Unavailable;
    }
    std::int64_t changes() const override { return 0; }
    std::string lastError() const override { return "no answer from the server"; }
    bool reconnect() override { return false; }
    std::string describe() const override { return "a halted server"; }
    void interrupt() override {
        std::lock_guard lock(server_.mutex);
        interrupted_ = true;
        server_.changed.notify_all();
    }

  private:
    HaltedServer& server_;
    bool interrupted_ = false;
};

// When the writer's connection to the halted server is there: before the
// stop (a statement is under way when it is asked), or only just after the
// stop cut off what was under way (a connection made in that moment).
struct LateConnectionCase {
    const char* name;
    bool madeAfterTheCut;
};

void PrintTo(const LateConnectionCase& c, std::ostream* out) {
    *out << c.name;
}

class WriterStopWithAHaltedConnection : public testing::TestWithParam<LateConnectionCase> {};

} // namespace

// stop() returns while the server is still halted, and what was held is kept
// in the spool file. A watchdog resumes the server after 30 s so that a
// failing test ends instead of hanging.
TEST_P(WriterStopWithAHaltedConnection, ReturnsWhileTheServerIsHalted) {
    const LateConnectionCase& c = GetParam();
    testdb::TestDatabase folder;
    HaltedServer server;
    LogQueue queue(256);
    WriterOptions options;
    options.stopWaitMs = 200;
    options.spoolPath = folder.folder() + "held.spool";
    const std::atomic<bool>* cutOff = nullptr;
    std::atomic<bool> opening{false};
    LogWriter writer(queue,
                     [&](std::string&) -> std::unique_ptr<SqlConnection> {
                         opening = true;
                         for (int k = 0; k < 3000 && c.madeAfterTheCut && !cutOff->load(); ++k)
                             std::this_thread::sleep_for(std::chrono::milliseconds(10));
                         return std::make_unique<HaltedConnection>(server);
                     },
                     options, {});
    cutOff = writer.cutOffFlag();
    StatusSample s;
    s.receivedMs = nowMs() - 5000;
    s.source = Source{0x0A000009, 0};
    s.momentary = -23.0f;
    queue.push(s);
    writer.start();
    for (int k = 0; k < 1000 && !opening; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(opening);
    std::atomic<bool> resumed{false};
    std::promise<void> stopped;
    std::thread watchdog([&, done = stopped.get_future()] {
        if (done.wait_for(std::chrono::seconds(30)) == std::future_status::timeout) {
            resumed = true;
            server.resume();
        }
    });
    writer.stop();
    const bool returnedWhileHalted = !resumed;
    stopped.set_value();
    watchdog.join();
    EXPECT_TRUE(returnedWhileHalted) << "stop() waited for the server";
    EXPECT_EQ(writer.lostAtStop(), 0u);
    LogBatch held;
    std::string error;
    ASSERT_TRUE(readSpool(options.spoolPath, held, error)) << error;
    EXPECT_EQ(held.seconds.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, WriterStopWithAHaltedConnection,
                         testing::Values(LateConnectionCase{"MadeBeforeTheStop", false},
                                         LateConnectionCase{"MadeJustAfterTheCut", true}),
                         [](const auto& info) { return std::string(info.param.name); });
