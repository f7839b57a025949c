// quelvox-lv: the Quelvox Remote Viewer.
#include "core/files/InstanceLock.h"
#include "core/locations/DataFolders.h"
#include "core/version/ProgramVersion.h"
#include "viewer/app/AppIcon.h"
#include "viewer/app/DisplayConnection.h"
#include "viewer/app/ExitStatus.h"
#include "viewer/app/MainFrame.h"
#include "viewer/app/OperationalLogOutput.h"
#include "viewer/app/QuelvoxLVApp.h"
#include "viewer/app/SignalHandling.h"
#include "viewer/app/TestStates.h"
#include "viewer/platform/Fonts.h"
#include "viewer/wall/LiveViewer.h"

#include <QApplication>
#include <QPalette>
#include <QSocketNotifier>
#include <QStyleFactory>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kUsage =
    "Usage: quelvox-lv [--data-dir DIR] [--report-first-frame]\n"
    "       quelvox-lv --help | --version\n"
    "\n"
    "Shows the loudness results that a measuring system publishes on the network.\n"
    "\n"
    "  --data-dir DIR  keep the settings, the report results and the logs in DIR\n"
    "                  (the sound and manual too, when DIR holds Wavs/ or Help/)\n"
    "  --report-first-frame\n"
    "                  print the time from start to the first painted frame\n"
    "  --help          show this text\n"
    "  --version       show the version\n"
    "\n"
    "Without --data-dir, a program whose folder holds settingsrv.ini or may be\n"
    "written keeps its files there; an installed one keeps its settings in\n"
    "$XDG_CONFIG_HOME/quelvox (~/.config/quelvox) and its results and logs in\n"
    "$XDG_DATA_HOME/quelvox (~/.local/share/quelvox).\n"
    "\n"
    "Exit status: 0 after a normal end, 1 another viewer runs for the data folder,\n"
    "2 a wrong command line, 3 no display.\n";

// A dark Fusion look for the frame, menus and dialogs.
void applyDarkLook(QApplication& app) {
    app.setStyle(QStyleFactory::create("Fusion"));
    QPalette p;
    p.setColor(QPalette::Window, QColor(37, 37, 38));
    p.setColor(QPalette::WindowText, QColor(230, 230, 230));
    p.setColor(QPalette::Base, QColor(250, 250, 250));
    p.setColor(QPalette::AlternateBase, QColor(240, 240, 240));
    p.setColor(QPalette::Text, QColor(0, 0, 0));
    p.setColor(QPalette::Button, QColor(55, 55, 58));
    p.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    p.setColor(QPalette::Highlight, QColor(0, 120, 215));
    p.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    p.setColor(QPalette::ToolTipBase, QColor(55, 55, 58));
    p.setColor(QPalette::ToolTipText, QColor(230, 230, 230));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 120, 120));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 120, 120));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(120, 120, 120));
    app.setPalette(p);
}

} // namespace

int main(int argc, char** argv) {
    const auto started = std::chrono::steady_clock::now();
    // First of all: a termination signal from here on ends the program with a save.
    installSignalHandlers();
    std::string dataDirectory;
    bool reportFirstFrame = false;
    bool showHelp = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help")) {
            showHelp = true;
            continue;
        }
        if (!std::strcmp(argv[i], "--version")) {
            std::printf("quelvox-lv %s\n", quelvox::kProgramVersion);
            return exitstatus::kOk;
        }
        if (!std::strcmp(argv[i], "--report-first-frame")) {
            reportFirstFrame = true;
            continue;
        }
        if (!std::strcmp(argv[i], "--data-dir") || !std::strncmp(argv[i], "--data-dir=", 11)) {
            const char* value = argv[i][10] == '=' ? argv[i] + 11 : (i + 1 < argc ? argv[++i] : "");
            if (!*value) {
                std::fprintf(stderr, "quelvox-lv: --data-dir needs a folder\n\n%s", kUsage);
                return exitstatus::kUsage;
            }
            dataDirectory = value;
            continue;
        }
        // Qt's own options (-platform, -style ...) are left to QApplication.
        if (argv[i][0] == '-' && argv[i][1] == '-') {
            std::fprintf(stderr, "quelvox-lv: unknown option %s\n\n%s", argv[i], kUsage);
            return exitstatus::kUsage;
        }
    }

    const DataFolders folders = resolveDataFolders(FolderInputs::fromProcess(dataDirectory));
    if (showHelp) {
        std::printf("%s\nFolders in use:\n%s", kUsage, describeDataFolders(folders).c_str());
        return 0;
    }
    const auto application = openApplicationOrExit(argc, argv);
    QApplication& qtApp = *application;
    // Only a program that can show itself leaves folders behind.
    std::string failedFolder;
    if (int error = 0; !createDataFolders(folders, failedFolder, error))
        std::fprintf(stderr, "quelvox-lv: cannot create %s: %s\n", failedFolder.c_str(),
                     std::strerror(error));
    QApplication::setApplicationName("Quelvox Remote Viewer");
    QApplication::setWindowIcon(applicationIcon());
    // Lets the desktop match the window to its entry and icon.
    QGuiApplication::setDesktopFileName(quelvox::kApplicationId);
    applyDarkLook(qtApp);
    fonts::registerBundledFaces();

    CQuelvoxLVApp app(folders);
    // One viewer per data folder: a second one would overwrite the first's files.
    InstanceLock lock;
    pid_t holder = 0;
    switch (lock.acquire(folders.configDir, holder)) {
    case InstanceLock::Result::HeldByOther:
        // The running viewer comes to the front when it hears us on its
        // socket; the id in the lock file is never signalled (it may be anyone's).
        if (!InstanceLock::askHolderToRaise(folders.configDir))
            std::fprintf(stderr, "quelvox-lv: the running viewer could not be asked to come to "
                                 "the front\n");
        std::fprintf(stderr, "quelvox-lv: a viewer already runs for the data folder %s\n",
                     folders.configDir.c_str());
        return exitstatus::kAlreadyRunning;
    case InstanceLock::Result::Unavailable:
        std::fprintf(stderr,
                     "quelvox-lv: no lock file can be made in %s; a second viewer on this "
                     "folder would not be stopped\n",
                     folders.configDir.c_str());
        break;
    case InstanceLock::Result::Acquired:
        break;
    }
    // Before the socket is opened, so its first lines are kept too.
    OperationalLogOutput operationalLog(app.dataDirectory());
    // SIGINT, SIGTERM and SIGHUP end the program as "Exit" does, also while a
    // modal box is open; SIGUSR1 brings the window to the front.
    connectSignalHandlers([&app] { app.requestExit("a termination signal"); },
                          [&app] { app.raiseMainFrame(); });
    if (lock.raiseSocket() >= 0) {
        auto* raiseRequests =
            new QSocketNotifier(lock.raiseSocket(), QSocketNotifier::Read, &qtApp);
        QObject::connect(raiseRequests, &QSocketNotifier::activated, &qtApp, [&app, &lock] {
            if (lock.takeRaiseRequests())
                app.raiseMainFrame();
        });
    }
    int code = 0;
    if (app.InitInstance() && !terminationRequested() && !app.exitRequested()) {
        openStateForTest(app);
        if (reportFirstFrame)
            app.mainFrame()->viewer().onFirstFrame = [started] {
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - started);
                std::fprintf(stderr, "first frame: %lld ms\n", static_cast<long long>(ms.count()));
            };
        code = qtApp.exec();
    }
    const int exitCode = app.ExitInstance();
    return code ? code : exitCode;
}
