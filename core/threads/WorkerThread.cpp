/*
 * Blocks the listed signals in the calling thread, starts the worker, then restores the caller's
 * mask, so only the new thread keeps them blocked.
 */
#include "core/threads/WorkerThread.h"

#include <pthread.h>

#include <csignal>

namespace {

constexpr int kProcessSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2};

} // namespace

std::thread startWorkerThread(std::function<void()> body) {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int number : kProcessSignals)
        sigaddset(&blocked, number);
    // A new thread starts with its creator's mask: block, create, restore.
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    std::thread thread;
    try {
        thread = std::thread(std::move(body));
    } catch (...) {
        // Restored before rethrowing as well, or a failed start would leave the caller with those
        // signals blocked.
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        throw;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return thread;
}
