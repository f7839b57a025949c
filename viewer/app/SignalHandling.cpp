#include "viewer/app/SignalHandling.h"

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t terminating = 0;

void onSignal(int number) {
    // The handler may run on any thread between a call that failed and the
    // read of its errno; a failed write here (a full pipe) must not change it.
    const int savedErrno = errno;
    if (number != SIGUSR1)
        terminating = 1;
    const char byte = static_cast<char>(number);
    // Only async-signal-safe calls here; a full pipe already holds a wake-up.
    [[maybe_unused]] ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

void installSignalHandlers() {
    if (signalPipe[0] >= 0 || ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGUSR1})
        sigaction(number, &action, nullptr);
}

void connectSignalHandlers(std::function<void()> onTerminate, std::function<void()> onRaise) {
    installSignalHandlers();
    if (signalPipe[0] < 0)
        return;
    auto* notifier =
        new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [onTerminate = std::move(onTerminate), onRaise = std::move(onRaise)] {
                         char buffer[16];
                         bool terminate = false;
                         bool raise = false;
                         ssize_t got;
                         while ((got = ::read(signalPipe[0], buffer, sizeof buffer)) > 0)
                             for (ssize_t i = 0; i < got; ++i)
                                 (buffer[i] == SIGUSR1 ? raise : terminate) = true;
                         if (terminate)
                             onTerminate();
                         else if (raise)
                             onRaise();
                     });
}

bool terminationRequested() {
    return terminating != 0;
}

void closeModalBoxes() {
    // Innermost first; each closed box returns from its own event loop once
    // control gets back there. Bounded, in case a box refuses to close.
    QWidget* last = nullptr;
    for (int n = 0; n < 32; ++n) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == last)
            return;
        last = modal;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }
}
