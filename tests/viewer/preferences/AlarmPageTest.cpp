// The "Alarms" page of the Preferences dialog: the settings it is given are
// shown, what is changed comes back from "OK", a value that cannot be taken
// is refused with its reason, and the result goes into the settings file
// after the program's own sections.
#include "core/files/FileSystem.h"
#include "core/settings/ViewerSettings.h"
#include "tests/support/TempDirectory.h"
#include "viewer/platform/MessageBox.h"
#include "viewer/preferences/AlarmPreferencesPage.h"
#include "viewer/preferences/PreferencesDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <sys/stat.h>

namespace {

using Page = AlarmPreferencesPage;

// Keeps the text of the last message instead of showing a box.
class MessageRecorder : public msgbox::Recorder {
  public:
    // Counts every message raised; the refused-value cases expect exactly one per press of "OK",
    // so a second complaint about the same press would show up here.
    int messages = 0;
    std::string last;
    // Records the text and answers Ok at once, so a refusal never opens a modal box that would
    // block the test; the title, icon and flag are ignored.
    msgbox::Answer onMessage(const std::string& text, const std::string&, MessageIcon,
                             bool) override {
        ++messages;
        last = text;
        return msgbox::Answer::Ok;
    }
};

// What a control shows, as one text: a field its text, a box "on" or "off",
// a list its current item.
QString shown(QWidget* w) {
    // Each cast is tried in turn and the first that matches decides the text; any other kind of
    // control gives "?", which no case expects, so pointing a case at the wrong control fails its
    // comparison rather than passing.
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    if (auto* box = qobject_cast<QCheckBox*>(w))
        return box->isChecked() ? "on" : "off";
    if (auto* list = qobject_cast<QComboBox*>(w))
        return list->currentText();
    return "?";
}

// Changes a control as a user would: types into a field, clicks a box to
// reach "on" or "off", picks an item of a list.
void change(QWidget* w, const QString& to) {
    // Only the control's kind decides what happens; a control of any other kind is left as it was.
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        edit->setText(to);
    } else if (auto* box = qobject_cast<QCheckBox*>(w)) {
        // A click toggles the box and emits its signals as a user's would; clicking only when the
        // state differs makes change(box, "on") a no-op on a box already on, where an
        // unconditional click would turn it off.
        if (box->isChecked() != (to == "on"))
            box->click();
    } else if (auto* list = qobject_cast<QComboBox*>(w)) {
        const int index = list->findText(to);
        // findText gives -1 for an item the list lacks; the assertion stops only this helper, so
        // the test goes on with the list unchanged and fails later as well.
        ASSERT_GE(index, 0) << to.toStdString();
        list->setCurrentIndex(index);
    }
}

// Gives each test its own settings, recorder and Preferences dialog; the dialog is a
// default-constructed one unless a test hands it alarm settings first.
class AlarmPageTest : public ::testing::Test {
  protected:
    // The recorder is installed before any test body runs and removed afterwards, because it is a
    // member that dies with the fixture and must not be reached by a message raised after
    // teardown.
    void SetUp() override { msgbox::setRecorder(&recorder); }
    void TearDown() override { msgbox::setRecorder(nullptr); }

    // Controls are found by their object name, the decimal form of their id; a missing one is
    // reported but returned as null, so callers that dereference it assert first.
    QWidget* control(int id) const {
        auto* w = dialog.findChild<QWidget*>(QString::number(id));
        EXPECT_NE(w, nullptr) << "control " << id;
        return w;
    }
    // Clicks the dialog's own OK button, so the same checks run as for a user: a refused value
    // leaves the dialog open and not accepted.
    void pressOk() {
        qobject_cast<QPushButton*>(dialog.dlgItem(CPreferencesDialog::IdOk))->click();
    }
    // After a refusal the result stays what it was, so this stays false until an "OK" is taken.
    bool accepted() const { return dialog.result() == QDialog::Accepted; }

