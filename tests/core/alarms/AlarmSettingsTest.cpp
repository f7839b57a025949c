// The alarm settings: the engineering defaults, the section they are written
// to, values read back, unusable values left at their defaults.
#include "core/alarms/AlarmSettings.h"

#include "core/files/FileSystem.h"
#include "core/settings/IniSystem.h"
#include "core/settings/ViewerSettings.h"
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace {

// Parses the given text into a fresh in-memory store and reads the alarm settings from it, so each
// case starts from exactly the text shown and nothing else.
AlarmSettings readFrom(const std::string& text) {
    CIniSystem ini;
    ini.parse(text);
    return readAlarmSettings(ini);
}

// Writes into a store first loaded with `before`, then returns the serialized text; the optional
// `before` lets a test see what the writer does with keys already present, such as an old command
// or old per-service overrides.
std::string written(const AlarmSettings& settings, const std::string& before = {}) {
    CIniSystem ini;
    ini.parse(before);
    writeAlarmSettings(settings, ini);
    return ini.serialize();
}

// Exact text of a default write: one section, keys in the writer's order, whole numbers without a
// fraction (3.0f is written as 3), an empty command as an empty value, and a blank line closing
// the section. Several tests compare whole text against it, so any change to key order or number
// format in the writer must be mirrored here.
const char* const kDefaultSection = "[ServiceAlarms]\n"
                                    "Enabled=1\n"
                                    "LoudnessEnabled=1\n"
                                    "LoudnessRaiseSeconds=10\n"
                                    "LoudnessClearSeconds=5\n"
                                    "SilenceEnabled=1\n"
                                    "SilenceLevel=alarm\n"
                                    "SilenceRaiseSeconds=10\n"
                                    "SilenceClearSeconds=2\n"
                                    "PeakEnabled=1\n"
                                    "PeakLevel=warning\n"
                                    "PeakRaiseSeconds=0\n"
                                    "PeakClearSeconds=5\n"
                                    "NotRunningEnabled=1\n"
                                    "NotRunningLevel=warning\n"
                                    "NotRunningRaiseSeconds=5\n"
                                    "NotRunningClearSeconds=2\n"
                                    "StaleEnabled=1\n"
                                    "StaleLevel=alarm\n"
                                    "StaleRaiseSeconds=0\n"
                                    "StaleClearSeconds=0\n"
                                    "NoDataEnabled=1\n"
                                    "NoDataLevel=alarm\n"
                                    "NoDataRaiseSeconds=5\n"
                                    "NoDataClearSeconds=0\n"
                                    "ProgrammeEnabled=1\n"
                                    "ProgrammeLevel=warning\n"
                                    "LoudnessAlarmBeyondLU=3\n"
                                    "SilenceMomentaryLUFS=-60\n"
                                    "SilenceChannelDB=-60\n"
                                    "PeakChannelDB=-1\n"
                                    "Sound=1\n"
                                    "Command=\n"
                                    "CommandTimeoutSeconds=10\n"
                                    "\n";

TEST(AlarmSettings, TheDefaultsAreWrittenAsTheirOwnSection) {
    // Only the alarm section appears, with no per-service keys, because no service has an
    // override.
    EXPECT_EQ(written(AlarmSettings{}), kDefaultSection);
}

TEST(AlarmSettings, AFileWithoutTheSectionGivesTheDefaults) {
    // The checks after the equality pin the individual defaults, so a change to the defaults
    // themselves is caught, not only a mismatch between the reader and the default constructor.
    const AlarmSettings read = readFrom("[Application]\nActView=1\n");
    EXPECT_EQ(read, AlarmSettings{});
    EXPECT_TRUE(read.enabled);
    // RuleSettings fields are enabled, level, raise seconds and clear seconds, matching the
    // section's keys (Silence 10 and 2); Loudness has no level key in the section, yet reads as
    // Warning.
    EXPECT_EQ(read.rule(AlarmRule::Loudness), (RuleSettings{true, AlarmLevel::Warning, 10, 5}));
    EXPECT_EQ(read.rule(AlarmRule::Silence), (RuleSettings{true, AlarmLevel::Alarm, 10, 2}));
    EXPECT_EQ(read.rule(AlarmRule::Peak), (RuleSettings{true, AlarmLevel::Warning, 0, 5}));
    EXPECT_EQ(read.rule(AlarmRule::Stale).level, AlarmLevel::Alarm);
    EXPECT_EQ(read.rule(AlarmRule::NoData), (RuleSettings{true, AlarmLevel::Alarm, 5, 0}));
    EXPECT_EQ(read.rule(AlarmRule::Programme).level, AlarmLevel::Warning);
    EXPECT_EQ(read.loudnessAlarmBeyondLU, 3.0f);
    EXPECT_EQ(read.silenceMomentaryLUFS, -60.0f);
    EXPECT_EQ(read.silenceChannelDB, -60.0f);
    EXPECT_EQ(read.peakChannelDB, -1.0f);
    EXPECT_TRUE(read.sound);
    EXPECT_EQ(read.command, "");
    EXPECT_EQ(read.commandTimeoutSeconds, 10);
}

// The settings file's store writes sections in byte-wise order of their
// names; the program's own sections stay ahead of the alarms and unchanged.
TEST(AlarmSettings, TheSectionComesAfterTheProgramsSections) {
    CIniSystem ini;
    ASSERT_TRUE(ini.Load(QUELVOX_SETTINGS_DATA_DIR "/settingsrv_defaults.ini"));
    const std::string before = ini.serialize();
    writeAlarmSettings(AlarmSettings{}, ini);
    // Equality with the earlier text plus the default section also shows the write adds no key to
    // any other section.
    EXPECT_EQ(ini.serialize(), before + kDefaultSection);
}

TEST(AlarmSettings, EveryValueReadsBackAsWritten) {
    AlarmSettings s;
    s.enabled = false;
    s.rule(AlarmRule::Peak) = {false, AlarmLevel::Alarm, 3, 12};
    s.rule(AlarmRule::Stale).level = AlarmLevel::Warning;
    s.rule(AlarmRule::Programme).enabled = false;
    s.loudnessAlarmBeyondLU = 2.5f;
    s.silenceMomentaryLUFS = -55.5f;
    s.silenceChannelDB = -70.0f;
    s.peakChannelDB = -0.1f;
    // Service index 31 is the highest used here; index 32 is rejected in
    // UnusableValuesKeepTheirDefaults.
    s.services[0].setDisabled(AlarmRule::Silence, true);
    s.services[31].setDisabled(AlarmRule::NotRunning, true);
    s.services[31].setDisabled(AlarmRule::Peak, true);
    s.services[7].toleranceLU = 1.5f;
    s.sound = false;
    // The command holds a space, so the round trip requires the whole value up to the line end to
    // be kept.
    s.command = "/usr/local/bin/page-duty officer";
    // 300 is the top of the accepted time limit; 301 is rejected further down.
    s.commandTimeoutSeconds = 300;
    // Comparing the whole struct checks that every field, overrides included, survives a write and
    // a read.
    EXPECT_EQ(readFrom(written(s)), s);
}

// The sound and the command hook: the keys as they stand in the file, read
// back exactly; the limits of the time limit included.
TEST(AlarmSettings, SoundAndCommandKeys) {
    // Keys a case does not name keep their defaults: sound on, empty command, a 10 second limit.
    struct Case {
        const char* lines;
        bool sound;
        const char* command;
        std::int32_t timeout;
    };
    const Case cases[] = {
        {"Sound=0\n", false, "", 10},
        {"Sound=1\nCommand=/opt/hooks/alarm\n", true, "/opt/hooks/alarm", 10},
        {"Command=/opt/alarm hook/run.sh\nCommandTimeoutSeconds=1\n", true,
         "/opt/alarm hook/run.sh", 1},
        {"CommandTimeoutSeconds=300\n", true, "", 300},
        {"Command=\n", true, "", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        // The reread after writing then checks the writer accepts whatever the reader produced;
        // the third case shows 1 is an accepted time limit, while 0 is rejected further down.
        const AlarmSettings s = readFrom(std::string("[ServiceAlarms]\n") + c.lines);
        EXPECT_EQ(s.sound, c.sound);
        EXPECT_EQ(s.command, c.command);
        EXPECT_EQ(s.commandTimeoutSeconds, c.timeout);
        EXPECT_EQ(readFrom(written(s)), s);
    }
}

// A command with a line break would write a line of its own into the
// section (a key, or a section opening): the key keeps what it held.
TEST(AlarmSettings, ACommandThatWouldNotReadBackIsNotWritten) {
    // A line feed followed by a key, a bare carriage return, and square brackets: for each, the
    // earlier value must remain, and the Enabled check shows the embedded "Enabled=0" did not
    // become a key.
    for (const char* command : {"/bin/true\nEnabled=0", "/bin/true\r", "/opt/[x]/hook"}) {
        SCOPED_TRACE(command);
        AlarmSettings s;
        s.command = command;
        // The old command is loaded first so the test can tell a command left unwritten from one
        // written as empty.
        const std::string text = written(s, "[ServiceAlarms]\nCommand=/opt/hooks/old\n");
        const AlarmSettings read = readFrom(text);
        EXPECT_EQ(read.command, "/opt/hooks/old") << text;
        EXPECT_TRUE(read.enabled) << text;
    }
}

TEST(AlarmSettings, OverridesAreWrittenOnlyWhereThereAreAny) {
    AlarmSettings s;
    s.services[4].setDisabled(AlarmRule::Silence, true);
    s.services[4].setDisabled(AlarmRule::NotRunning, true);
    s.services[9].toleranceLU = 2.0f;
    const std::string text = written(s);
    // Rule names are written lower case, hyphenated and comma-separated, silence before
    // not-running; the absence checks show that untouched services, and untouched fields of an
    // overridden service, produce no key.
    EXPECT_NE(text.find("\nService4Disabled=silence,not-running\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nService9ToleranceLU=2\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Service0"), std::string::npos) << text;
    EXPECT_EQ(text.find("Service4Tolerance"), std::string::npos) << text;
}

// Set back to none, an override is written as none instead of keeping the
// old value in the file, where it would come back at the next start.
TEST(AlarmSettings, AnOverrideSetBackToNoneIsWrittenAsNone) {
    // Both keys already exist, so the writer must overwrite them: an empty rule list and a
    // tolerance of 0, and the reread shows a tolerance of 0 means no override.
    const std::string old = "[ServiceAlarms]\nService4Disabled=silence\nService4ToleranceLU=2\n";
    const std::string text = written(AlarmSettings{}, old);
    EXPECT_NE(text.find("\nService4Disabled=\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nService4ToleranceLU=0\n"), std::string::npos) << text;
    EXPECT_EQ(readFrom(text), AlarmSettings{});
}

// Each line must be rejected so the whole struct stays at its defaults: flags other than 0 and 1,
// level names in the wrong case, seconds below 0 or at 3601, trailing units, empty values, nan and
// out-of-range levels, negative tolerances, service index 32, an unknown lone rule name, time
// limits outside 1 to 300 or with a fraction, and a command with an embedded carriage return.
TEST(AlarmSettings, UnusableValuesKeepTheirDefaults) {
    struct Case {
        const char* line;
    };
    const Case cases[] = {
        {"Enabled=2"},
        {"Enabled=yes"},
        {"PeakEnabled=-1"},
        {"SilenceLevel=loud"},
        {"SilenceLevel=Alarm"},
        {"PeakRaiseSeconds=-1"},
        {"PeakClearSeconds=3601"},
        {"LoudnessRaiseSeconds=10s"},
        {"LoudnessClearSeconds="},
        {"PeakChannelDB=nan"},
        {"PeakChannelDB=21"},
        {"SilenceMomentaryLUFS=1e9"},
        {"LoudnessAlarmBeyondLU=-3"},
        {"Service3ToleranceLU=-1"},
        {"Service3ToleranceLU=x"},
        {"Service32Disabled=silence"},
        {"Service3Disabled=quiet"},
        {"Sound=2"},
        {"Sound=on"},
        {"CommandTimeoutSeconds=0"},
        {"CommandTimeoutSeconds=301"},
        {"CommandTimeoutSeconds=-5"},
        {"CommandTimeoutSeconds=10.5"},
        {"Command=/bin/true\rEnabled=0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readFrom(std::string("[ServiceAlarms]\n") + c.line + "\n"), AlarmSettings{})
            << c.line;
}

TEST(AlarmSettings, ARuleListSkipsSpacesAndUnknownNames) {
    // Spaces around names are trimmed, the unknown name and the empty item are skipped, and the
    // remaining names still apply.
    const AlarmSettings s =
        readFrom("[ServiceAlarms]\nService3Disabled= silence ,bogus,, programme\n");
    EXPECT_TRUE(s.services[3].isDisabled(AlarmRule::Silence));
    EXPECT_TRUE(s.services[3].isDisabled(AlarmRule::Programme));
    EXPECT_FALSE(s.services[3].isDisabled(AlarmRule::Peak));
    // The mask fixes the stored bit positions: Silence is bit 1 and Programme bit 6, so reordering
    // AlarmRule changes this value.
    EXPECT_EQ(s.services[3].disabledRules, (1u << 1) | (1u << 6));
}

// ---- On the settings file ----

class AlarmSettingsFileTest : public ::testing::Test {
  protected:
    // The path the viewer settings use inside the temporary folder, so the alarm save and the
    // viewer share one file.
    std::string file() const { return CViewerSettings::filePath(dir.path()); }
    TempDirectory dir;
};

TEST_F(AlarmSettingsFileTest, SavedBesideTheViewersSettingsAndKeptByThem) {
    writeBytes(file(), "[Application]\nActView=1\n[Remote]\nRemotePort=5000\n");
    AlarmSettings s;
    s.rule(AlarmRule::Silence).raiseSeconds = 30;
    int error = -1;
    ASSERT_TRUE(saveAlarmSettings(s, file(), error));
    EXPECT_EQ(error, 0);
    // rfind from position 0 tests that the file starts with this text: both viewer sections first,
    // each now followed by a blank line, then the alarm section.
    EXPECT_EQ(readBytes(file()).rfind("[Application]\nActView=1\n\n[Remote]\nRemotePort=5000\n\n"
                                      "[ServiceAlarms]\n",
                                      0),
              0u)
        << readBytes(file());

    // The viewer loads, changes and saves the same file; reading the alarms afterwards shows the
    // viewer's save keeps a section it does not own.
    CViewerSettings viewer;
    viewer.LoadSettings(dir.path());
    viewer.ActView = 0;
    ASSERT_TRUE(viewer.SaveSettings(dir.path()));
    EXPECT_EQ(loadAlarmSettings(file()), s);
}

TEST_F(AlarmSettingsFileTest, NoFileGivesTheDefaultsAndIsMadeOnSave) {
    EXPECT_EQ(loadAlarmSettings(file()), AlarmSettings{});
    int error = -1;
    ASSERT_TRUE(saveAlarmSettings(AlarmSettings{}, file(), error));
    // The file made from nothing holds only the alarm section, the same text as a default write
    // into an empty store.
    EXPECT_EQ(readBytes(file()), kDefaultSection);
}

// A settings file that is there but cannot be read may hold settings the
// program cannot see: it is never replaced.
TEST_F(AlarmSettingsFileTest, AFileThatCannotBeReadIsLeftAlone) {
    // A folder under the file's name cannot be read as a file; the save must fail with a nonzero
    // error and leave the folder where it is.
    ASSERT_EQ(::mkdir(file().c_str(), 0700), 0);
    int error = 0;
    EXPECT_FALSE(saveAlarmSettings(AlarmSettings{}, file(), error));
    EXPECT_NE(error, 0);
    EXPECT_TRUE(std::filesystem::is_directory(file()));
}

} // namespace
