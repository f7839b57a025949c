/*
 * Turns SIGINT and SIGTERM into a call on the event loop: the handler writes one byte into a
 * non-blocking pipe, and a socket notifier on the read end drains it and runs the callback. If the
 * pipe cannot be made, no handler is installed.
 */
#include "app/SignalHandling.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    // Only async-signal-safe calls here; a full pipe already holds a wake-up.
    [[maybe_unused]] ssize_t written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

void installTerminationHandler(std::function<void()> onTerminate) {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier =
        new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [onTerminate = std::move(onTerminate)] {
                         char buffer[16];
                         // Drains every pending byte, so signals arriving together lead to one
                         // callback; the non-blocking end makes read return -1 once the pipe is
                         // empty.
                         while (::read(signalPipe[0], buffer, sizeof buffer) > 0) {
                         }
                         onTerminate();
                     });
    struct sigaction action = {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