    MessageRecorder recorder;
    CViewerSettings settings;
    // Members are built in declaration order, so the settings exist before the dialog that is
    // constructed from them.
    CPreferencesDialog dialog{settings, {}};
};

// ---- Every field: given -> shown -> changed -> "OK" -> returned ----

using Edit = std::function<void(AlarmSettings&)>;

// given and expected are edits rather than whole settings: given is applied to default
// AlarmSettings, expected to a copy of that result, so every field a case does not name must come
// back unchanged.
struct FieldCase {
    const char* name;
    int id;
    Edit given;    // the settings the dialog is given, from the defaults
    QString shows; // what the control shows of them
    QString typed; // what the user makes of it
    Edit expected; // the given settings with the change
};

// Lets gtest print a case by its name; without it a failing case would be printed as raw bytes of
// a struct holding std::function members.
void PrintTo(const FieldCase& c, std::ostream* os) {
    *os << c.name;
}

class AlarmField : public AlarmPageTest, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(AlarmField, ShowsTheGivenValueAndReturnsTheChangedOne) {
    const FieldCase& c = GetParam();
    AlarmSettings given;
    c.given(given);
    dialog.setAlarmSettings(given);
    QWidget* w = control(c.id);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(shown(w), c.shows);
    // The change is made before "OK", so what comes back must reflect what the user typed, not
    // only what was given.
    change(w, c.typed);
    pressOk();
    ASSERT_TRUE(accepted()) << recorder.last;
    // Starting from the given settings rather than the defaults checks that the page keeps what it
    // did not change, such as the NotRunning delay of 7.
    AlarmSettings expected = given;
    c.expected(expected);
    EXPECT_EQ(dialog.alarmSettings(), expected);
}

// Leaves the defaults as they are, for cases that start from them.
void none(AlarmSettings&) {}

// A rule's control id is its base id offset by the rule's position in AlarmRule; for example
// rule(Page::IdRaise, AlarmRule::Silence) is Page::IdRaise plus the numeric value of Silence, so
// each rule has its own row of ids.
constexpr int rule(int id, AlarmRule r) {
    return id + static_cast<int>(r);
}

