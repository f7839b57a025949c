/*
 * Checks CViewerSettings, the record of viewer options kept in an INI file inside a given folder.
 * SetDefaults fills the record, LoadSettings reads the file over the defaults and marks the record
 * loaded, and SaveSettings writes it back only after a load. The fixture writes file text into a
 * TempDirectory and loads it, so most tests state a file and then the fields it must give. Other
 * tests cover the tile-count rules, the 32 tiles of both views against files holding only 16, what
 * is left untouched on a failed or refused save, and the free effective* functions that map a
 * stored value to the one used.
 */
#include "core/settings/ViewerSettings.h"

#include "core/files/FileSystem.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <sys/stat.h>

namespace {

class ViewerSettingsTest : public ::testing::Test {
  protected:
    // Gives the path of the settings file inside the test folder, so tests write and inspect the
    // very file LoadSettings reads.
    std::string file() const { return CViewerSettings::filePath(dir.path()); }
    // The result of LoadSettings is not checked here. Tests that need the load's outcome or an
    // unreadable file build their record by hand.
    CViewerSettings loadFrom(const std::string& content) {
        writeBytes(file(), content);
        CViewerSettings s;
        s.LoadSettings(dir.path());
        return s;
    }

    // Each test gets its own folder, so a file written by one test never reaches another.
    TempDirectory dir;
};

// With no file, LoadSettings still succeeds and sets bLoaded, and the first save must equal the
// stored golden file byte for byte. Any change to a default, a key name or the order of keys
// therefore shows up here.
TEST_F(ViewerSettingsTest, FirstSaveWithoutFileWritesTheGoldenDefaults) {
    CViewerSettings s;
    EXPECT_TRUE(s.LoadSettings(dir.path()));
    EXPECT_EQ(s.bLoaded, 1);
    ASSERT_TRUE(s.SaveSettings(dir.path()));
    EXPECT_EQ(readBytes(file()), readBytes(QUELVOX_TEST_DATA_DIR "/settingsrv_defaults.ini"));
}

// Three fields are spoiled first, so each of them proves that SetDefaults overwrites it rather
// than relying on a fresh record.
TEST_F(ViewerSettingsTest, DefaultsMatchTheKeyTable) {
    CViewerSettings s;
    s.RemotePort = 1;
    s.LiveViewItem[20].serviceIndex = 9;
    s.LiveViewItemRV[3].selected = 1;
    s.SetDefaults();
    EXPECT_EQ(s.RemoteEnabled, 0);
    EXPECT_EQ(s.RemoteNetworkInterface, -1);
    EXPECT_EQ(s.RemoteAddress, "239.100.1.1");
    EXPECT_EQ(s.RemotePort, 1234);
    EXPECT_EQ(s.TotLiveViewerItems, 4);
    EXPECT_EQ(s.TotLiveViewerItemsRV, 4);
    EXPECT_EQ(s.colorOKBack, 15138790); // red 230, green 255, blue 230
    EXPECT_EQ(s.colorErrorBack, 15132415);
    EXPECT_EQ(s.bSaveReportListOnExit, 1);
    EXPECT_EQ(s.bLoaded, 0);
    // Tiles 1 to 16 default to services 0 to 15 and tiles 17 to 32 to service 0, in both views. No
    // report tile is selected and no live tile has a rectangle.
    for (int k = 0; k < CViewerSettings::kTileCount; ++k) {
        int expected = k < 16 ? k : 0;
        EXPECT_EQ(s.LiveViewItem[k].serviceIndex, expected) << k;
        EXPECT_EQ(s.LiveViewItemRV[k].serviceIndex, expected) << k;
        EXPECT_EQ(s.LiveViewItemRV[k].selected, 0);
        EXPECT_TRUE(s.LiveViewItem[k].rect.isEmpty());
    }
}

struct CountCase {
    const char* name;
    std::string application; // lines of the Application section
    int live;
    int report;
};

std::ostream& operator<<(std::ostream& os, const CountCase& c) {
    return os << c.name;
}

class TileCountLoadTest : public ViewerSettingsTest,
                          public ::testing::WithParamInterface<CountCase> {};

TEST_P(TileCountLoadTest, ClampsAndFollowsAsSpecified) {
    CViewerSettings s = loadFrom("[Application]\n" + GetParam().application);
    EXPECT_EQ(s.TotLiveViewerItems, GetParam().live);
    EXPECT_EQ(s.TotLiveViewerItemsRV, GetParam().report);
}

// Traced by the cases: 32 tiles without UseMultipleMonitors=1 drop to 16, and so does the report
// count, even an own count of 9. With shared settings (bUseDifferentRemoteViewerSettings=0) the
// report count copies the live count, so 9 and 4 give 9 and 9. An own report count of 32 stays
// beside a live count of 16. Counts such as -3 and 7 are kept as read, leaving range handling to
// effectiveTileCount.
INSTANTIATE_TEST_SUITE_P(
    Counts, TileCountLoadTest,
    ::testing::Values(
        CountCase{"ThirtyTwoWithoutMonitorsBecomesSixteen",
                  "TotLiveViewerItems=32\nTotLiveViewerItemsRV=32\nUseMultipleMonitors=0\n", 16,
                  16},
        CountCase{"ThirtyTwoWithMonitorsStays",
                  "TotLiveViewerItems=32\nTotLiveViewerItemsRV=32\nUseMultipleMonitors=1\n", 32,
                  32},
        CountCase{"ClampOfLiveCountAlsoClampsOwnReportCount",
                  "TotLiveViewerItems=32\nTotLiveViewerItemsRV=9\n"
                  "bUseDifferentRemoteViewerSettings=1\n",
                  16, 16},
        CountCase{"OwnReportCountAboveSixteenStaysBesideSmallLiveCount",
                  "TotLiveViewerItems=16\nTotLiveViewerItemsRV=32\n"
                  "bUseDifferentRemoteViewerSettings=1\n",
                  16, 32},
        CountCase{"SharedSettingsCopyTheLiveCount",
                  "TotLiveViewerItems=9\nTotLiveViewerItemsRV=4\n"
                  "bUseDifferentRemoteViewerSettings=0\n",
                  9, 9},
        CountCase{"OwnReportCountIsKept",
                  "TotLiveViewerItems=9\nTotLiveViewerItemsRV=4\n"
                  "bUseDifferentRemoteViewerSettings=1\n",
                  9, 4},
        CountCase{"OutOfRangeCountsStayAsRead",
                  "TotLiveViewerItems=-3\nTotLiveViewerItemsRV=7\n"
                  "bUseDifferentRemoteViewerSettings=1\n",
                  -3, 7}));

// Tile 21 is set before the load to show that a key absent from the file leaves its field alone. A
// fresh record, loaded from the same file, has it at zero from its defaults.
TEST_F(ViewerSettingsTest, ReadsEveryKeyAndKeepsUnstoredTilesAtServiceZero) {
    // The values differ from the defaults and from each other (tile n takes 31 - n, its report
    // tile n + 10), so a key read into the wrong field would fail.
    std::string application = "[Application]\nActView=1\nServiceMeterMode=1\n"
                              "ReportViewDisplayIntegrated=1\nReportViewDisplayHandleMMLMSL=1\n"
                              "FlashWhenRecordingStarted=1\ncolorOKBack=-1\ncolorOKLabel=255\n"
                              "colorErrorBack=65280\ncolorErrorLabel=16711680\n"
                              "bSaveReportListOnExit=0\nbPlaySoundOnNewRecording=1\n";
    for (int n = 1; n <= 16; ++n)
        application += "LiveViewItem" + std::to_string(n) + "=" + std::to_string(31 - n) + "\n" +
                       "LiveViewItemRV" + std::to_string(n) + "=" + std::to_string(n + 10) + "\n";
    CViewerSettings s;
    s.LiveViewItem[20].serviceIndex = 7; // as if assigned before a restart
    writeBytes(file(), application + "[Remote]\nRemoteEnabled=1\nRemoteNetworkInterface=2\n"
                                     "RemoteAddress=10.0.0.1\nRemotePort=5000\n");
    s.LoadSettings(dir.path());
    EXPECT_EQ(s.RemoteEnabled, 1);
    EXPECT_EQ(s.RemoteNetworkInterface, 2);
    EXPECT_EQ(s.RemoteAddress, "10.0.0.1");
    EXPECT_EQ(s.RemotePort, 5000);
    EXPECT_EQ(s.ActView, 1);
    EXPECT_EQ(s.ServiceMeterMode, 1);
    EXPECT_EQ(s.ReportViewDisplayIntegrated, 1);
    EXPECT_EQ(s.ReportViewDisplayHandleMMLMSL, 1);
    EXPECT_EQ(s.FlashWhenRecordingStarted, 1);
    EXPECT_EQ(s.colorOKBack, -1);
    EXPECT_EQ(s.colorOKLabel, 255);
    EXPECT_EQ(s.colorErrorBack, 65280);
    EXPECT_EQ(s.colorErrorLabel, 16711680);
    EXPECT_EQ(s.bSaveReportListOnExit, 0);
    EXPECT_EQ(s.bPlaySoundOnNewRecording, 1);
    for (int n = 1; n <= 16; ++n) {
        EXPECT_EQ(s.LiveViewItem[n - 1].serviceIndex, 31 - n);
        EXPECT_EQ(s.LiveViewItemRV[n - 1].serviceIndex, n + 10);
    }
    // A file without tiles 17 to 32 leaves them as they are.
    EXPECT_EQ(s.LiveViewItem[20].serviceIndex, 7);
    CViewerSettings fresh;
    fresh.LoadSettings(dir.path());
    EXPECT_EQ(fresh.LiveViewItem[20].serviceIndex, 0);
}

// Every tile's choice survives a restart: a table of choices over all 32
// tiles of both views, saved and loaded into a fresh record.
TEST_F(ViewerSettingsTest, ChoicesOfAllThirtyTwoTilesSurviveARestart) {
    // An empty file still counts as a load, which the later save needs.
    CViewerSettings s = loadFrom("");
    for (int k = 0; k < CViewerSettings::kTileCount; ++k) {
        s.LiveViewItem[k].serviceIndex = 31 - k;         // tile 1: 31 ... tile 32: 0
        s.LiveViewItemRV[k].serviceIndex = (k * 7) % 32; // a second, different table
    }
    ASSERT_TRUE(s.SaveSettings(dir.path()));
    CViewerSettings fresh;
    fresh.LoadSettings(dir.path());
    for (int k = 0; k < CViewerSettings::kTileCount; ++k) {
        EXPECT_EQ(fresh.LiveViewItem[k].serviceIndex, 31 - k) << "tile " << k + 1;
        EXPECT_EQ(fresh.LiveViewItemRV[k].serviceIndex, (k * 7) % 32) << "tile " << k + 1;
    }
    // Tiles 17 to 32 follow every key an earlier version writes, which then
    // reads the file as before and ignores them.
    const std::string text = readBytes(file());
    // LogKeepDays is taken as the last key of the earlier layout; the finds check that tiles 17 to
    // 32 come after it and tile 16 before it.
    const auto lastOld = text.find("LogKeepDays=");
    ASSERT_NE(lastOld, std::string::npos);
    // Tile 17 is k = 16, giving 31 - 16 = 15. Report tile 32 is k = 31, giving 31 * 7 = 217 and
    // 217 % 32 = 25. Tile 16 is k = 15, giving 16.
    EXPECT_GT(text.find("LiveViewItem17=15\n"), lastOld);
    EXPECT_GT(text.find("LiveViewItemRV32=25\n"), lastOld);
    EXPECT_LT(text.find("LiveViewItem16=16\n"), lastOld);
}

// A file of an earlier version holds tiles 1 to 16 only: those load as
// written, tiles 17 to 32 as at every start before (service 1, index 0).
TEST_F(ViewerSettingsTest, FileOfAnEarlierVersionLoadsAsBefore) {
    // Monitors are on, so the count itself stays 32 while only tiles 1 to 16 carry stored choices.
    std::string application = "[Application]\nTotLiveViewerItems=32\nUseMultipleMonitors=1\n";
    for (int n = 1; n <= 16; ++n)
        application += "LiveViewItem" + std::to_string(n) + "=" + std::to_string(n + 3) + "\n";
    CViewerSettings s = loadFrom(application);
    for (int n = 1; n <= 16; ++n)
        EXPECT_EQ(s.LiveViewItem[n - 1].serviceIndex, n + 3) << "tile " << n;
    for (int n = 17; n <= 32; ++n) {
        EXPECT_EQ(s.LiveViewItem[n - 1].serviceIndex, 0) << "tile " << n;
        EXPECT_EQ(s.LiveViewItemRV[n - 1].serviceIndex, 0) << "tile " << n;
    }
}

// A key that is present wins over its default even when its value is unusable: "abc" converts to
// 0, and an empty address stays empty.
TEST_F(ViewerSettingsTest, PresentButUnusableValuesAreNotReplacedByDefaults) {
    CViewerSettings s = loadFrom("[Remote]\nRemotePort=abc\nRemoteAddress=\n");
    EXPECT_EQ(s.RemotePort, 0);
    EXPECT_EQ(s.RemoteAddress, "");
}

// atoi would stop at "\r" for the port in any case, so only the address shows whether CRLF ends
// were stripped.
TEST_F(ViewerSettingsTest, WindowsFileGivesAnAddressWithoutCarriageReturn) {
    CViewerSettings s = loadFrom("[Remote]\r\nRemoteAddress=239.100.1.2\r\nRemotePort=1235\r\n");
    EXPECT_EQ(s.RemoteAddress, "239.100.1.2");
    EXPECT_EQ(s.RemotePort, 1235);
}

// Keys are case-sensitive, so the file's "actview" is a foreign key kept as it stands, and ActView
// is added as a new key. The rfind at 0 checks that the file begins with Application holding the
// foreign keys first, followed by TotLiveViewerItems as the first key the record writes.
TEST_F(ViewerSettingsTest, SaveKeepsForeignSectionsAndKeysAndAddsCorrectlySpeltKeys) {
    CViewerSettings s = loadFrom("[Other]\nx=1\n[Application]\nmine=2\nactview=1\n");
    s.ActView = 1;
    ASSERT_TRUE(s.SaveSettings(dir.path()));
    std::string text = readBytes(file());
    EXPECT_NE(text.find("[Other]\nx=1\n\n"), std::string::npos);
    EXPECT_EQ(text.rfind("[Application]\nmine=2\nactview=1\nTotLiveViewerItems=4\n", 0), 0u);
    EXPECT_NE(text.find("\nActView=1\n"), std::string::npos);
}

// Without a load first, the save refuses whether or not a file exists, and an existing file keeps
// its bytes.
TEST_F(ViewerSettingsTest, SaveBeforeLoadWritesNothing) {
    CViewerSettings s;
    EXPECT_FALSE(s.SaveSettings(dir.path()));
    EXPECT_FALSE(std::filesystem::exists(file()));
    writeBytes(file(), "[Remote]\nRemotePort=1\n");
    EXPECT_FALSE(s.SaveSettings(dir.path()));
    EXPECT_EQ(readBytes(file()), "[Remote]\nRemotePort=1\n");
}

// Stored values are written back as read and only mapped by the effective* functions where used,
// so 7 tiles, service 40, ActView 5, mode -1 and port 70000 all come back after a save.
TEST_F(ViewerSettingsTest, OutOfRangeValuesSurviveASaveUnchanged) {
    CViewerSettings s = loadFrom("[Application]\nTotLiveViewerItems=7\nLiveViewItem3=40\n"
                                 "ActView=5\nServiceMeterMode=-1\n[Remote]\nRemotePort=70000\n");
    ASSERT_TRUE(s.SaveSettings(dir.path()));
    CViewerSettings again;
    again.LoadSettings(dir.path());
    EXPECT_EQ(again.TotLiveViewerItems, 7);
    EXPECT_EQ(again.LiveViewItem[2].serviceIndex, 40);
    EXPECT_EQ(again.ActView, 5);
    EXPECT_EQ(again.ServiceMeterMode, -1);
    EXPECT_EQ(again.RemotePort, 70000);
}

// Putting a folder at the file's path makes the save fail, and the folder must still stand
// afterwards.
TEST_F(ViewerSettingsTest, FailedSaveKeepsTheOldFile) {
    CViewerSettings s = loadFrom("[Remote]\nRemotePort=1\n");
    std::filesystem::remove(file());
    std::filesystem::create_directory(file()); // a folder where the file should go
    EXPECT_FALSE(s.SaveSettings(dir.path()));
    EXPECT_TRUE(std::filesystem::is_directory(file()));
}

// A settings file that is there but cannot be read may hold settings the
// program cannot see: it runs on the defaults and never saves over the file.
TEST_F(ViewerSettingsTest, UnreadableFileIsNotSavedOver) {
    // make builds the unreadable file at the path; error is the loadError the record must report
    // for it.
    struct Case {
        const char* name;
        int error;
        void (*make)(const std::string& path);
    };
    const Case cases[] = {
        {"fifo", kNotRegularFile, [](const std::string& p) { ::mkfifo(p.c_str(), 0666); }},
        {"no read permission", EACCES,
         [](const std::string& p) {
             writeBytes(p, "[Remote]\nRemotePort=99\n");
             giveToChild(p);
             ::chmod(p.c_str(), 0200);
         }},
    };
    for (const Case& c : cases) {
        TempDirectory folder;
        ::chmod(folder.path().c_str(), 0777);
        const std::string path = CViewerSettings::filePath(folder.path());
        c.make(path);
        struct stat before {};
        ::lstat(path.c_str(), &before);
        // Load and save run as the unprivileged user, since root could still read a file with mode
        // 0200. The child returns the save's result and the record's loadError.
        ChildOutcome outcome = asUnprivileged([&] {
            CViewerSettings s;
            s.LoadSettings(folder.path());
            s.RemotePort = 5;
            int error = 0;
            bool saved = s.SaveSettings(folder.path(), error);
            return ChildOutcome{saved ? 1 : 0, s.loadError};
        });
        EXPECT_EQ(outcome.ok, 0) << c.name;
        EXPECT_EQ(outcome.error, c.error) << c.name;
        struct stat after {};
        ::lstat(path.c_str(), &after);
        // The same inode and mode before and after show the save neither replaced the file nor
        // changed its permissions.
        EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
        EXPECT_EQ(after.st_mode, before.st_mode) << c.name;
    }
}

// A missing file is no load error: loadError stays 0 and the save may create the file, unlike the
// unreadable cases above.
TEST_F(ViewerSettingsTest, MissingFileLoadsDefaultsAndIsCreated) {
    CViewerSettings s;
    s.LoadSettings(dir.path());
    EXPECT_EQ(s.loadError, 0);
    EXPECT_TRUE(s.SaveSettings(dir.path()));
}

struct EffectiveCase {
    int stored;
    int expected;
};

class EffectiveTileCountTest : public ::testing::TestWithParam<EffectiveCase> {};

TEST_P(EffectiveTileCountTest, GivesTheNearestCountWithALayout) {
    EXPECT_EQ(effectiveTileCount(GetParam().stored), GetParam().expected);
}

// Counts with a layout (1, 2, 3, 4, 9, 12, 16, 32) pass through; the others go to the nearest one,
// for example 5 to 4 and 7 to 9. A tie goes to the smaller count, so 14 (two from 12 and from 16)
// gives 12 and 24 gives 16, while 25 gives 32. Anything below 1 gives 1 and anything above 32
// gives 32.
INSTANTIATE_TEST_SUITE_P(
    Counts, EffectiveTileCountTest,
    ::testing::Values(EffectiveCase{1, 1}, EffectiveCase{2, 2}, EffectiveCase{3, 3},
                      EffectiveCase{4, 4}, EffectiveCase{9, 9}, EffectiveCase{12, 12},
                      EffectiveCase{16, 16}, EffectiveCase{32, 32}, EffectiveCase{0, 1},
                      EffectiveCase{-5, 1}, EffectiveCase{INT_MIN, 1}, EffectiveCase{5, 4},
                      EffectiveCase{7, 9}, EffectiveCase{14, 12}, EffectiveCase{24, 16},
                      EffectiveCase{25, 32}, EffectiveCase{33, 32}, EffectiveCase{INT_MAX, 32}));

// Service indexes outside 0 to 31 become 0. ActView and ServiceMeterMode values of 2, -1 or
// INT_MAX become 0. Ports outside 0 to 65535 fall back to 1234, while 0 passes unchanged.
TEST(EffectiveValueTest, OutOfRangeValuesNameNoTableOutsideItsBounds) {
    struct Case {
        int (*effective)(int);
        int stored;
        int expected;
    };
    const Case cases[] = {
        {effectiveServiceIndex, 0, 0},
        {effectiveServiceIndex, 31, 31},
        {effectiveServiceIndex, 32, 0},
        {effectiveServiceIndex, -1, 0},
        {effectiveServiceIndex, INT_MIN, 0},
        {effectiveActView, 1, 1},
        {effectiveActView, 2, 0},
        {effectiveActView, -1, 0},
        {effectiveServiceMeterMode, 1, 1},
        {effectiveServiceMeterMode, 2, 0},
        {effectiveServiceMeterMode, INT_MAX, 0},
        {effectivePort, 0, 0},
        {effectivePort, 65535, 65535},
        {effectivePort, 65536, 1234},
        {effectivePort, -1, 1234},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.effective(c.stored), c.expected) << "stored " << c.stored;
}

// StaleAfterSeconds: absent in files written before it (default 3), read
// when present, and used within 0 (off) to one day.
TEST_F(ViewerSettingsTest, StaleAfterSecondsDefaultsToThreeAndIsRead) {
    // A file holding the Application section but no StaleAfterSeconds key gives the default 3; a
    // present 0 is read as 0, not replaced.
    EXPECT_EQ(loadFrom("[Application]\nActView=1\n").StaleAfterSeconds, 3);
    EXPECT_EQ(loadFrom("[Application]\nStaleAfterSeconds=0\n").StaleAfterSeconds, 0);
    EXPECT_EQ(loadFrom("[Application]\nStaleAfterSeconds=10\n").StaleAfterSeconds, 10);
}

// Negative values fall back to 3, and values above 86400 seconds are capped at 86400.
TEST(EffectiveValueTest, StaleAfterSecondsWithinOffToADay) {
    const std::pair<int, int> cases[] = {
        {0, 0}, {3, 3}, {-1, 3}, {INT_MIN, 3}, {86400, 86400}, {86401, 86400}, {INT_MAX, 86400}};
    for (const auto& [stored, used] : cases)
        EXPECT_EQ(effectiveStaleAfterSeconds(stored), used) << stored;
}

// reportViewTileCount gives the live count while the settings are shared, and the record's own
// report count only once bUseDifferentRemoteViewerSettings is 1.
TEST(EffectiveValueTest, ReportViewCountFollowsTheLiveViewUnlessSetToDiffer) {
    CViewerSettings s;
    s.TotLiveViewerItems = 9;
    s.TotLiveViewerItemsRV = 2;
    EXPECT_EQ(reportViewTileCount(s), 9);
    s.bUseDifferentRemoteViewerSettings = 1;
    EXPECT_EQ(reportViewTileCount(s), 2);
}

} // namespace

// Although it sits outside the anonymous namespace, this test uses the fixture declared inside it,
// which is visible in the same file. Values other than the defaults must come back unchanged after
// a save and a reload.
TEST_F(ViewerSettingsTest, LogKeysAreReadAndWrittenBackAsTheyWere) {
    writeBytes(file(), "[Application]\nLogEnabled=0\n"
                       "LogDatabase=postgresql://logger@dbhost/loudness\n"
                       "LogDetailDays=3\nLogKeepDays=1000\n");
    CViewerSettings s;
    s.LoadSettings(dir.path());
    EXPECT_EQ(s.LogEnabled, 0);
    EXPECT_EQ(s.LogDatabase, "postgresql://logger@dbhost/loudness");
    EXPECT_EQ(s.LogDetailDays, 3);
    EXPECT_EQ(s.LogKeepDays, 1000);
    ASSERT_TRUE(s.SaveSettings(dir.path()));
    CViewerSettings again;
    again.LoadSettings(dir.path());
    EXPECT_EQ(again.LogEnabled, 0);
    EXPECT_EQ(again.LogDatabase, s.LogDatabase);
    EXPECT_EQ(again.LogDetailDays, 3);
    EXPECT_EQ(again.LogKeepDays, 1000);
}
