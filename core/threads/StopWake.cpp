#include "core/threads/StopWake.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <thread>

namespace {

// Without a descriptor a wait sleeps in slices this long, so a stop is
// still seen soon.
constexpr std::chrono::milliseconds kSliceWithoutDescriptor{10};

} // namespace

StopWake::StopWake() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

StopWake::~StopWake() {
    if (fd_ >= 0)
        ::close(fd_);
}

void StopWake::wake() {
    // The flag first: a waiter that drains the descriptor before this write
    // still finds the flag, and one that drains it after finds both.
    woken_.store(true, std::memory_order_release);
    if (fd_ < 0)
        return;
    const int saved = errno; // callable from a signal handler
    const std::uint64_t one = 1;
    // Fails only when the counter is full, and then it is readable anyway.
    [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof one);
    errno = saved;
}

void StopWake::requestStop() {
    stop_.store(true, std::memory_order_release);
    wake();
}

void StopWake::reset() {
    stop_.store(false, std::memory_order_release);
    woken_.store(false, std::memory_order_release);
    drain();
}

bool StopWake::drain() {
    if (fd_ < 0)
        return false;
    std::uint64_t count = 0;
    return ::read(fd_, &count, sizeof count) == sizeof count;
}

StopWake::Result StopWake::takeWake() {
    if (stopRequested())
        return Result::Stopped; // left readable: the stop stays visible to poll()
    drain();
    const bool woken = woken_.exchange(false, std::memory_order_acq_rel);
    if (stopRequested()) {
        // The drain may have taken the stop's write: make it readable again.
        wake();
        return Result::Stopped;
    }
    return woken ? Result::Woken : Result::TimedOut;
}

StopWake::Result StopWake::waitUntil(Clock::time_point deadline) {
    for (;;) {
        // Also after a wait that saw the descriptor readable: its count may
        // belong to a wake-up already taken, and then the wait goes on.
        const Result pending = takeWake();
        if (pending != Result::TimedOut)
            return pending;
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return Result::TimedOut;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        if (fd_ < 0) {
            std::this_thread::sleep_for(std::min(left, kSliceWithoutDescriptor));
            continue;
        }
        pollfd watched{fd_, POLLIN, 0};
        // An interrupted poll just goes round: the deadline holds. One that
        // fails for good (no memory) waits a slice instead of spinning.
        if (::poll(&watched, 1, static_cast<int>(std::min<std::int64_t>(left.count(), INT_MAX))) <
                0 &&
            errno != EINTR)
            std::this_thread::sleep_for(std::min(left, kSliceWithoutDescriptor));
    }
}
