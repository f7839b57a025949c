#pragma once

#include "core/alarms/AlarmEngine.h"
#include "core/alarms/AlarmFeed.h"
#include "core/alarms/AlarmSettings.h"
#include "core/alarms/AlarmTicker.h"
#include "core/files/SaveFailures.h"
#include "core/locations/DataFolders.h"
#include "core/reception/PresentationFlags.h"
#include "core/reception/ReceptionEndpoint.h"
#include "core/settings/ViewerSettings.h"
#include "viewer/app/ProgramMessages.h"
#include "viewer/platform/Commands.h"
#include "viewer/platform/MessageBox.h"
#include "viewer/app/AlarmOutputs.h"
#include "viewer/wall/AlarmWatch.h"
#include "viewer/wall/MonitorList.h"
#include "viewer/wall/ViewerHost.h"

#include <QObject>

#include <memory>
#include <optional>
#include <string>

class CMainFrame;
class LoudnessLogControl;
class LoudnessHistoryWindow;
class ManualWindow;
class QSoundEffect;
class QWidget;

// The application object: owns the process-wide state (data folders,
// monitor list, settings, the network side and the presentation flags) and
// brings the program up and down.
class CQuelvoxLVApp : public QObject, public ViewerHost, public CommandTarget {
    Q_OBJECT
  public:
    static constexpr const char* kManualPath = "Help/QuelvoxManual.pdf";
    static constexpr const char* kSoundPath = "Wavs/Notify.wav";
    static constexpr const char* kAlarmSoundPath = "Wavs/Alarm.wav";

    explicit CQuelvoxLVApp(DataFolders folders);
    // Everything in one folder (as --data-dir does).
    explicit CQuelvoxLVApp(const std::string& oneFolder)
        : CQuelvoxLVApp(DataFolders::inOneFolder(oneFolder)) {}
    ~CQuelvoxLVApp() override;

    // Loads the settings, lists the interfaces, opens the socket (with its
    // messages), creates and shows the main frame, whose viewer starts
    // reception. False when the program cannot run.
    bool InitInstance(bool showWindow = true);
    // Saves the settings and closes the socket; the frame is gone by then.
    int ExitInstance();

    CMainFrame* mainFrame() { return frame.get(); }
    // Brings the main window to the front (a second start asked for it).
    void raiseMainFrame();
    // Closes the main frame (as "Exit" does); the viewer saves and stops.
    void closeMainFrame();
    // The one way out, for File > Exit, closing the main window and the
    // termination signals alike: from here on no box opens; every open box
    // and window is closed and the event loops (a box's too) end, so the
    // program goes on to ExitInstance, which stops the workers and saves.
    // `why` goes to the operational log. A second request changes nothing.
    void requestExit(const std::string& why);
    bool exitRequested() const { return exiting; }

    // ViewerHost
    CViewerSettings& settings() override { return viewerSettings; }
    PresentationFlags& presentationFlags() override { return flags; }
    ReceptionEndpoint& endpoint() override { return *network; }
    MonitorList& monitors() override { return monitorList; }
    // The report results, logs and loudness log live here.
    const std::string& dataDirectory() const override { return folders.dataDir; }
    const DataFolders& dataFolders() const { return folders; }
    void saveSettings() override;
    void playNotifySound() override;
    WallAlarms* wallAlarms() override { return wall.get(); }
    void playAlarmSound() override;
    bool alarmSoundOn() const override;

    // The alarm engine, fed on the receive thread from InitInstance on.
    AlarmEngine& alarmEngine() { return *engine; }
    const AlarmSettings& alarmSettings() const { return alarms; }
    // New alarm settings (Preferences): saved into the settings file at once
    // and taken by the engine from its next evaluation.
    void applyAlarmSettings(const AlarmSettings& settings);
    // The time-driven rules run from the start of reception until the exit.
    bool alarmsTicking() const { return alarmTicker.has_value(); }

    // CommandTarget: About and Manual.
    bool onCommand(int id) override;

    // Hands the reception settings of the record to the network side.
    void syncReceptionSettings();
    // The alarm settings in use (read from the settings file at the start),
    // for Preferences to show.
    const AlarmSettings& storedAlarmSettings() const { return alarms; }
    // The message layer for the core (message boxes on the UI thread).
    UserMessages& userMessages() { return messages; }
    // The loudness log; null before InitInstance.
    LoudnessLogControl* loudnessLogControl() { return loudnessLog.get(); }
    // Where F1 finds the manual.
    std::string manualPath() const;
    // The manual's window once F1 opened it; null before (and always
    // without the PDF module).
    ManualWindow* manual();
    LoudnessHistoryWindow* history() { return historyWindow.get(); }

  private:
    void showAbout();
    void tellSettingsNotLoaded();
    void tellSettingsNotSaved(int error);
    void openManual();
    void exportLoudnessLog();
    void showLoudnessHistory();
    void startAlarms();
    // Takes the settings into use without saving them.
    void useAlarmSettings(const AlarmSettings& settings);
    void stopAlarms();

    MonitorList monitorList;
    CViewerSettings viewerSettings;
    DataFolders folders;
    PresentationFlags flags;
    QtUserMessages boxes;
    ProgramMessages messages{boxes};
    // The loudness log writes its own lines to the operational log.
    ProgramMessages loudnessLogMessages{boxes, true};
    std::unique_ptr<ReceptionEndpoint> network;
    // Declared before the frame (whose receive thread feeds the engine) and
    // the ticker before the engine: both stop before it goes away.
    AlarmSettings alarms;
    // Before the engine: it outlives every call the engine makes into it.
    AlarmOutputs alarmOutputs;
    std::unique_ptr<AlarmEngine> engine;
    std::unique_ptr<AlarmFeed> alarmFeed;
    std::optional<AlarmTicker> alarmTicker;
    std::unique_ptr<WallAlarms> wall;
    // Declared before the frame: it outlives the receive thread that feeds it.
    std::unique_ptr<LoudnessLogControl> loudnessLog;
    std::unique_ptr<CMainFrame> frame;
    std::unique_ptr<LoudnessHistoryWindow> historyWindow;
    std::unique_ptr<QWidget> manualWindow; // a ManualWindow
    QSoundEffect* notifySound = nullptr;
    QSoundEffect* alarmSound = nullptr;
    SaveFailures settingsFailures;
    bool exiting = false; // no message boxes once the program is ending
};
