// The loudness log's switch-on: a damaged file of its own once left logging
// off for the whole run; it is now kept aside and a new file started.
#include "viewer/loudnesslog/LoudnessLogControl.h"

#include "core/files/FileSystem.h"
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <vector>

namespace {

class Told final : public UserMessages {
  public:
    void show(const std::string& text, const std::string&, MessageIcon) override {
        std::lock_guard lock(mutex_);
        texts_.push_back(text);
    }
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

} // namespace
