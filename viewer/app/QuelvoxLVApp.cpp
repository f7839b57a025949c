#include "viewer/app/QuelvoxLVApp.h"

#include "core/files/FileSystem.h"
#include "core/oplog/OperationalLog.h"
#include "core/reports/ReportResultsFile.h"
#include "core/settings/IniSystem.h"
#include "viewer/app/AboutDialog.h"
#include "viewer/app/MainFrame.h"
#include "viewer/app/SignalHandling.h"
#include "viewer/app/WindowPlacement.h"
#include "viewer/loudnesslog/LogExportDialog.h"
#include "viewer/loudnesslog/LoudnessHistoryWindow.h"
#include "viewer/loudnesslog/LoudnessLogControl.h"
#include "viewer/wall/LiveViewer.h"
#include "viewer/wall/ScreenMonitors.h"

#ifdef QUELVOX_HAVE_PDF
#include "viewer/app/ManualWindow.h"
#endif

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <cstdio>

#ifdef QUELVOX_HAVE_MULTIMEDIA
#include <QSoundEffect>
#endif

CQuelvoxLVApp::CQuelvoxLVApp(DataFolders dataFolders) : folders(std::move(dataFolders)) {
    enumerateMonitors(monitorList);
    network = std::make_unique<ReceptionEndpoint>(messages);
    engine = std::make_unique<AlarmEngine>(alarms);
    wall = std::make_unique<WallAlarms>(WallAlarms{*engine});
}

CQuelvoxLVApp::~CQuelvoxLVApp() = default;

void CQuelvoxLVApp::syncReceptionSettings() {
    ReceptionSettings s;
    s.RemoteAddress = viewerSettings.RemoteAddress;
    s.RemotePort = viewerSettings.RemotePort;
    s.RemoteNetworkInterface = viewerSettings.RemoteNetworkInterface;
    s.bPlaySoundOnNewRecording = viewerSettings.bPlaySoundOnNewRecording != 0;
    network->settings().set(s);
    engine->setStaleAfterMs(
        static_cast<std::uint32_t>(effectiveStaleAfterSeconds(viewerSettings.StaleAfterSeconds)) *
        1000u);
}

void CQuelvoxLVApp::useAlarmSettings(const AlarmSettings& settings) {
    alarms = settings;
    engine->setSettings(settings);
    alarmOutputs.setCommand(settings.command, settings.commandTimeoutSeconds);
}

// The feed goes in front of the loudness log's observer; the ticker runs the
// stale and no-data rules between datagrams.
void CQuelvoxLVApp::startAlarms() {
    // Every change goes to the operational log, the loudness log and the command too.
    alarmOutputs.setLog(loudnessLog->queue());
    engine->addObserver(alarmOutputs);
    ReceptionObserver* log = loudnessLog->observer();
    alarmFeed = std::make_unique<AlarmFeed>(*engine, log ? *log : ReceptionObserver::none());
    frame->viewer().receiver().setObserver(*alarmFeed);
    engine->feedStarted();
    alarmTicker.emplace(*engine);
    if (!alarmTicker->start())
        oplog::error(oplog::Area::Messages,
                     "The alarm timer could not be started: stale and no-data alarms are off");
}

void CQuelvoxLVApp::stopAlarms() {
    alarmTicker.reset(); // joins the thread
}

bool CQuelvoxLVApp::InitInstance(bool showWindow) {
    // Temporary files of saves that a kill interrupted in earlier runs.
    removeLeftoverTemporaries(CViewerSettings::filePath(folders.configDir));
    removeLeftoverTemporaries(reportResultsPath(folders.dataDir));
    viewerSettings.LoadSettings(folders.configDir);
    if (viewerSettings.loadError != 0)
        tellSettingsNotLoaded();
    useAlarmSettings(loadAlarmSettings(CViewerSettings::filePath(folders.configDir)));
    syncReceptionSettings();
    network->enumerateInterfaces();
    network->close();
    // No box here: a wall's session often starts before its network. The
    // wall shows at once with a strip saying why it waits, and the receive
    // thread keeps trying (every failure is in the operational log).
    network->reopen(false);
    // Reception may have corrected the interface index; the record follows.
    viewerSettings.RemoteNetworkInterface = network->settings().remoteNetworkInterface();
    // A termination signal during a start-up box: no window; the exit saves.
    if (terminationRequested())
        return false;

    frame = std::make_unique<CMainFrame>(*this);
    if (showWindow) {
        // Without a window manager (kiosk displays) "maximised" alone does nothing.
        if (QScreen* screen = QGuiApplication::primaryScreen())
            frame->setGeometry(screen->availableGeometry());
        frame->showMaximized();
    }
    loudnessLog =
        std::make_unique<LoudnessLogControl>(viewerSettings, folders.dataDir, loudnessLogMessages);
    // The log's own lines (overflow, faults, pruning) join the operational log.
    loudnessLog->setLineSink([](loudnesslog::LogLevel level, const std::string& text) {
        const oplog::Level as = level == loudnesslog::LogLevel::Error     ? oplog::Level::Error
                                : level == loudnesslog::LogLevel::Warning ? oplog::Level::Warning
                                                                          : oplog::Level::Info;
        oplog::write(oplog::Area::LoudnessLog, as, text);
    });
    loudnessLog->start();
    startAlarms();
    frame->viewer().startReception();
    return true;
}