// The "none" cases show the defaults the page starts from: alarms and sound on, a loudness raise
// delay of 10, a stale clear delay of 0, silence at -60 and an empty command with a limit of 10; "
// 12 " and "  " check that blanks around a value are dropped and a blank command clears it.
INSTANTIATE_TEST_SUITE_P(
    Fields, AlarmField,
    ::testing::Values(
        FieldCase{"AlarmsOff", Page::IdEnabled, none, "on", "off",
                  [](AlarmSettings& s) { s.enabled = false; }},
        FieldCase{"AlarmsOn", Page::IdEnabled, [](AlarmSettings& s) { s.enabled = false; }, "off",
                  "on", [](AlarmSettings& s) { s.enabled = true; }},
        FieldCase{"LoudnessRaiseDelay", rule(Page::IdRaise, AlarmRule::Loudness), none, "10", "20",
                  [](AlarmSettings& s) { s.rule(AlarmRule::Loudness).raiseSeconds = 20; }},
        FieldCase{"SilenceOff", rule(Page::IdRuleEnabled, AlarmRule::Silence), none, "on", "off",
                  [](AlarmSettings& s) { s.rule(AlarmRule::Silence).enabled = false; }},
        FieldCase{"PeakLevel", rule(Page::IdRuleLevel, AlarmRule::Peak),
                  [](AlarmSettings& s) { s.rule(AlarmRule::Peak).level = AlarmLevel::Alarm; },
                  "alarm", "warning",
                  [](AlarmSettings& s) { s.rule(AlarmRule::Peak).level = AlarmLevel::Warning; }},
        FieldCase{"NotRunningRaiseDelayAnHour", rule(Page::IdRaise, AlarmRule::NotRunning),
                  [](AlarmSettings& s) { s.rule(AlarmRule::NotRunning).raiseSeconds = 7; }, "7",
                  "3600",
                  [](AlarmSettings& s) { s.rule(AlarmRule::NotRunning).raiseSeconds = 3600; }},
        FieldCase{"StaleClearDelayWithBlanks", rule(Page::IdClear, AlarmRule::Stale), none, "0",
                  " 12 ", [](AlarmSettings& s) { s.rule(AlarmRule::Stale).clearSeconds = 12; }},
        FieldCase{"NoDataLevel", rule(Page::IdRuleLevel, AlarmRule::NoData), none, "alarm",
                  "warning",
                  [](AlarmSettings& s) { s.rule(AlarmRule::NoData).level = AlarmLevel::Warning; }},
        FieldCase{"ProgrammeOff", rule(Page::IdRuleEnabled, AlarmRule::Programme), none, "on",
                  "off", [](AlarmSettings& s) { s.rule(AlarmRule::Programme).enabled = false; }},
        FieldCase{"AlarmBeyond", Page::IdThreshold + 0,
                  [](AlarmSettings& s) { s.loudnessAlarmBeyondLU = 2.5f; }, "2.5", "4",
                  [](AlarmSettings& s) { s.loudnessAlarmBeyondLU = 4.0f; }},
        FieldCase{"SilenceMomentary", Page::IdThreshold + 1, none, "-60", "-57.5",
                  [](AlarmSettings& s) { s.silenceMomentaryLUFS = -57.5f; }},
        FieldCase{"SilenceChannelLowest", Page::IdThreshold + 2,
                  [](AlarmSettings& s) { s.silenceChannelDB = -70.0f; }, "-70", "-100",
                  [](AlarmSettings& s) { s.silenceChannelDB = -100.0f; }},
        FieldCase{"PeakChannel", Page::IdThreshold + 3,
                  [](AlarmSettings& s) { s.peakChannelDB = -0.1f; }, "-0.1", "0.5",
                  [](AlarmSettings& s) { s.peakChannelDB = 0.5f; }},
        FieldCase{"SoundOff", Page::IdSound, none, "on", "off",
                  [](AlarmSettings& s) { s.sound = false; }},
        FieldCase{"CommandGiven", Page::IdCommand, none, "", "/bin/sh",
                  [](AlarmSettings& s) { s.command = "/bin/sh"; }},
        FieldCase{"CommandRemoved", Page::IdCommand,
                  [](AlarmSettings& s) { s.command = "/bin/sh"; }, "/bin/sh", "  ",
                  [](AlarmSettings& s) { s.command.clear(); }},
        FieldCase{"CommandTimeLimit", Page::IdCommandSeconds, none, "10", "300",
                  [](AlarmSettings& s) { s.commandTimeoutSeconds = 300; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AlarmPageTest, RulesAreShownByTheirNames) {
    const char* const names[] = {"loudness", "silence", "peak",     "not-running",
                                 "stale",    "no-data", "programme"};
    // The names are listed in AlarmRule order, so the box at offset r must carry the r-th name.
    for (int r = 0; r < kAlarmRuleCount; ++r) {
        auto* box = qobject_cast<QCheckBox*>(control(Page::IdRuleEnabled + r));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), names[r]);
    }
    // Two fixed stages, no level; latched, no delays; one alarm for the
    // whole system, not turned off per service.
    EXPECT_EQ(dialog.findChild<QWidget*>(QString::number(Page::IdRuleLevel)), nullptr);
    // The programme rule has no raise-delay field and the no-data rule has no per-service switch,
    // so neither id may name a control.
    EXPECT_EQ(
        dialog.findChild<QWidget*>(QString::number(rule(Page::IdRaise, AlarmRule::Programme))),
        nullptr);
    EXPECT_EQ(dialog.findChild<QWidget*>(
                  QString::number(rule(Page::IdServiceRuleOff, AlarmRule::NoData))),
              nullptr);
}

// "OK" with nothing changed gives back exactly what was given, every service
// included; Cancel gives back what was given whatever was changed.
TEST_F(AlarmPageTest, UnchangedOrCancelledGivesBackWhatWasGiven) {
    // Each kind of field differs from the defaults here, so an "OK" that put back a default
    // anywhere would make the comparison fail.
    AlarmSettings given;
    given.enabled = false;
    given.rule(AlarmRule::Silence) = {false, AlarmLevel::Warning, 30, 4};
    given.peakChannelDB = -3.0f;
    // Service indexes are 0-based; index 5 is shown in the list as service 6.
    given.services[5].setDisabled(AlarmRule::Peak, true);
    given.services[20].toleranceLU = 1.5f;
    // A bit the page shows nowhere (no-data per service) is kept too.
    given.services[9].setDisabled(AlarmRule::NoData, true);
    given.command = "/bin/sh";
    given.commandTimeoutSeconds = 42;
    given.sound = false;

    dialog.setAlarmSettings(given);
    pressOk();
    ASSERT_TRUE(accepted()) << recorder.last;
    EXPECT_EQ(dialog.alarmSettings(), given);

    // A second dialog is used because the first one was already accepted; it shares the same
    // viewer settings.
    CPreferencesDialog cancelled(settings, {});
    cancelled.setAlarmSettings(given);
    // Every field is set to "1" and every box toggled, so any value that leaked through Cancel
    // would differ from what was given.
    for (QLineEdit* edit : cancelled.alarmPage()->findChildren<QLineEdit*>())
        edit->setText("1");
    for (QCheckBox* box : cancelled.alarmPage()->findChildren<QCheckBox*>())
        box->click();
    qobject_cast<QPushButton*>(cancelled.dlgItem(CPreferencesDialog::IdCancel))->click();
    EXPECT_EQ(cancelled.alarmSettings(), given);
}

// ---- Per service: numbered 1 to 32, stored by index 0 to 31 ----

struct ServiceCase {
    const char* name;
    int number; // as the list shows it
};

void PrintTo(const ServiceCase& c, std::ostream* os) {
    *os << c.name;
}

class ServiceOverride : public AlarmPageTest, public ::testing::WithParamInterface<ServiceCase> {};

TEST_P(ServiceOverride, ShowsAndStoresTheServicesOwnRulesAndTolerance) {
    // The list numbers services from 1 and the settings index them from 0: number 1 is index 0,
    // number 32 is index 31.
    const int index = GetParam().number - 1;
    AlarmSettings given;
    given.services[index].setDisabled(AlarmRule::Stale, true);
    given.services[index].toleranceLU = 2.0f;
    dialog.setAlarmSettings(given);
    auto* service = qobject_cast<QComboBox*>(control(Page::IdService));
    ASSERT_NE(service, nullptr);
    ASSERT_EQ(service->count(), 32);
    EXPECT_EQ(service->itemText(0), "1");
    EXPECT_EQ(service->itemText(31), "32");

    // Picking the service by its text loads that service's switches and tolerance into the shared
    // per-service controls.
    change(service, QString::number(GetParam().number));
    EXPECT_EQ(shown(control(rule(Page::IdServiceRuleOff, AlarmRule::Stale))), "on");
    EXPECT_EQ(shown(control(rule(Page::IdServiceRuleOff, AlarmRule::Silence))), "off");
    EXPECT_EQ(shown(control(Page::IdTolerance)), "2");
    change(control(rule(Page::IdServiceRuleOff, AlarmRule::Silence)), "on");
    change(control(rule(Page::IdServiceRuleOff, AlarmRule::Stale)), "off");
    change(control(Page::IdTolerance), "0.5");
    // Another service shown meanwhile keeps its own values.
    change(service, index == 0 ? "2" : "31");
    EXPECT_EQ(shown(control(rule(Page::IdServiceRuleOff, AlarmRule::Silence))), "off");
    EXPECT_EQ(shown(control(Page::IdTolerance)), "0");
    // A change made on the neighbour must be stored for the neighbour alone.
    change(control(rule(Page::IdServiceRuleOff, AlarmRule::Peak)), "on");

    pressOk();
    ASSERT_TRUE(accepted()) << recorder.last;
    // Built from defaults: the stale switch given for the service was turned off by the user and
    // so is absent, silence and the tolerance of 0.5 are new, and the neighbour has only peak
    // switched off.
    AlarmSettings expected;
    expected.services[index].setDisabled(AlarmRule::Silence, true);
    expected.services[index].toleranceLU = 0.5f;
    expected.services[index == 0 ? 1 : 30].setDisabled(AlarmRule::Peak, true);
    EXPECT_EQ(dialog.alarmSettings(), expected);
}

INSTANTIATE_TEST_SUITE_P(Services, ServiceOverride,
                         ::testing::Values(ServiceCase{"First", 1}, ServiceCase{"Last", 32}),
                         [](const auto& info) { return std::string(info.param.name); });

// A tolerance refused on a service other than the one shown: the page shows
// that service, with the field marked.
TEST_F(AlarmPageTest, ARefusedToleranceShowsItsService) {
    // The tolerance 61 is typed on service 32, beyond the range 0 to 60, and then both the service
    // and the page are moved away, so "OK" must bring back the very service and page where the bad
    // value sits.
    auto* service = qobject_cast<QComboBox*>(control(Page::IdService));
    change(service, "32");
    change(control(Page::IdTolerance), "61");
    change(service, "1");
    dialog.pages()->setCurrentIndex(0);
    pressOk();
    EXPECT_FALSE(accepted());
    EXPECT_EQ(service->currentText(), "32");
    EXPECT_EQ(shown(control(Page::IdTolerance)), "61");
    EXPECT_TRUE(CPreferencesDialog::isMarked(control(Page::IdTolerance)));
    EXPECT_EQ(dialog.pages()->currentWidget(), dialog.alarmPage());
    EXPECT_NE(recorder.last.find("The loudness tolerance of service 32 is a number from 0 to 60"),
              std::string::npos)
        << recorder.last;
}

// ---- Values that cannot be taken ----

struct BadCase {
    const char* name;
    int id;
    QString typed;
    const char* message; // a part of the message
};

void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedValue : public AlarmPageTest, public ::testing::WithParamInterface<BadCase> {};

// The field is marked with the reason, the alarm page is shown, the dialog
// stays open and neither the alarm settings nor the record change.
TEST_P(RefusedValue, IsMarkedWithItsReasonAndNothingChanges) {
    const BadCase& c = GetParam();
    AlarmSettings given;
    given.peakChannelDB = -2.0f;
    dialog.setAlarmSettings(given);
    // Set after the dialog was built and checked after the refusal: a refused "OK" must not write
    // into the viewer settings either.
    settings.RemotePort = 4000;
    dialog.show();
    dialog.pages()->setCurrentIndex(0);
    // A valid change on the same page must be dropped along with the refused one, so alarmSettings
    // still equals what was given.
    change(control(Page::IdSound), "off");
    change(control(c.id), c.typed);
    pressOk();
    EXPECT_TRUE(dialog.isVisible());
    // Exactly one message, only for the refused field; the sound change above must not add one.
    EXPECT_EQ(recorder.messages, 1);
    EXPECT_NE(recorder.last.find(c.message), std::string::npos) << recorder.last;
    EXPECT_TRUE(CPreferencesDialog::isMarked(control(c.id)));
    EXPECT_EQ(dialog.pages()->currentWidget(), dialog.alarmPage());
    EXPECT_EQ(dialog.alarmSettings(), given);
    EXPECT_EQ(settings.RemotePort, 4000);
}

// Delays are whole seconds from 0 to 3600, thresholds have their own ranges, "," is not taken as
// the decimal point, the command must be the full path of an executable file without brackets or a
// line break, and its time limit runs from 1 to 300.
INSTANTIATE_TEST_SUITE_P(
    Values, RefusedValue,
    ::testing::Values(
        BadCase{"RaiseDelayBeyondAnHour", rule(Page::IdRaise, AlarmRule::Silence), "3601",
                "The raise delay of the silence rule is a whole number of seconds from 0 to 3600"},
        BadCase{"NegativeClearDelay", rule(Page::IdClear, AlarmRule::Peak), "-1",
                "The clear delay of the peak rule is a whole number of seconds"},
        BadCase{"DelayInLetters", rule(Page::IdRaise, AlarmRule::Loudness), "ten",
                "The raise delay of the loudness rule"},
        BadCase{"EmptyDelay", rule(Page::IdClear, AlarmRule::NoData), "",
                "The clear delay of the no-data rule"},
        BadCase{"FractionalDelay", rule(Page::IdRaise, AlarmRule::Stale), "1.5",
                "The raise delay of the stale rule"},
        BadCase{"NegativeBeyond", Page::IdThreshold + 0, "-1",
                "\"Loudness alarm: beyond the warning by\" is a number from 0 to 60 LU"},
        BadCase{"SilenceAboveFullScale", Page::IdThreshold + 1, "5",
                "\"Silence: momentary loudness at or below\" is a number from -100 to 0 LUFS"},
        BadCase{"SilenceChannelBelowRange", Page::IdThreshold + 2, "-101",
                "\"Silence: every channel at or below\" is a number from -100 to 0 dB"},
        BadCase{"PeakBeyondRange", Page::IdThreshold + 3, "21",
                "\"Peak: a channel at or above\" is a number from -60 to 20 dB"},
        BadCase{"DecimalComma", Page::IdThreshold + 3, "-1,5", "\".\" as the decimal point"},
        BadCase{"ToleranceNegative", Page::IdTolerance, "-1",
                "The loudness tolerance of service 1 is a number from 0 to 60"},
        BadCase{"CommandWithoutPath", Page::IdCommand, "page-me",
                "The command is the full path of a program"},
        BadCase{"CommandLine", Page::IdCommand, "/bin/sh -c 'echo x'", "is not an executable file"},
        BadCase{"CommandMissing", Page::IdCommand, "/nonexistent/alarm-hook",
                "\"/nonexistent/alarm-hook\" is not an executable file"},
        BadCase{"CommandDirectory", Page::IdCommand, "/tmp", "is not an executable file"},
        BadCase{"CommandWithBracket", Page::IdCommand, "/opt/[hooks]/page",
                "must not contain a line break, \"[\" or \"]\""},
        BadCase{"TimeLimitZero", Page::IdCommandSeconds, "0",
                "The command's time limit is a whole number of seconds from 1 to 300"},
        BadCase{"TimeLimitBeyond", Page::IdCommandSeconds, "301",
                "The command's time limit is a whole number of seconds from 1 to 300"}),
    [](const auto& info) { return std::string(info.param.name); });

// The command must be a file the viewer may run: a plain file without
// execute permission is refused, the same file made executable is taken.
TEST_F(AlarmPageTest, TheCommandMustBeAnExecutableFile) {
    // The script gets no execute bits first (0644) and is refused; then it gets them (0755) and
    // the same dialog, still open after the refusal, takes it on a second "OK".
    TempDirectory dir;
    const std::string hook = dir.path() + "hook.sh";
    writeBytes(hook, "#!/bin/sh\nexit 0\n");
    ASSERT_EQ(::chmod(hook.c_str(), 0644), 0);
    change(control(Page::IdCommand), QString::fromStdString(hook));
    pressOk();
    EXPECT_FALSE(accepted());
    EXPECT_NE(recorder.last.find("is not an executable file"), std::string::npos) << recorder.last;

    ASSERT_EQ(::chmod(hook.c_str(), 0755), 0);
    pressOk();
    ASSERT_TRUE(accepted()) << recorder.last;
    EXPECT_EQ(dialog.alarmSettings().command, hook);
    // Taking the value also removes the mark left on the field by the first refusal.
    EXPECT_FALSE(CPreferencesDialog::isMarked(control(Page::IdCommand)));
}

// "Browse..." puts the chosen program into the field; giving up keeps it.
TEST_F(AlarmPageTest, BrowseFillsTheCommand) {
    // Replaces the file chooser: the lambda records the text it is offered and returns answer,
    // where an empty answer stands for giving up.
    QString offered;
    QString answer = "/usr/local/bin/page-duty";
    dialog.alarmPage()->setChooseProgram([&](QWidget*, const QString& current) {
        offered = current;
        return answer;
    });
    change(control(Page::IdCommand), " /bin/sh ");
    qobject_cast<QPushButton*>(control(Page::IdBrowse))->click();
    // The chooser is offered the field's text with its blanks trimmed.
    EXPECT_EQ(offered, "/bin/sh");
    EXPECT_EQ(shown(control(Page::IdCommand)), "/usr/local/bin/page-duty");
    answer.clear();
    qobject_cast<QPushButton*>(control(Page::IdBrowse))->click();
    // An empty answer leaves the field as it was, not blank.
    EXPECT_EQ(shown(control(Page::IdCommand)), "/usr/local/bin/page-duty");
}

// ---- Through the settings file, as the program saves it ----

TEST_F(AlarmPageTest, SavedAfterTheProgramsSectionsWhichStayAsTheyWere) {
    TempDirectory dir;
    const std::string file = CViewerSettings::filePath(dir.path());
    // The program's own sections, written first; after saving they must still open the file
    // unchanged, with the alarm section following them.
    const std::string programs = "[Application]\nActView=1\nTotLiveViewerItems=16\n\n"
                                 "[Remote]\nRemoteAddress=239.1.2.3\nRemotePort=5000\n\n";
    writeBytes(file, programs);

    CPreferencesDialog fromFile(settings, {});
    fromFile.setAlarmSettings(loadAlarmSettings(file));
    auto* page = fromFile.alarmPage();
    change(page->findChild<QWidget*>(QString::number(rule(Page::IdRaise, AlarmRule::Silence))),
           "30");
    change(page->findChild<QWidget*>(QString::number(Page::IdSound)), "off");
    change(page->findChild<QWidget*>(QString::number(Page::IdService)), "32");
    change(page->findChild<QWidget*>(QString::number(Page::IdTolerance)), "1.5");
    // Accepting directly runs the same checks as the OK button; the result is asserted so a
    // refusal shows its message.
    fromFile.accept();
    ASSERT_EQ(fromFile.result(), QDialog::Accepted) << recorder.last;
    int error = -1;
    ASSERT_TRUE(saveAlarmSettings(fromFile.alarmSettings(), file, error));

    const std::string text = readBytes(file);
    // rfind with position 0 only matches at the very start, so this holds only when the file
    // begins with the program's sections followed by "[ServiceAlarms]".
    EXPECT_EQ(text.rfind(programs + "[ServiceAlarms]\n", 0), 0u) << text;
    // Service 32 is stored under its index, 31, in the key; the untouched time limit of 10 is
    // written as well.
    for (const char* line : {"\nSilenceRaiseSeconds=30\n", "\nSound=0\n",
                             "\nService31ToleranceLU=1.5\n", "\nCommandTimeoutSeconds=10\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    const AlarmSettings read = loadAlarmSettings(file);
    EXPECT_EQ(read, fromFile.alarmSettings());

    // A fresh dialog given the settings read back shows the tolerance of service 32 again, which
    // closes the round trip from page to file and back to page.
    CPreferencesDialog again(settings, {});
    again.setAlarmSettings(read);
    auto* service = again.findChild<QComboBox*>(QString::number(Page::IdService));
    change(service, "32");
    EXPECT_EQ(shown(again.findChild<QWidget*>(QString::number(Page::IdTolerance))), "1.5");
}

} // namespace
