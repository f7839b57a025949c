/*
 * Drives the engine's tick() from a worker thread, once per period, until stop() requests the stop
 * and joins the thread.
 */
#include "core/alarms/AlarmTicker.h"

#include "core/threads/WorkerThread.h"

#include <system_error>

bool AlarmTicker::start() {
    if (thread_.joinable())
        return true;
    // Clears a stop left by an earlier stop(), so a restart runs.
    stopWake_.reset();
    try {
        thread_ = startWorkerThread([this] { run(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void AlarmTicker::stop() {
    if (!thread_.joinable())
        return;
    stopWake_.requestStop();
    thread_.join();
}

void AlarmTicker::run() {
    while (stopWake_.waitFor(period_) != StopWake::Result::Stopped)
        engine_.tick();
}