int CQuelvoxLVApp::ExitInstance() {
    exiting = true;
    messages.closeBoxes();
    loudnessLogMessages.closeBoxes();
    historyWindow.reset();
    manualWindow.reset();
    frame.reset(); // normally closed already; the viewer saves and stops here
    stopAlarms();  // after the receive thread: nothing feeds or ticks the engine now
    if (loudnessLog)
        loudnessLog->stop(); // after the receive thread: stores the last second
    saveSettings();
    network->close();
    return 0;
}

void CQuelvoxLVApp::closeMainFrame() {
    if (frame)
        frame->close();
}

void CQuelvoxLVApp::requestExit(const std::string& why) {
    if (exiting)
        return;
    exiting = true;
    messages.closeBoxes();
    loudnessLogMessages.closeBoxes();
    oplog::info(oplog::Area::Messages, "Exit requested: " + why);
    closeModalBoxes();
    // Every window, not only the frame: a window left open (History) once
    // kept the program running after the frame had closed.
    closeMainFrame(); // first: a full-screen viewer goes back into it
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isWindow() && window->isVisible())
            window->close();
    // Ends every running event loop, a box's or a dialog's too, and makes any
    // later one return at once. Without a running loop (start-up, tests)
    // there is nothing to end: the caller looks at exitRequested().
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(0);
}

void CQuelvoxLVApp::raiseMainFrame() {
    if (!frame)
        return;
    if (frame->isMinimized())
        frame->showMaximized();
    frame->raise();
    frame->activateWindow();
}

void CQuelvoxLVApp::saveSettings() {
    viewerSettings.RemoteNetworkInterface = network->settings().remoteNetworkInterface();
    int error = 0;
    const std::string path = CViewerSettings::filePath(folders.configDir);
    // The alarms' section after the others, in the same file; never into a
    // file the program did not write (it was not readable at the start).
    if (viewerSettings.SaveSettings(folders.configDir, error) &&
        saveAlarmSettings(alarms, path, error))
        settingsFailures.succeeded(path);
    else if (error != 0)
        tellSettingsNotSaved(error);
}

void CQuelvoxLVApp::applyAlarmSettings(const AlarmSettings& settings) {
    useAlarmSettings(settings);
    // A settings file that could not be read at the start is never saved over.
    if (viewerSettings.loadError != 0)
        return;
    int error = 0;
    if (!saveAlarmSettings(settings, CViewerSettings::filePath(folders.configDir), error))
        tellSettingsNotSaved(error);
}

// Told once, after start-up: nothing waits for the box.
void CQuelvoxLVApp::tellSettingsNotLoaded() {
    const std::string text =
        "The settings file could not be read:\n" + CViewerSettings::filePath(folders.configDir) +
        "\n\nReason: " + CIniSystem::errorText(viewerSettings.loadError) +
        "\n\nThe program runs on the default settings and does not save over that file.";
    std::fprintf(stderr, "quelvox-lv: %s\n", text.c_str());
    QTimer::singleShot(0, this, [this, text] {
        if (!exiting)
            messages.show(text, kApplicationTitle, MessageIcon::Error);
    });
}

void CQuelvoxLVApp::tellSettingsNotSaved(int error) {
    const std::string path = CViewerSettings::filePath(folders.configDir);
    // At the end no box may hold the program up (a service stop waits for
    // it), and nothing tries again: the operational log (and standard error)
    // always gets it, whatever was told during the run.
    if (exiting) {
        oplog::error(oplog::Area::Messages, SaveFailures::exitMessage("settings", path, error));
        return;
    }
    if (settingsFailures.shouldTell(path, error))
        messages.show(SaveFailures::message("settings", path, error), kApplicationTitle,
                      MessageIcon::Error);
}

