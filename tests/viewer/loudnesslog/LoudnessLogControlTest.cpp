// The loudness log's switch-on: a damaged file of its own once left logging
// off for the whole run; it is now kept aside and a new file started.
#include "viewer/loudnesslog/LoudnessLogControl.h"

#include "core/files/FileSystem.h"
#include "core/loudnesslog/LogStorage.h"
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace {

class Told final : public UserMessages {
  public:
    void show(const std::string& text, const std::string&, MessageIcon) override {
        std::lock_guard lock(mutex_);
        texts_.push_back(text);
    }
    void withdraw(const std::string& text) override {
        std::lock_guard lock(mutex_);
        withdrawn.push_back(text);
    }
    std::vector<std::string> withdrawn;
    std::vector<std::string> texts() {
        std::lock_guard lock(mutex_);
        return texts_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> texts_;
};

const std::string kHeader("SQLite format 3\0", 16);

struct DamageCase {
    const char* label;
    bool present;
    std::string bytes;
    bool kept;
};

class DamagedDatabase : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedDatabase, IsKeptAsideWithItsJournal) {
    const DamageCase& c = GetParam();
    TempDirectory dir;
    const std::string path = dir.path() + "loudness.sqlite";
    if (c.present) {
        writeBytes(path, c.bytes);
        writeBytes(path + "-wal", "wal");
    }
    int error = -1;
    const std::string kept =
        LoudnessLogControl::keepDamagedDatabase(path, "20261214T101010Z", error);
    EXPECT_EQ(error, 0);
    if (!c.kept) {
        EXPECT_EQ(kept, "");
        EXPECT_EQ(std::filesystem::exists(path), c.present);
        return;
    }
    EXPECT_EQ(kept, dir.path() + "loudness.unreadable-20261214T101010Z.sqlite");
    EXPECT_EQ(readBytes(kept), c.bytes);
    EXPECT_EQ(readBytes(kept + "-wal"), "wal");
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedDatabase,
    ::testing::Values(DamageCase{"ZeroFilled", true, std::string(8192, '\0'), true},
                      DamageCase{"Text", true, "not a database at all", true},
                      DamageCase{"ShortHeader", true, "SQLite", true},
                      DamageCase{"DatabaseHeader", true, kHeader + std::string(4080, '\0'), false},
                      // SQLite takes an empty file as a new database.
                      DamageCase{"Empty", true, "", false},
                      DamageCase{"Missing", false, "", false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(LoudnessLogControl, ADamagedFileIsToldAndLoggingGoesOnInANewOne) {
    TempDirectory dir;
    const std::string path = loudnesslog::defaultLogPath(dir.path());
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    writeBytes(path, std::string(8192, '\0'));
    CViewerSettings settings;
    settings.LogEnabled = 1;
    Told told;
    {
        LoudnessLogControl control(settings, dir.path(), told);
        ASSERT_TRUE(control.enabled());
        control.start();
        control.stop();
    }
    ASSERT_FALSE(told.texts().empty());
    EXPECT_NE(told.texts()[0].find("not a database"), std::string::npos) << told.texts()[0];
    EXPECT_EQ(told.texts().size(), 1u) << told.texts().back();
    EXPECT_EQ(readBytes(path).substr(0, 16), kHeader) << "a new database was started";
}

// A log whose header is sound but whose pages are not: once only a damaged
// header was found, and every later batch was refused for the whole run.
TEST(LoudnessLogControl, ALogWithDamagedPagesIsKeptAsideAndANewOneStarted) {
    TempDirectory dir;
    const std::string path = loudnesslog::defaultLogPath(dir.path());
    {
        std::string error;
        loudnesslog::LogStorage storage(loudnesslog::openSqlite(path, error));
        ASSERT_EQ(storage.prepare(error), loudnesslog::LogStorage::OpenResult::Ok) << error;
        // Many small rows: many b-tree pages, so the middle of the file is one.
        ASSERT_EQ(storage.connection().execute(
                      "INSERT INTO events (source_id, kind, t_ms, value, logger) WITH RECURSIVE "
                      "n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) SELECT "
                      "0, 'silence', i, 0, hex(randomblob(16)) FROM n"),
                  loudnesslog::SqlStatus::Ok);
    }
    const auto size = std::filesystem::file_size(path);
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(size / 2));
        const std::string garbage(16384, '\xA5');
        file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    const std::string damaged = readBytes(path);
    CViewerSettings settings;
    settings.LogEnabled = 1;
    Told told;
    {
        LoudnessLogControl control(settings, dir.path(), told);
        control.start();
        control.stop();
    }
    ASSERT_EQ(told.texts().size(), 1u) << (told.texts().empty() ? "" : told.texts().back());
    EXPECT_NE(told.texts()[0].find("damaged"), std::string::npos) << told.texts()[0];
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() + "Logs"))
        if (entry.path().filename().string().starts_with("loudness.unreadable-"))
            kept.push_back(entry.path().string());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(readBytes(kept[0]) == damaged) << "the damaged log is kept unchanged";
    std::string error;
    auto reader = loudnesslog::openLogForReading("", path, error);
    ASSERT_TRUE(reader) << error;
    std::vector<std::string> lines;
    EXPECT_TRUE(reader->check(lines)) << "the new log is sound";
}

} // namespace

