// The application object and the main frame offscreen, inside the test's
// private network namespace.
#include "tests/viewer/app/AppFixture.h"

#include "core/reports/ReportResultsFile.h"
#include "tests/support/PrivateNetwork.h"
#include "viewer/app/MainFrame.h"
#include "viewer/app/QuelvoxLVApp.h"
#ifdef QUELVOX_HAVE_PDF
#include "viewer/app/ManualWindow.h"
#endif
#include "viewer/preferences/AlarmPreferencesPage.h"
#include "viewer/preferences/PreferencesDialog.h"
#include "viewer/wall/LiveViewer.h"

#include <QCheckBox>
#include <QFrame>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QTimer>

#include <QAction>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Adds nothing to the fixture: each test calls start with the [Remote] lines it needs, and
// TearDown ends the application and removes the settings directory.
class FrameTest : public apptest::AppFixture {};

// The recorder stays empty because the bind failure opens no box at start-up, yet the main frame
// is still created, shown and titled with kApplicationTitle.
TEST_F(FrameTest, SocketThatCannotOpenStillOpensTheWindow) {
    // 192.0.2.1 belongs to no interface here: binding to it fails. The strip
    // on the wall says so (ExitSequenceTest); no box waits at start-up.
    start("RemoteAddress=192.0.2.1\nRemotePort=47312");
    EXPECT_TRUE(recorder.messages().empty());
    ASSERT_NE(app->mainFrame(), nullptr);
    EXPECT_TRUE(app->mainFrame()->isVisible());
    EXPECT_EQ(app->mainFrame()->windowTitle().toStdString(), kApplicationTitle);
}

// Each command is looked up by its id through frame.action. The text keeps the ampersand mnemonic,
// and the shortcut is compared as QKeySequence::toString gives it, so an empty key means the
// action has no shortcut (Exit and About).
TEST_F(FrameTest, MenusCarryTheirKeysAndTheViewChecks) {
    start("RemoteAddress=127.0.0.1\nRemotePort=47313");
    CMainFrame& frame = *app->mainFrame();
    struct Case {
        int id;
        const char* text;
        const char* key;
    };
    for (const Case& c :
         {Case{cmd::kExit, "E&xit", ""}, Case{cmd::kPreferences, "&Preferences...", "Ctrl+P"},
          Case{cmd::kExportLoudnessLog, "&Export Loudness Log...", "Ctrl+E"},
          Case{cmd::kLoudnessHistory, "Loudness &History", "Ctrl+H"},
          Case{cmd::kLiveViewer, "&Live Viewer", "Ctrl+1"},
          Case{cmd::kReportViewer, "&Report Viewer", "Ctrl+2"},
          Case{cmd::kAcknowledgeAllAlarms, "Acknowledge &All Alarms", "Ctrl+Shift+A"},
          Case{cmd::kMuteAlarmSound, "&Mute Alarm Sound for 10 Minutes", "Ctrl+Shift+M"},
          Case{cmd::kManual, "&Manual...", "F1"},
          Case{cmd::kAbout, "&About Quelvox Remote Viewer...", ""}}) {
        QAction* action = frame.action(c.id);
        ASSERT_NE(action, nullptr) << c.text;
        EXPECT_EQ(action->text().toStdString(), c.text);
        EXPECT_EQ(action->shortcut().toString().toStdString(), c.key) << c.text;
    }
    // The settings file holds only [Remote], so the live view is the checked one of the two view
    // commands after start.
    EXPECT_TRUE(frame.commandState(cmd::kLiveViewer).checked);
    EXPECT_FALSE(frame.commandState(cmd::kReportViewer).checked);
}

