#include "viewer/app/DisplayConnection.h"
#include "viewer/app/ExitStatus.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The context's texts are static strings of the code that logged.
struct HeldMessage {
    QtMsgType type;
    const char* file;
    int line;
    const char* function;
    const char* category;
    QString text;
};

// Messages of the platform start, held back until it is known whether it worked.
std::vector<HeldMessage> heldMessages;

QByteArray environment(const char* name) {
    return qgetenv(name);
}

std::string noDisplayLine() {
    const QByteArray platform = environment("QT_QPA_PLATFORM");
    const QByteArray x11 = environment("DISPLAY");
    const QByteArray wayland = environment("WAYLAND_DISPLAY");
    std::string line = "quelvox-lv: cannot open a display";
    if (!platform.isEmpty())
        line += " with the Qt platform \"" + platform.toStdString() + "\"";
    else if (x11.isEmpty() && wayland.isEmpty())
        line += ": neither DISPLAY nor WAYLAND_DISPLAY is set";
    else if (!x11.isEmpty())
        line += " at DISPLAY=" + x11.toStdString();
    else
        line += " at WAYLAND_DISPLAY=" + wayland.toStdString();
    return line + "; start it in a graphical session\n";
}

void holdOrEnd(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        const std::string line = noDisplayLine();
        [[maybe_unused]] auto n = ::write(STDERR_FILENO, line.data(), line.size());
        ::_exit(exitstatus::kNoDisplay); // nothing has been loaded or written yet
    }
    heldMessages.push_back(
        {type, context.file, context.line, context.function, context.category, text});
}

} // namespace

std::unique_ptr<QApplication> openApplicationOrExit(int& argc, char** argv) {
    const QtMessageHandler previous = qInstallMessageHandler(&holdOrEnd);
    auto app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previous);
    // The platform came up: its warnings are shown as they would have been.
    for (const HeldMessage& m : std::exchange(heldMessages, {}))
        qt_message_output(m.type, QMessageLogContext(m.file, m.line, m.function, m.category),
                          m.text);
    return app;
}
