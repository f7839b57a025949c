#pragma once

#include <atomic>
#include <chrono>

// How a worker thread is stopped and woken: one small object that any
// thread may wake or ask to stop, and that the worker waits on with a
// deadline. Its descriptor (an eventfd) is readable while a wake-up or the
// stop is pending, so a worker that waits in poll() for sockets watches it
// in the same call. No thread is ever ended forcibly: a stop only makes
// every wait of the worker return at once, and the worker ends itself.
//
// Wake-ups collapse: any number of wake() calls before the worker looks is
// one wake-up. A stop is never lost: once asked, it stays until reset(),
// and every wait returns Stopped.
class StopWake {
  public:
    using Clock = std::chrono::steady_clock;
    enum class Result { Woken, Stopped, TimedOut };

    StopWake();
    ~StopWake();
    StopWake(const StopWake&) = delete;
    StopWake& operator=(const StopWake&) = delete;

    // False when the system gave no descriptor (too many open files). The
    // object still works: waits then look at the stop in short slices.
    bool hasDescriptor() const { return fd_ >= 0; }
    // For poll(): readable while a wake-up or the stop is pending; -1 when
    // there is no descriptor. Call takeWake() when it turns readable.
    int descriptor() const { return fd_; }

    // Any thread, also a signal handler (only an atomic store and a write).
    void wake();
    void requestStop();
    bool stopRequested() const { return stop_.load(std::memory_order_acquire); }
    // Before a new worker starts: no stop, no pending wake-up.
    void reset();

    // Waits until woken, asked to stop or the deadline passes. A wake-up
    // given before the call counts (it is not lost to a late waiter).
    Result waitUntil(Clock::time_point deadline);
    Result waitFor(std::chrono::milliseconds timeout) { return waitUntil(Clock::now() + timeout); }
    // Takes a pending wake-up without waiting: Woken, Stopped, or TimedOut
    // when nothing was pending.
    Result takeWake();

  private:
    bool drain();

    int fd_ = -1;
    std::atomic<bool> stop_{false};
    // Stands in for the descriptor's counter when there is none.
    std::atomic<bool> woken_{false};
};
