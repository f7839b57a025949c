#include "viewer/app/MainFrame.h"

#include "core/reports/ReportResultsFile.h"
#include "viewer/app/AppIcon.h"
#include "viewer/app/NetworkWaitStrip.h"
#include "viewer/app/QuelvoxLVApp.h"
#include "viewer/preferences/PreferencesDialog.h"
#include "viewer/wall/LiveViewer.h"

#include <QFrame>
#include <QMenuBar>
#include <QVBoxLayout>

CMainFrame::CMainFrame(CQuelvoxLVApp& app) : app(app) {
    setWindowTitle(kApplicationTitle);
    setWindowIcon(applicationIcon());
    clientEdge = new QFrame(this);
    CLiveViewer::applySunkenEdge(*clientEdge);
    auto* layout = new QVBoxLayout(clientEdge);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new NetworkWaitStrip(app, clientEdge));
    liveViewer = new CLiveViewer(app, clientEdge);
    layout->addWidget(liveViewer);
    setCentralWidget(clientEdge);
    buildMenus();
    addKeysWithoutHandler();
    setFocusProxy(liveViewer);
}

CMainFrame::~CMainFrame() {
    // The viewer is destroyed with the frame (it saves the report results and
    // stops reception then), so it must be the frame's child again.
    if (liveViewer->isFullScreen())
        liveViewer->toggleFullScreen();
}

QAction* CMainFrame::addCommand(QMenu* menu, const QString& text, int id, const QKeySequence& key) {
    auto* a = new QAction(text, this);
    a->setData(id);
    if (!key.isEmpty()) {
        a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
    }
    // The viewer carries the frame's keys too, so they work when it is a
    // full-screen window of its own.
    liveViewer->addAction(a);
    connect(a, &QAction::triggered, this, [this, id] { routeCommand(id); });
    if (menu)
        menu->addAction(a);
    else
        addAction(a); // keys without a menu item still work
    actions[id] = a;
    return a;
}

void CMainFrame::buildMenus() {
    QMenu* file = menuBar()->addMenu("&File");
    addCommand(file, "&Export Loudness Log...", cmd::kExportLoudnessLog, QKeySequence("Ctrl+E"));
    file->addSeparator();
    addCommand(file, "E&xit", cmd::kExit);

    QMenu* view = menuBar()->addMenu("&View");
    addCommand(view, "&Preferences...", cmd::kPreferences, QKeySequence("Ctrl+P"));
    addCommand(view, "Loudness &History", cmd::kLoudnessHistory, QKeySequence("Ctrl+H"));
    view->addSeparator();
    addCommand(view, "&Live Viewer", cmd::kLiveViewer, QKeySequence("Ctrl+1"))->setCheckable(true);
    addCommand(view, "&Report Viewer", cmd::kReportViewer, QKeySequence("Ctrl+2"))
        ->setCheckable(true);

    QMenu* alarms = menuBar()->addMenu("&Alarms");
    addCommand(alarms, "Acknowledge &All Alarms", cmd::kAcknowledgeAllAlarms,
               QKeySequence("Ctrl+Shift+A"));
    addCommand(alarms, "&Mute Alarm Sound for 10 Minutes", cmd::kMuteAlarmSound,
               QKeySequence("Ctrl+Shift+M"))
        ->setCheckable(true);

    QMenu* help = menuBar()->addMenu("&Help");
    addCommand(help, "&Manual...", cmd::kManual, QKeySequence(Qt::Key_F1));
    help->addSeparator();
    addCommand(help, "&About Quelvox Remote Viewer...", cmd::kAbout);

    // "Toggle Fullscreen" stands in a menu no window shows; F12 itself is
    // seen by the viewer before dispatch, so it is not bound here.
    addCommand(nullptr, "Toggle Fullscreen", cmd::kToggleFullscreen);

    for (QMenu* menu : {file, view, alarms, help})
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { updateMenuStates(menu); });
    updateMenuStates(view);
}

// Edit and pane keys are taken by the frame and do nothing, so no child
// widget acts on them either.
void CMainFrame::addKeysWithoutHandler() {
    const std::pair<int, QList<QKeySequence>> keys[] = {
        {cmd::kEditCopy, {QKeySequence("Ctrl+C"), QKeySequence("Ctrl+Ins")}},
        {cmd::kEditCut, {QKeySequence("Ctrl+X"), QKeySequence("Shift+Del")}},
        {cmd::kEditPaste, {QKeySequence("Ctrl+V"), QKeySequence("Shift+Ins")}},
        {cmd::kEditUndo, {QKeySequence("Ctrl+Z"), QKeySequence("Alt+Backspace")}},
        {cmd::kNextPane, {QKeySequence(Qt::Key_F6)}},
        {cmd::kPreviousPane, {QKeySequence("Shift+F6")}},
    };
    for (const auto& [id, sequences] : keys) {
        QAction* a = addCommand(nullptr, QString(), id);
        a->setShortcuts(sequences);
    }
}

void CMainFrame::updateMenuStates(QMenu* menu) {
    for (QAction* a : menu->actions()) {
        if (a->isSeparator() || a->menu())
            continue;
        const CommandState state = commandState(a->data().toInt());
        a->setEnabled(state.enabled);
        if (a->isCheckable())
            a->setChecked(state.checked);
    }
}

QAction* CMainFrame::action(int id) const {
    auto it = actions.find(id);
    return it == actions.end() ? nullptr : it->second;
}

CommandState CMainFrame::commandState(int id) {
    CommandState state;
    if (!liveViewer->updateCommand(id, state))
        updateCommand(id, state);
    return state;
}

bool CMainFrame::routeCommand(int id) {
    if (liveViewer->onCommand(id))
        return true;
    if (onCommand(id))
        return true;
    return app.onCommand(id);
}

bool CMainFrame::onCommand(int id) {
    switch (id) {
    case cmd::kExit:
        app.requestExit("File > Exit");
        return true;
    case cmd::kPreferences:
        OnPreferences();
        return true;
    default:
        return false;
    }
}

void CMainFrame::OnPreferences() {
    CViewerSettings& settings = app.settings();
    {
        CPreferencesDialog dialog(settings, app.endpoint().interfaces().entries(), this);
        dialog.setAlarmSettings(app.storedAlarmSettings());
        // How it closed does not matter to the record: the steps below always run.
        if (dialog.exec() == QDialog::Accepted)
            app.applyAlarmSettings(dialog.alarmSettings());
    }
    app.syncReceptionSettings();
    app.saveSettings();
    if (settings.RemoteEnabled)
        liveViewer->receiver().requestReopen(true);
    else
        liveViewer->receiver().requestClose();
    liveViewer->reportResults().setEnabled(settings.bSaveReportListOnExit != 0);
    if (!settings.bSaveReportListOnExit)
        liveViewer->reportResults().deleteFile();
    // The dialog may have changed the view's tile count or its sharing.
    liveViewer->applyView();
    liveViewer->refreshReportLists(true);
}

// A viewer in full screen is a window of its own: it comes back into the
// frame first, or the program would go on running in it.
void CMainFrame::closeEvent(QCloseEvent* event) {
    if (liveViewer->isFullScreen())
        liveViewer->toggleFullScreen();
    QMainWindow::closeEvent(event);
    // Closing the main window ends the program, whatever else is open.
    app.requestExit("the main window was closed");
}

void CMainFrame::focusInEvent(QFocusEvent* event) {
    QMainWindow::focusInEvent(event);
    liveViewer->setFocus();
}
