/*
 * Holds the viewer's application-wide state: settings loaded from and saved to a data directory,
 * the reception endpoint, the main frame, the loudness log and a history window made on demand.
 * InitInstance loads settings, pushes them into reception, reopens the network, builds the frame
 * and the log, attaches the log's observer and only then starts reception. ExitInstance tears down
 * in the opposite order: history window, frame, log, then it saves settings and closes the
 * network. onCommand routes menu ids to the about, manual, export and history actions.
 */
#include "app/QuelvoxLVApp.h"

#include "app/AboutDialog.h"
#include "app/MainFrame.h"
#include "liveview/LiveViewer.h"
#include "liveview/ScreenMonitors.h"
#include "logview/LogExportDialog.h"
#include "logview/LoudnessHistoryWindow.h"
#include "logview/LoudnessLogControl.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>

#ifdef QUELVOX_HAVE_MULTIMEDIA
#include <QSoundEffect>
#endif

namespace {

// Appends a slash when it is missing, so callers can concatenate file names; an empty path becomes
// "/".
std::string executableDirectory() {
    std::string dir = QCoreApplication::applicationDirPath().toStdString();
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

} // namespace

CQuelvoxLVApp::CQuelvoxLVApp(std::string dataDirectory) {
    enumerateMonitors(monitorList);
    // moduleDirectory is non-empty on both branches, so back() below has an element.
    moduleDirectory = dataDirectory.empty() ? executableDirectory() : std::move(dataDirectory);
    if (moduleDirectory.back() != '/')
        moduleDirectory += '/';
    network = std::make_unique<ReceptionEndpoint>(messages);
}

CQuelvoxLVApp::~CQuelvoxLVApp() = default;

// Copies only the reception-related fields of the viewer record; the integer sound flag becomes a
// bool, with any non-zero value meaning on.
void CQuelvoxLVApp::syncReceptionSettings() {
    ReceptionSettings s;
    s.RemoteAddress = viewerSettings.RemoteAddress;
    s.RemotePort = viewerSettings.RemotePort;
    s.RemoteNetworkInterface = viewerSettings.RemoteNetworkInterface;
    s.bPlaySoundOnNewRecording = viewerSettings.bPlaySoundOnNewRecording != 0;
    network->settings().set(s);
}

// Reception settings must hold the loaded values before interfaces are enumerated and the endpoint
// reopened.
bool CQuelvoxLVApp::InitInstance(bool showWindow) {
    viewerSettings.LoadSettings(moduleDirectory);
    syncReceptionSettings();
    network->enumerateInterfaces();
    network->close();
    network->reopen(true);
    // Reception may have corrected the interface index; the record follows.
    viewerSettings.RemoteNetworkInterface = network->settings().remoteNetworkInterface();

    frame = std::make_unique<CMainFrame>(*this);
    if (showWindow) {
        // Without a window manager (kiosk displays) "maximised" alone does nothing.
        if (QScreen* screen = QGuiApplication::primaryScreen())
            frame->setGeometry(screen->availableGeometry());
        frame->showMaximized();
    }
    // The log is made after the frame but before reception starts, so its observer, when it has
    // one, is attached before the first datagram is decoded.
    loudnessLog = std::make_unique<LoudnessLogControl>(viewerSettings, moduleDirectory, messages);
    loudnessLog->start();
    if (ReceptionObserver* observer = loudnessLog->observer())
        frame->viewer().receiver().setObserver(*observer);
    frame->viewer().startReception();
    return true;
}

int CQuelvoxLVApp::ExitInstance() {
    historyWindow.reset();
    frame.reset(); // normally closed already; the viewer saves and stops here
    // The null check covers an exit in which InitInstance never made the log.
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

// The record takes the endpoint's current interface index before writing, because reception may
// have changed it since start-up.
void CQuelvoxLVApp::saveSettings() {
    viewerSettings.RemoteNetworkInterface = network->settings().remoteNetworkInterface();
    viewerSettings.SaveSettings(moduleDirectory);
}

// Does nothing without multimedia support or when the sound file is absent; the file's existence
// is checked on every call, but the effect and its source are set up once, on the first call that
// finds the file.
void CQuelvoxLVApp::playNotifySound() {
#ifdef QUELVOX_HAVE_MULTIMEDIA
    const QString path = QString::fromStdString(moduleDirectory + kSoundPath);
    if (!QFileInfo::exists(path))
        return;
    if (!notifySound) {
        notifySound = new QSoundEffect(this);
        notifySound->setSource(QUrl::fromLocalFile(path));
    }
    notifySound->play();
#endif
}

// Returns false for ids it does not handle, so the caller can pass them on.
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
    // Modal and parented to the frame; frame.get() is null once the frame has been reset.
    CAboutDlg dialog(frame.get());
    dialog.exec();
}

void CQuelvoxLVApp::exportLoudnessLog() {
    // The dialog receives the colours in this order: OK background, OK label, error background,
    // error label.
    const int colors[4] = {viewerSettings.colorOKBack, viewerSettings.colorOKLabel,
                           viewerSettings.colorErrorBack, viewerSettings.colorErrorLabel};
    LogExportDialog dialog(viewerSettings.LogDatabase, loudnesslog::defaultLogPath(moduleDirectory),
                           colors, frame.get());
    dialog.exec();
}

void CQuelvoxLVApp::showLoudnessHistory() {
    // Made once and kept across closes, so later calls only show, raise and activate it;
    // ExitInstance destroys it first.
    if (!historyWindow) {
        historyWindow = std::make_unique<LoudnessHistoryWindow>(
            viewerSettings.LogDatabase, loudnesslog::defaultLogPath(moduleDirectory));
    }
    historyWindow->show();
    historyWindow->raise();
    historyWindow->activateWindow();
}

void CQuelvoxLVApp::openManual() {
    // Nothing is reported when the file or a program to open it is missing.
    QDesktopServices::openUrl(
        QUrl::fromLocalFile(QString::fromStdString(moduleDirectory + kManualPath)));
}
