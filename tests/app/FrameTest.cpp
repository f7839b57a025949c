// The application object and the main frame offscreen, inside the test's
// private network namespace.
#include "ViewerTestSupport.h"

#include "../reception/PrivateNetwork.h"
#include "app/MainFrame.h"
#include "app/QuelvoxLVApp.h"
#include "liveview/LiveViewer.h"
#include "reports/ReportResultsFile.h"
#include "settings/PreferencesDialog.h"

#include <QCheckBox>
#include <QTimer>

#include <QAction>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Each test writes a settings file with a [Remote] section into its own temporary directory and
// starts the whole application from it. The tests read the raised messages from the recorder.
class FrameTest : public ::testing::Test {
  protected:
    void SetUp() override { REQUIRE_PRIVATE_NETWORK(); }

    void start(const std::string& remote) {
        // The settings file has to exist before the application object is built from this
        // directory.
        std::ofstream(directory + "settingsrv.ini") << "[Remote]\n" << remote << "\n";
        app = std::make_unique<CQuelvoxLVApp>(directory);
        ASSERT_TRUE(app->InitInstance(true));
    }
    void TearDown() override {
        // ExitInstance runs only when start got as far as creating the application. The directory
        // is removed either way.
        if (app)
            app->ExitInstance();
        std::filesystem::remove_all(directory);
    }

    apptest::MessageRecorder recorder;
    std::string directory = apptest::makeTempDirectory();
    std::unique_ptr<CQuelvoxLVApp> app;
};

// The bind failure is expected to produce the first message, with the application title as caption
// and an error icon. The main window must still be shown afterwards.
TEST_F(FrameTest, SocketThatCannotOpenShowsItsMessageAndTheWindowStillOpens) {
    // 192.0.2.1 belongs to no interface here: binding to it fails.
    start("RemoteAddress=192.0.2.1\nRemotePort=47312");
    const auto shown = recorder.messages();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0].text, "Could not bind socket!");
    EXPECT_EQ(shown[0].caption, kApplicationTitle);
    EXPECT_EQ(shown[0].icon, MessageIcon::Error);
    ASSERT_NE(app->mainFrame(), nullptr);
    EXPECT_TRUE(app->mainFrame()->isVisible());
    EXPECT_EQ(app->mainFrame()->windowTitle().toStdString(), kApplicationTitle);
}

TEST_F(FrameTest, MenusCarryTheirKeysAndTheViewChecks) {
    // Each test uses its own port, from 47312 to 47319.
    start("RemoteAddress=127.0.0.1\nRemotePort=47313");
    CMainFrame& frame = *app->mainFrame();
    struct Case {
        int id;
        const char* text;
        const char* key;
    };
    for (const Case& c :
         {Case{cmd::kExit, "E&xit", ""}, Case{cmd::kPreferences, "Preferences...", "Ctrl+P"},
          Case{cmd::kLiveViewer, "Live Viewer", "Ctrl+1"},
          Case{cmd::kReportViewer, "Report Viewer", "Ctrl+2"},
          Case{cmd::kManual, "Manual...", "F1"},
          Case{cmd::kAbout, "&About Quelvox Remote Viewer...", ""}}) {
        QAction* action = frame.action(c.id);
        ASSERT_NE(action, nullptr) << c.text;
        EXPECT_EQ(action->text().toStdString(), c.text);
        EXPECT_EQ(action->shortcut().toString().toStdString(), c.key) << c.text;
    }
    // By default the live view is the checked one.
    EXPECT_TRUE(frame.commandState(cmd::kLiveViewer).checked);
    EXPECT_FALSE(frame.commandState(cmd::kReportViewer).checked);
}