// Key clicks go to the viewer widget, not to the frame. The view switch shows up in
// settings().ActView, which is 1 after Ctrl+2 and 0 after Ctrl+1.
TEST_F(FrameTest, KeysSwitchViewsAndEditKeysDoNothing) {
    start("RemoteAddress=127.0.0.1\nRemotePort=47314");
    CMainFrame& frame = *app->mainFrame();
    // Window shortcuts fire only in the active window, so the frame is activated and awaited
    // before any key is sent.
    QApplication::setActiveWindow(&frame);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    QTest::keyClick(&frame.viewer(), Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(app->settings().ActView, 1);
    QTest::keyClick(&frame.viewer(), Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(app->settings().ActView, 0);

    // Edit and pane commands reach no handler anywhere in the chain.
    for (int id : {cmd::kEditCopy, cmd::kEditCut, cmd::kEditPaste, cmd::kEditUndo, cmd::kNextPane,
                   cmd::kPreviousPane})
        EXPECT_FALSE(frame.routeCommand(id)) << id;
    // Ctrl+C and F6 land on the viewer with nothing behind them; ActView still being 0 shows they
    // switched nothing.
    QTest::keyClick(&frame.viewer(), Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(&frame.viewer(), Qt::Key_F6);
    EXPECT_EQ(app->settings().ActView, 0);
}

// routeCommand returns true when a handler in the chain took the id. The viewer takes full screen
// yet stays in place, the report view command sets ActView to 1, the unknown id 12345 is refused,
// and Exit is taken and hides the frame.
TEST_F(FrameTest, ViewerIsOfferedCommandsFirst) {
    start("RemoteAddress=127.0.0.1\nRemotePort=47315");
    CMainFrame& frame = *app->mainFrame();
    // "Toggle Fullscreen" is the viewer's, and its handler does nothing.
    EXPECT_TRUE(frame.routeCommand(cmd::kToggleFullscreen));
    EXPECT_FALSE(frame.viewer().isFullScreen());
    EXPECT_TRUE(frame.routeCommand(cmd::kReportViewer));
    EXPECT_EQ(app->settings().ActView, 1);
    EXPECT_FALSE(frame.routeCommand(12345));
    EXPECT_TRUE(frame.routeCommand(cmd::kExit));
    EXPECT_FALSE(frame.isVisible());
}

// The main frame is closed while the viewer is full screen. The viewer must first be back in the
// frame (its window() is the frame again), so it is hidden along with it and no full-screen window
// remains.
TEST_F(FrameTest, ExitFromFullScreenBringsTheViewerBackAndCloses) {
    start("RemoteAddress=127.0.0.1\nRemotePort=47319");
    CLiveViewer& viewer = app->mainFrame()->viewer();
    viewer.toggleFullScreen();
    ASSERT_TRUE(viewer.isFullScreen());
    app->closeMainFrame();
    EXPECT_FALSE(viewer.isFullScreen());
    EXPECT_EQ(viewer.window(), app->mainFrame());
    EXPECT_FALSE(viewer.isVisible()) << "no window of the program is left open";
}

// Every key is written at exit, not only changed ones. TotLiveViewerItems appears with its new
// value 9, keys never set appear with some value, and the [Remote] values given at start are
// written back unchanged.
TEST_F(FrameTest, ExitSavesEveryKeyOfTheSettings) {
    start("RemoteAddress=127.0.0.1\nRemotePort=47316");
    app->settings().TotLiveViewerItems = 9;
    app->closeMainFrame();
    // ExitInstance runs here and app is reset, so TearDown's app check skips a second
    // ExitInstance. The file is read only after both.
    app->ExitInstance();
    app.reset();
    const std::string file = apptest::readFile(directory + "settingsrv.ini");
    for (const char* key : {"RemoteEnabled=",
                            "RemoteNetworkInterface=",
                            "RemoteAddress=127.0.0.1",
                            "RemotePort=47316",
                            "TotLiveViewerItems=9",
                            "TotLiveViewerItemsRV=",
                            "LiveViewItem16=",
                            "LiveViewItemRV16=",
                            "UseMultipleMonitors=",
                            "ActView=",
                            "ServiceMeterMode=",
                            "ReportViewDisplayIntegrated=",
                            "ReportViewDisplayHandleMMLMSL=",
                            "FlashWhenRecordingStarted=",
                            "colorOKBack=",
                            "colorOKLabel=",
                            "colorErrorBack=",
                            "colorErrorLabel=",
                            "bSaveReportListOnExit=",
                            "bPlaySoundOnNewRecording=",
                            "bUseDifferentRemoteViewerSettings=",
                            "StaleAfterSeconds=3"})
        EXPECT_NE(file.find(key), std::string::npos) << key;
}

// Runs `edit` on the Preferences dialog as soon as it shows, then closes it.
void whenPreferencesShow(std::function<void(CPreferencesDialog&)> edit) {
    // singleShot(0) queues the lambda until the event loop runs, which is inside the modal dialog
    // that OnPreferences opens, so activeModalWidget is the dialog. The dialog closes only if edit
    // accepts or rejects it, and every edit here does one of the two.
    QTimer::singleShot(0, [edit = std::move(edit)] {
        auto* dialog = qobject_cast<CPreferencesDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        edit(*dialog);
    });
}

// RemoteEnabled=1 on the unbindable 192.0.2.1. The file is deleted before Preferences to show that
// even Cancel writes it. The two report rows must still be listed after the refresh, and the
// reopened socket's failure now comes as a box.
TEST_F(FrameTest, PreferencesCancelledStillSavesRestartsAndRefreshes) {
    start("RemoteEnabled=1\nRemoteAddress=192.0.2.1\nRemotePort=47317");
    ASSERT_EQ(recorder.messages().size(), 0u) << "the start-up bind failure is on the strip";
    std::filesystem::remove(directory + "settingsrv.ini");
    CLiveViewer& viewer = app->mainFrame()->viewer();
    viewer.onCommand(cmd::kReportViewer);
    // Gives service slot 0 two report rows; only their count matters to itemCount below.
    viewer.slots.modify(0, [](ServiceSlot& s) { s.reportRows.resize(2); });

    whenPreferencesShow([](CPreferencesDialog& dialog) { dialog.reject(); });
    app->mainFrame()->OnPreferences();

    EXPECT_TRUE(std::filesystem::exists(directory + "settingsrv.ini"));
    EXPECT_EQ(viewer.reportTile(0).list()->listModel().itemCount(), 2);
    // RemoteEnabled 1: the socket is opened again at once, with its messages.
    EXPECT_TRUE(apptest::waitFor([&] { return recorder.messages().size() == 1; }));
    EXPECT_EQ(recorder.messages().back().text, "Could not bind socket!");
}

// Results of slot 1 are saved first so the file exists. Unticking IdSaveReportList and pressing OK
// must delete it at once and write bSaveReportListOnExit=0, without waiting for exit.
TEST_F(FrameTest, ClearingTheSaveFlagDeletesTheResultsFileAtOnce) {
    start("RemoteAddress=127.0.0.1\nRemotePort=47318");
    CLiveViewer& viewer = app->mainFrame()->viewer();
    viewer.slots.modify(1, [](ServiceSlot& s) { s.reportRows.resize(1); });
    ASSERT_TRUE(saveReportResults(viewer.slots, directory));

    whenPreferencesShow([](CPreferencesDialog& dialog) {
        auto* save = qobject_cast<QCheckBox*>(dialog.dlgItem(CPreferencesDialog::IdSaveReportList));
        ASSERT_NE(save, nullptr);
        save->setChecked(false);
        dialog.accept();
    });
    app->mainFrame()->OnPreferences();

    EXPECT_EQ(app->settings().bSaveReportListOnExit, 0);
    EXPECT_FALSE(std::filesystem::exists(reportResultsPath(directory)));
    EXPECT_NE(apptest::readFile(directory + "settingsrv.ini").find("bSaveReportListOnExit=0"),
              std::string::npos);
}

// The alarm page shows the settings in use (read from the settings file at
// the start); OK saves the page into the section of its own after the
// program's sections, Cancel saves nothing of it.
TEST_F(FrameTest, PreferencesOkSavesTheAlarmSettingsCancelDoesNot) {
    // The [ServiceAlarms] lines follow [Remote] in the file that start writes, so the alarm page
    // reads PeakChannelDB=-3 from it.
    start("RemoteAddress=127.0.0.1\nRemotePort=47328\n[ServiceAlarms]\nPeakChannelDB=-3");
    const auto edit = [](bool ok) {
        return [ok](CPreferencesDialog& dialog) {
            // Page controls are found by object names made of their ids in decimal; IdThreshold +
            // 3 names the field expected to hold PeakChannelDB.
            auto* peak = dialog.findChild<QLineEdit*>(
                QString::number(AlarmPreferencesPage::IdThreshold + 3));
            auto* sound =
                dialog.findChild<QCheckBox*>(QString::number(AlarmPreferencesPage::IdSound));
            ASSERT_TRUE(peak && sound);
            EXPECT_EQ(peak->text(), "-3");
            // Clicking toggles the sound box. Sound=0 after OK shows it started ticked.
            sound->click();
            ok ? dialog.accept() : dialog.reject();
        };
    };
    whenPreferencesShow(edit(true));
    app->mainFrame()->OnPreferences();
    std::string file = apptest::readFile(directory + "settingsrv.ini");
    // After OK the program's [Remote] section comes before the alarm section, and the untouched
    // PeakChannelDB=-3 is written too.
    EXPECT_LT(file.find("[Remote]"), file.find("[ServiceAlarms]")) << file;
    EXPECT_NE(file.find("\nSound=0\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\nPeakChannelDB=-3\n"), std::string::npos) << file;

    // The second round clicks Sound back on but cancels; Sound=0 still in the file shows Cancel
    // wrote nothing of the alarm page.
    whenPreferencesShow(edit(false));
    app->mainFrame()->OnPreferences();
    file = apptest::readFile(directory + "settingsrv.ini");
    EXPECT_NE(file.find("\nSound=0\n"), std::string::npos) << file;
}

// In full screen the viewer is a window of its own; the frame's keys still
// reach their commands, and F12 (seen once) brings it back.
TEST_F(FrameTest, FrameKeysWorkInFullScreen) {
    // F12 goes to the viewer while the frame is active. In full screen the viewer is its own
    // top-level window, so it is activated before the frame's Ctrl+1 and Ctrl+2 are tried there.
    start("RemoteAddress=127.0.0.1\nRemotePort=47320");
    CMainFrame& frame = *app->mainFrame();
    CLiveViewer& viewer = frame.viewer();
    QApplication::setActiveWindow(&frame);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    QTest::keyClick(&viewer, Qt::Key_F12);
    ASSERT_TRUE(viewer.isFullScreen());
    QApplication::setActiveWindow(&viewer);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&viewer));

    QTest::keyClick(&viewer, Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(app->settings().ActView, 1);
    QTest::keyClick(&viewer, Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(app->settings().ActView, 0);
    EXPECT_TRUE(viewer.isFullScreen()) << "a view switch keeps full screen";

    // A second F12 ends full screen, and the viewer's window() is the frame again.
    QTest::keyClick(&viewer, Qt::Key_F12);
    EXPECT_FALSE(viewer.isFullScreen());
    EXPECT_EQ(viewer.window(), &frame);
}

// A window manager's close of the full-screen window returns the viewer to
// the frame; the program goes on.
TEST_F(FrameTest, ClosingTheFullScreenWindowReturnsToTheFrame) {
    // viewer.close() plays the window manager's close. It returns false because the close is
    // refused, and the viewer returns into the frame with both still visible.
    start("RemoteAddress=127.0.0.1\nRemotePort=47321");
    CMainFrame& frame = *app->mainFrame();
    CLiveViewer& viewer = frame.viewer();
    viewer.toggleFullScreen();
    ASSERT_TRUE(viewer.isFullScreen());
    EXPECT_FALSE(viewer.close());
    EXPECT_FALSE(viewer.isFullScreen());
    EXPECT_EQ(viewer.window(), &frame);
    EXPECT_TRUE(viewer.isVisible());
    EXPECT_TRUE(frame.isVisible());
}

// The frame's sunken edge is as wide as the right-click shift assumes.
TEST_F(FrameTest, SunkenEdgeIsTwoPixelsUnderFusion) {
    // The central widget is a QFrame whose frameWidth is 2, and a full-screen round trip must
    // leave it at 2.
    start("RemoteAddress=127.0.0.1\nRemotePort=47322");
    auto* edge = qobject_cast<QFrame*>(app->mainFrame()->centralWidget());
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(edge->frameWidth(), 2);
    CLiveViewer& viewer = app->mainFrame()->viewer();
    viewer.toggleFullScreen();
    viewer.toggleFullScreen();
    EXPECT_EQ(edge->frameWidth(), 2) << "after a return from full screen";
}

// Turning "Use different view settings" off in Preferences makes the report
// view follow the live count at once: its lists and the menu's tick.
TEST_F(FrameTest, PreferencesApplyTheViewAtOnce) {
    // ActView=1 puts the report view up. With bUseDifferentRemoteViewerSettings=1 it follows
    // TotLiveViewerItemsRV=9, so nine report lists show, not the live count of four.
    start("RemoteAddress=127.0.0.1\nRemotePort=47323\n[Application]\nActView=1\n"
          "TotLiveViewerItems=4\nTotLiveViewerItemsRV=9\nbUseDifferentRemoteViewerSettings=1");
    CLiveViewer& viewer = app->mainFrame()->viewer();
    // Counts report tiles whose list would show if the viewer were shown; isVisibleTo ignores
    // whether the viewer's window itself is on screen.
    auto visibleLists = [&] {
        int n = 0;
        for (int k = 0; k < CLiveViewer::kTileCount; ++k)
            if (viewer.reportTile(k).list()->isVisibleTo(&viewer))
                ++n;
        return n;
    };
    ASSERT_EQ(visibleLists(), 9);
    whenPreferencesShow([](CPreferencesDialog& dialog) {
        auto* different =
            qobject_cast<QCheckBox*>(dialog.dlgItem(CPreferencesDialog::IdDifferentViewSettings));
        ASSERT_NE(different, nullptr);
        different->setChecked(false);
        dialog.accept();
    });
    app->mainFrame()->OnPreferences();
    ASSERT_EQ(app->settings().bUseDifferentRemoteViewerSettings, 0);
    EXPECT_EQ(visibleLists(), 4);
    // updateCommand fills a CommandState per command. After OK the 4-item command is ticked and
    // the 9-item one is not, so the menu follows the live count too.
    CommandState four;
    CommandState nine;
    viewer.updateCommand(cmd::kItems4, four);
    viewer.updateCommand(cmd::kItems9, nine);
    EXPECT_TRUE(four.checked);
    EXPECT_FALSE(nine.checked);
}

} // namespace

namespace {

// Help > Manual (F1): the manual opens inside the program; without it (or
// with a file that is no PDF) a box says where it belongs. Nothing depends
// on a PDF viewer of the desktop.
struct ManualCase {
    // prepare puts the file at the manual path, or leaves it absent, before F1. shown tells
    // whether the manual window should open.
    const char* name;
    void (*prepare)(const std::string& manualPath);
    bool shown;
    const char* message; // the start of the box's text; the path follows in it
};

// The PDF is complete only once painter is destroyed at the function's end, which happens before
// writer since objects go in reverse order of declaration.
void writeOnePagePdf(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    QPdfWriter writer(QString::fromStdString(path));
    QPainter painter(&writer);
    painter.drawText(100, 100, QStringLiteral("Manual"));
}

// Three cases: no file, a file of plain text, and a real one-page PDF.
const ManualCase kManualCases[] = {
    {"Missing", [](const std::string&) {}, false, "The manual is not installed."},
    {"NotAPdf",
     [](const std::string& path) {
         std::filesystem::create_directories(std::filesystem::path(path).parent_path());
         std::ofstream(path) << "not a PDF document";
     },
     false, "The manual cannot be shown: "},
    {"OnePage", writeOnePagePdf, true, ""},
};

// Reuses FrameTest's start and recorder, and takes its case from the test parameter.
class ManualTest : public FrameTest, public ::testing::WithParamInterface<ManualCase> {};

TEST_P(ManualTest, ShowsTheManualOrSaysWhereItBelongs) {
    const ManualCase& c = GetParam();
    start("RemoteAddress=127.0.0.1\nRemotePort=47318");
    // prepare runs after start, since manualPath comes from the started application, and before F1
    // so the file is in place when the manual is opened.
    c.prepare(app->manualPath());
    QApplication::setActiveWindow(app->mainFrame());
    ASSERT_TRUE(QTest::qWaitForWindowActive(app->mainFrame()));
    QTest::keyClick(&app->mainFrame()->viewer(), Qt::Key_F1);
    const auto shown = recorder.messages();
#ifdef QUELVOX_HAVE_PDF
    // With the PDF module, a valid file opens the manual window of exactly one page and no box.
    if (c.shown) {
        EXPECT_TRUE(shown.empty());
        ASSERT_NE(app->manual(), nullptr);
        EXPECT_TRUE(app->manual()->isVisible());
        EXPECT_EQ(app->manual()->pageCount(), 1);
        return;
    }
    ASSERT_EQ(shown.size(), 1u);
    // rfind(c.message, 0) == 0 holds only when the text begins with message.
    EXPECT_EQ(shown[0].text.rfind(c.message, 0), 0u) << shown[0].text;
#else
    // Without the PDF module every case is a box that names the file.
    ASSERT_EQ(shown.size(), 1u);
#endif
    // Every case reaching this line produced a single box, whose text must contain the manual
    // path.
    EXPECT_NE(shown[0].text.find(app->manualPath()), std::string::npos) << shown[0].text;
}

// Test names come from the case names, e.g.
// Cases/ManualTest.ShowsTheManualOrSaysWhereItBelongs/NotAPdf.
INSTANTIATE_TEST_SUITE_P(Cases, ManualTest, ::testing::ValuesIn(kManualCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
