// Alarms held over a stop: the held-records file keeps them whole, a program
// older than the alarms refuses such a file instead of storing half of it,
// and the next start stores them as the viewer's that saw them.
#include "core/loudnesslog/LogSpool.h"
#include "core/loudnesslog/LogStorage.h"
#include "core/loudnesslog/LogWriter.h"
#include "tests/core/loudnesslog/TestDatabase.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace loudnesslog;

namespace {

constexpr std::int64_t kT0 = 1'797'206'400'000;

AlarmRecord acknowledged() {
    AlarmRecord a;
    a.receivedMs = kT0 + 7;
    a.source = Source{0x0A000002, 0};
    a.service = 31;
    a.serviceName = std::string("Radio \"1\"\n\0x", 12);
    a.rule = "programme";
    a.level = "warning";
    a.state = "acknowledged";
    a.byUser = "anna";
    a.byHost = "wall-2";
    a.value = -3.25f;
    a.detail = "Late news";
    a.episode = 1234567890123;
    a.logger = "wall-1/4242";
    return a;
}

} // namespace

TEST(AlarmSpool, KeepsEveryFieldAndOnlyFilesWithAlarmsChangeTheirMark) {
    TempDirectory dir;
    const std::string path = dir.path() + "held.spool";
    LogBatch batch;
    batch.links.push_back(LinkRecord{kT0, {}, EventKind::SocketOpened, 0, "wall-1/4242"});
    std::string error;
    ASSERT_TRUE(writeSpool(path, batch, error)) << error;
    // Without alarms, the form every earlier version reads.
    EXPECT_TRUE(readBytes(path).starts_with("QVLG-HELD-1\n"));

    AlarmRecord system = acknowledged();
    system.service = AlarmRecord::kSystem;
    system.rule = "no-data";
    batch.alarms = {acknowledged(), system};
    ASSERT_TRUE(writeSpool(path, batch, error)) << error;
    EXPECT_FALSE(readBytes(path).starts_with("QVLG-HELD-1\n"));
    LogBatch read;
    ASSERT_TRUE(readSpool(path, read, error)) << error;
    ASSERT_EQ(read.alarms.size(), 2u);
    ASSERT_EQ(read.links.size(), 1u);
    const AlarmRecord& a = read.alarms[0];
    const AlarmRecord want = acknowledged();
    EXPECT_EQ(a.receivedMs, want.receivedMs);
    EXPECT_EQ(a.source, want.source);
    EXPECT_EQ(a.service, 31);
    EXPECT_EQ(a.serviceName, want.serviceName);
    EXPECT_EQ(a.rule, "programme");
    EXPECT_EQ(a.level, "warning");
    EXPECT_EQ(a.state, "acknowledged");
    EXPECT_EQ(a.byUser, "anna");
    EXPECT_EQ(a.byHost, "wall-2");
    EXPECT_EQ(a.value, -3.25f);
    EXPECT_EQ(a.detail, "Late news");
    EXPECT_EQ(a.episode, 1234567890123);
    EXPECT_EQ(a.logger, "wall-1/4242");
    EXPECT_EQ(read.alarms[1].service, AlarmRecord::kSystem);
}

// An alarm record in a file of the first mark is no record a reader of that
// mark knows: the file is damaged there, and what came before is kept.
TEST(AlarmSpool, AnAlarmInAFileOfTheFirstMarkIsDamage) {
    TempDirectory dir;
    const std::string path = dir.path() + "held.spool";
    LogBatch batch;
    batch.links.push_back(LinkRecord{kT0, {}, EventKind::SocketOpened, 0, "w"});
    batch.alarms.push_back(acknowledged());
    std::string error;
    ASSERT_TRUE(writeSpool(path, batch, error)) << error;
    std::string bytes = readBytes(path);
    bytes.replace(0, 12, "QVLG-HELD-1\n");
    writeBytes(path, bytes);
    LogBatch read;
    EXPECT_FALSE(readSpool(path, read, error));
    EXPECT_NE(error.find("damaged after 1 record"), std::string::npos) << error;
    EXPECT_EQ(read.links.size(), 1u);
    EXPECT_TRUE(read.alarms.empty());
}

// The database locked through a stop: the alarm goes to the file, and the
// next start stores it as the viewer's that saw it, not the new writer's.
TEST(AlarmSpool, AnAlarmHeldAtStopIsStoredAtTheNextStartAsItsViewers) {
    testdb::TestDatabase db;
    LogQueue queue{64};
    std::vector<std::string> messages;
    WriterOptions options;
    options.spoolPath = db.folder() + "Logs/loudness-held.spool";
    options.logger = "wall-1/4242";
    auto makeWriter = [&] {
        return std::make_unique<LogWriter>(
            queue, [&](std::string& e) { return db.open(e); }, options,
            [&](LogLevel, const std::string& text) { messages.push_back(text); });
    };
    auto writer = makeWriter();
    writer->runOnePass(kT0);
    auto other = db.open();
    ASSERT_EQ(other->execute("BEGIN EXCLUSIVE"), SqlStatus::Ok);
    AlarmRecord a = acknowledged();
    a.logger.clear(); // as the recorder queues it: the writer gives its own
    queue.push(a);
    writer->runOnePass(kT0 + 1000);
    ASSERT_EQ(writer->state(), WriterState::Unavailable);
    writer->runOnePass(kT0 + 2000, true);
    writer.reset();
    ASSERT_TRUE(std::filesystem::exists(options.spoolPath));
    ASSERT_EQ(other->execute("COMMIT"), SqlStatus::Ok);

    options.logger = "wall-1/5555"; // the next run
    writer = makeWriter();
    writer->runOnePass(kT0 + 60000);
    EXPECT_EQ(writer->state(), WriterState::Running);
    EXPECT_FALSE(std::filesystem::exists(options.spoolPath));
    LogStorage reader(db.open());
    std::string error;
    ASSERT_EQ(reader.openForReading(error), LogStorage::OpenResult::Ok) << error;
    std::vector<AlarmRow> rows;
    ASSERT_EQ(reader.alarms(kT0, kT0 + 10000, std::nullopt, rows), SqlStatus::Ok);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].logger, "wall-1/4242");
    EXPECT_EQ(rows[0].byUser, "anna");
}