TEST_F(FrameTest, KeysSwitchViewsAndEditKeysDoNothing) {
    start("RemoteAddress=127.0.0.1\nRemotePort=47314");
    CMainFrame& frame = *app->mainFrame();
    QApplication::setActiveWindow(&frame);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    QTest::keyClick(&frame.viewer(), Qt::Key_2, Qt::ControlModifier);
    // ActView is 1 for the report view and 0 for the live view.
    EXPECT_EQ(app->settings().ActView, 1);
    QTest::keyClick(&frame.viewer(), Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(app->settings().ActView, 0);

    // Edit and pane commands reach no handler anywhere in the chain.
    for (int id : {cmd::kEditCopy, cmd::kEditCut, cmd::kEditPaste, cmd::kEditUndo, cmd::kNextPane,
                   cmd::kPreviousPane})
        EXPECT_FALSE(frame.routeCommand(id)) << id;
    // Ctrl+C and F6 are sent as real keys, and the view must stay unchanged.
    QTest::keyClick(&frame.viewer(), Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(&frame.viewer(), Qt::Key_F6);
    EXPECT_EQ(app->settings().ActView, 0);
}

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

TEST_F(FrameTest, ExitFromFullScreenBringsTheViewerBackAndCloses) {
    start("RemoteAddress=127.0.0.1\nRemotePort=47319");
    CLiveViewer& viewer = app->mainFrame()->viewer();
    viewer.toggleFullScreen();
    ASSERT_TRUE(viewer.isFullScreen());
    // Closing the frame while the viewer is full screen has to bring the viewer back into the
    // frame as its window and leave it hidden.
    app->closeMainFrame();
    EXPECT_FALSE(viewer.isFullScreen());
    EXPECT_EQ(viewer.window(), app->mainFrame());
    EXPECT_FALSE(viewer.isVisible()) << "no window of the program is left open";
}

TEST_F(FrameTest, ExitSavesEveryKeyOfTheSettings) {
    start("RemoteAddress=127.0.0.1\nRemotePort=47316");
    app->settings().TotLiveViewerItems = 9;
    app->closeMainFrame();
    app->ExitInstance();
    app.reset();
    // The application is destroyed before reading, so the file holds what exit wrote. Values are
    // checked only for the keys this test set.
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
                            "bUseDifferentRemoteViewerSettings="})
        EXPECT_NE(file.find(key), std::string::npos) << key;
}

// Runs `edit` on the Preferences dialog as soon as it shows, then closes it.
void whenPreferencesShow(std::function<void(CPreferencesDialog&)> edit) {
    // The zero-delay timer fires from inside the dialog's own event loop. It must therefore be
    // armed before OnPreferences is called, and then it finds the dialog as the active modal
    // widget.
    QTimer::singleShot(0, [edit = std::move(edit)] {
        auto* dialog = qobject_cast<CPreferencesDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        edit(*dialog);
    });
}

TEST_F(FrameTest, PreferencesCancelledStillSavesRestartsAndRefreshes) {
    start("RemoteEnabled=1\nRemoteAddress=192.0.2.1\nRemotePort=47317");
    // RemoteEnabled=1 with an unbound address gives exactly one bind failure at start-up.
    ASSERT_EQ(recorder.messages().size(), 1u) << "the start-up bind failure";
    // The file is removed so that its reappearance proves the settings are saved even when the
    // dialog is cancelled.
    std::filesystem::remove(directory + "settingsrv.ini");
    CLiveViewer& viewer = app->mainFrame()->viewer();
    viewer.onCommand(cmd::kReportViewer);
    viewer.slots.modify(0, [](ServiceSlot& s) { s.reportRows.resize(2); });

    whenPreferencesShow([](CPreferencesDialog& dialog) { dialog.reject(); });
    app->mainFrame()->OnPreferences();

    EXPECT_TRUE(std::filesystem::exists(directory + "settingsrv.ini"));
    // The two rows in slot 0 must reach the report list, which shows the list was refreshed after
    // the dialog closed.
    EXPECT_EQ(viewer.reportTile(0).list()->listModel().itemCount(), 2);
    // RemoteEnabled 1: the socket is opened again at once, with its messages.
    EXPECT_TRUE(apptest::waitFor([&] { return recorder.messages().size() == 2; }));
    EXPECT_EQ(recorder.messages().back().text, "Could not bind socket!");
}

TEST_F(FrameTest, ClearingTheSaveFlagDeletesTheResultsFileAtOnce) {
    start("RemoteAddress=127.0.0.1\nRemotePort=47318");
    CLiveViewer& viewer = app->mainFrame()->viewer();
    viewer.slots.modify(1, [](ServiceSlot& s) { s.reportRows.resize(1); });
    // The results file must exist before the flag is cleared, so that its disappearance can be
    // observed.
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

} // namespace
