// Worker threads leave the process's end and control signals to the main
// thread, and starting one leaves the caller's own signal mask as it was.
#include "core/threads/WorkerThread.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <csignal>
#include <map>

namespace {

std::map<int, bool> blockedHere(std::initializer_list<int> numbers) {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    std::map<int, bool> blocked;
    for (int number : numbers)
        blocked[number] = sigismember(&mask, number) == 1;
    return blocked;
}

const std::initializer_list<int> kAsked = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,
                                           SIGUSR1, SIGUSR2, SIGSEGV, SIGPIPE};

TEST(WorkerThread, BlocksTheEndAndControlSignalsOnlyInTheWorker) {
    const std::map<int, bool> callerBefore = blockedHere(kAsked);
    std::map<int, bool> inWorker;
    std::thread worker = startWorkerThread([&] { inWorker = blockedHere(kAsked); });
    worker.join();

    // Faults and a broken pipe stay with the thread that caused them.
    const std::map<int, bool> expected = {{SIGINT, true},   {SIGTERM, true}, {SIGHUP, true},
                                          {SIGQUIT, true},  {SIGUSR1, true}, {SIGUSR2, true},
                                          {SIGSEGV, false}, {SIGPIPE, false}};
    EXPECT_EQ(inWorker, expected);
    EXPECT_EQ(blockedHere(kAsked), callerBefore);
}

} // namespace
