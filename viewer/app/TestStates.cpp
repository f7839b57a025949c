#include "viewer/app/TestStates.h"

#include "viewer/app/MainFrame.h"
#include "viewer/app/QuelvoxLVApp.h"
#include "viewer/loudnesslog/LogExportDialog.h"
#include "viewer/platform/Commands.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

namespace {

void announce(const std::string& name) {
    std::fprintf(stderr, "test state open: %s\n", name.c_str());
}

// Announces once the modal window is up: this runs inside its event loop.
void announceWhenModal(const std::string& name) {
    QTimer::singleShot(100, qApp, [name] {
        if (QApplication::activeModalWidget())
            announce(name);
        else
            announceWhenModal(name);
    });
}

// A long export: each day waits a little on the export's thread, so it is
// still running when the exit comes. On a loaded machine the loudness log
// may not exist yet when the dialog opens (readers never create it): an
// export that ends before its first day is started again.
void startLongExport(const std::string& dataDirectory) {
    QTimer::singleShot(100, qApp, [dataDirectory] {
        auto* dialog = qobject_cast<LogExportDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            startLongExport(dataDirectory);
            return;
        }
        const std::int64_t now = QDateTime::currentSecsSinceEpoch();
        dialog->choose(1, now - 400 * 86400, now, LogExportDialog::What::Seconds,
                       QString::fromStdString(dataDirectory + "test-export.csv"));
        auto running = std::make_shared<bool>(false);
        dialog->setProgressObserver([running](int done, int) {
            if (done == 0 && !*running) {
                *running = true;
                announce("export");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        });
        QObject::connect(dialog, &LogExportDialog::finished, dialog, [dialog, running] {
            if (!*running)
                QTimer::singleShot(200, dialog, [dialog] { dialog->startExport(); });
        });
        dialog->startExport();
    });
}

// The menu's own action, triggered as a click does, once `path` exists:
// File > Exit ("exit") or closing the main window ("close").
void exitWhenAsked(CQuelvoxLVApp& app, const QString& how, const QString& path) {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, qApp, [&app, how, path, timer] {
        if (!QFile::exists(path))
            return;
        timer->stop();
        if (how == "close")
            app.mainFrame()->close();
        else
            app.mainFrame()->action(cmd::kExit)->trigger();
    });
    timer->start(50);
}

} // namespace

void openStateForTest(CQuelvoxLVApp& app) {
    const QString askedExit = qEnvironmentVariable("QUELVOX_LV_TEST_EXIT");
    if (const auto at = askedExit.indexOf(':'); at > 0)
        exitWhenAsked(app, askedExit.left(at), askedExit.mid(at + 1));
    const std::string state = qEnvironmentVariable("QUELVOX_LV_TEST_STATE").toStdString();
    if (state.empty())
        return;
    CMainFrame* frame = app.mainFrame();
    if (state == "history") {
        QTimer::singleShot(0, qApp, [frame] {
            frame->routeCommand(cmd::kLoudnessHistory);
            announce("history");
        });
    } else if (state == "export") {
        startLongExport(app.dataDirectory());
        QTimer::singleShot(0, qApp, [frame] { frame->routeCommand(cmd::kExportLoudnessLog); });
    } else if (state == "preferences" || state == "about") {
        const int id = state == "about" ? cmd::kAbout : cmd::kPreferences;
        announceWhenModal(state);
        QTimer::singleShot(0, qApp, [frame, id] { frame->routeCommand(id); });
    } else if (state == "message") {
        announceWhenModal(state);
        QTimer::singleShot(0, qApp, [&app] {
            app.userMessages().show("A message that waits for an answer.", kApplicationTitle,
                                    MessageIcon::Information);
        });
    }
}