void CQuelvoxLVApp::playNotifySound() {
#ifdef QUELVOX_HAVE_MULTIMEDIA
    const QString path = QString::fromStdString(folders.shareDir + kSoundPath);
    if (!QFileInfo::exists(path))
        return;
    if (!notifySound) {
        notifySound = new QSoundEffect(this);
        notifySound->setSource(QUrl::fromLocalFile(path));
    }
    notifySound->play();
#endif
}

// Not yet a setting of its own: heard whenever the alarms are on.
bool CQuelvoxLVApp::alarmSoundOn() const {
    return alarms.enabled && alarms.sound;
}

void CQuelvoxLVApp::playAlarmSound() {
#ifdef QUELVOX_HAVE_MULTIMEDIA
    const QString path = QString::fromStdString(folders.shareDir + kAlarmSoundPath);
    if (!QFileInfo::exists(path))
        return;
    if (!alarmSound) {
        alarmSound = new QSoundEffect(this);
        alarmSound->setSource(QUrl::fromLocalFile(path));
    }
    alarmSound->play();
#endif
}

bool CQuelvoxLVApp::onCommand(int id) {
    switch (id) {
    case cmd::kAbout:
        showAbout();
        return true;
    case cmd::kManual:
        openManual();
        return true;
    case cmd::kExportLoudnessLog:
        exportLoudnessLog();
        return true;
    case cmd::kLoudnessHistory:
        showLoudnessHistory();
        return true;
    default:
        return false;
    }
}

void CQuelvoxLVApp::showAbout() {
    CAboutDlg dialog(QString::fromStdString(describeDataFolders(folders)), frame.get());
    dialog.exec();
}

void CQuelvoxLVApp::exportLoudnessLog() {
    const int colors[4] = {viewerSettings.colorOKBack, viewerSettings.colorOKLabel,
                           viewerSettings.colorErrorBack, viewerSettings.colorErrorLabel};
    LogExportDialog dialog(viewerSettings.LogDatabase, loudnesslog::defaultLogPath(folders.dataDir),
                           colors, frame.get());
    if (frame)
        placeOver(dialog, *frame);
    dialog.exec();
}

void CQuelvoxLVApp::showLoudnessHistory() {
    if (!historyWindow) {
        historyWindow = std::make_unique<LoudnessHistoryWindow>(
            viewerSettings.LogDatabase, loudnesslog::defaultLogPath(folders.dataDir));
        // A window of its own: over the wall it was asked from, not at 0,0.
        if (frame)
            placeOver(*historyWindow, *frame);
    }
    historyWindow->show();
    historyWindow->raise();
    historyWindow->activateWindow();
}

ManualWindow* CQuelvoxLVApp::manual() {
#ifdef QUELVOX_HAVE_PDF
    return static_cast<ManualWindow*>(manualWindow.get());
#else
    return nullptr;
#endif
}

std::string CQuelvoxLVApp::manualPath() const {
    return folders.shareDir + kManualPath;
}

// The manual opens inside the program; a missing or unreadable file, or a
// program built without the PDF module, gets a box that says where it is.
void CQuelvoxLVApp::openManual() {
    const std::string path = manualPath();
    if (!QFileInfo(QString::fromStdString(path)).isFile()) {
        msgbox::inform(frame.get(),
                       "The manual is not installed. It belongs at:\n" + path +
                           "\n\nReinstall the program to bring it back.",
                       kApplicationTitle, MessageIcon::Error);
        return;
    }
#ifdef QUELVOX_HAVE_PDF
    if (!manualWindow)
        manualWindow = std::make_unique<ManualWindow>();
    if (QString problem;
        manual()->pageCount() == 0 && !manual()->load(QString::fromStdString(path), problem)) {
        manualWindow.reset();
        msgbox::inform(frame.get(),
                       "The manual cannot be shown: " + problem.toStdString() + ".\nIt is at:\n" +
                           path,
                       kApplicationTitle, MessageIcon::Error);
        return;
    }
    manualWindow->show();
    manualWindow->raise();
    manualWindow->activateWindow();
#else
    msgbox::inform(frame.get(),
                   "The manual is a PDF document at:\n" + path + "\n\nOpen it with a PDF viewer.",
                   kApplicationTitle, MessageIcon::Information);
#endif
}