// A log server that cannot be reached: libpq's own text has a tab and a line
// break. The box and the operational log each read one line, with the
// driver's words in it.
TEST(LoudnessLogControl, AnUnreachableServerIsToldInOneLine) {
    TempDirectory dir;
    CViewerSettings settings;
    settings.LogEnabled = 1;
    // A socket folder with no server in it: refused at once, no network.
    settings.LogDatabase = "host=" + dir.path() + "nosuchserver dbname=loudness";
    Told told;
    std::mutex linesMutex;
    std::vector<std::string> lines;
    {
        LoudnessLogControl control(settings, dir.path(), told);
        control.setLineSink([&](loudnesslog::LogLevel, const std::string& text) {
            std::lock_guard lock(linesMutex);
            lines.push_back(text);
        });
        control.start();
        for (int k = 0; k < 200 && told.texts().empty(); ++k) // up to 10 s
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        control.stop();
    }
    ASSERT_FALSE(told.texts().empty()) << "the outage was not told";
    std::vector<std::string> shown = told.texts();
    shown.insert(shown.end(), lines.begin(), lines.end());
    for (const std::string& text : shown) {
        EXPECT_EQ(text.find_first_of("\t\n\r"), std::string::npos) << text;
        EXPECT_EQ(text.find("  "), std::string::npos) << text;
    }
    EXPECT_NE(told.texts()[0].find("cannot be reached"), std::string::npos) << told.texts()[0];
    EXPECT_NE(told.texts()[0].find("failed: No such file or directory Is the server running"),
              std::string::npos)
        << told.texts()[0];
}

// An outage's box goes when the log writes again; a fault that did not end
// (the log is off) and an outage told after the last write stay.
TEST(LogFaultBoxes, AnEndedOutageTakesItsBoxAway) {
    using loudnesslog::LogLevel;
    const std::string full = "Loudness log: the disk is full, logging paused until space returns "
                             "(No space left on device)";
    const std::string away = "Loudness log: the database cannot be reached, records are held";
    const std::string off = "Loudness log: logging is off: the log is damaged";
    Told told;
    LogFaultBoxes boxes(told);
    boxes.tell(LogLevel::Error, full);
    boxes.tell(LogLevel::Error, off);
    boxes.tell(LogLevel::Info, "Loudness log: writing again");
    EXPECT_EQ(told.withdrawn, std::vector<std::string>{full});
    boxes.tell(LogLevel::Error, away);
    boxes.tell(LogLevel::Warning, "Loudness log: pruning failed: busy");
    EXPECT_EQ(told.withdrawn, std::vector<std::string>{full}) << "withdrawn before it ended";
    boxes.tell(LogLevel::Info, "Loudness log: writing again");
    boxes.tell(LogLevel::Info, "Loudness log: writing again");
    EXPECT_EQ(told.withdrawn, (std::vector<std::string>{full, away}));
    EXPECT_EQ(told.texts(), (std::vector<std::string>{full, off, away}));
}
