// The stop and wake-up of worker threads: what a wait returns for what was
// asked before it or while it waited, with the eventfd and without one (the
// system out of descriptors). Runs under ThreadSanitizer in CI.
#include "core/threads/StopWake.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Result = StopWake::Result;

// Far enough that a wait ending by its deadline would be a fault, not a
// slow machine.
constexpr auto kFar = 60s;

enum class Ask { Wake, Stop, Reset };

// A StopWake made while no descriptor can be opened: the lowest free number
// becomes the limit for a moment, so the eventfd call fails.
std::unique_ptr<StopWake> makeWithoutDescriptor() {
    const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (lowest < 0)
        return nullptr;
    ::close(lowest);
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowest);
    ::setrlimit(RLIMIT_NOFILE, &tight);
    auto made = std::make_unique<StopWake>();
    ::setrlimit(RLIMIT_NOFILE, &saved);
    return made;
}

std::unique_ptr<StopWake> make(bool withDescriptor) {
    return withDescriptor ? std::make_unique<StopWake>() : makeWithoutDescriptor();
}

void apply(StopWake& stopWake, const std::vector<Ask>& asks) {
    for (Ask ask : asks) {
        if (ask == Ask::Wake)
            stopWake.wake();
        else if (ask == Ask::Stop)
            stopWake.requestStop();
        else
            stopWake.reset();
    }
}

bool readable(int fd) {
    pollfd watched{fd, POLLIN, 0};
    return ::poll(&watched, 1, 0) == 1 && (watched.revents & POLLIN);
}

struct BeforeCase {
    const char* label;
    std::vector<Ask> asks; // before the first wait
    Result first;          // a wait with a far deadline, or one already past when nothing is asked
    Result second;         // the next wait, deadline already past
    bool readableAfter;    // the descriptor after both waits
};

class AskedBeforeTheWait
    : public ::testing::TestWithParam<std::tuple<BeforeCase, bool /* with descriptor */>> {};

TEST_P(AskedBeforeTheWait, TheWaitsReturnWhatWasAsked) {
    const auto& [c, withDescriptor] = GetParam();
    auto stopWake = make(withDescriptor);
    ASSERT_TRUE(stopWake);
    ASSERT_EQ(stopWake->hasDescriptor(), withDescriptor);
    apply(*stopWake, c.asks);
    const bool nothingPending = c.first == Result::TimedOut;
    const auto firstDeadline =
        nothingPending ? StopWake::Clock::now() - 1ms : StopWake::Clock::now() + kFar;
    EXPECT_EQ(stopWake->waitUntil(firstDeadline), c.first);
    EXPECT_EQ(stopWake->waitUntil(StopWake::Clock::now() - 1ms), c.second);
    EXPECT_EQ(stopWake->stopRequested(), c.first == Result::Stopped);
    if (withDescriptor) {
        EXPECT_EQ(readable(stopWake->descriptor()), c.readableAfter);
    }
}

const BeforeCase kBefore[] = {
    {"NothingAsked", {}, Result::TimedOut, Result::TimedOut, false},
    {"WokenBeforeTheWait", {Ask::Wake}, Result::Woken, Result::TimedOut, false},
    {"ManyWakesAreOne",
     {Ask::Wake, Ask::Wake, Ask::Wake, Ask::Wake},
     Result::Woken,
     Result::TimedOut,
     false},
    {"Stop", {Ask::Stop}, Result::Stopped, Result::Stopped, true},
    {"AStopAmongWakesIsKept",
     {Ask::Wake, Ask::Wake, Ask::Stop, Ask::Wake},
     Result::Stopped,
     Result::Stopped,
     true},
    {"ResetForgetsStopAndWake",
     {Ask::Wake, Ask::Stop, Ask::Reset},
     Result::TimedOut,
     Result::TimedOut,
     false},
    {"WokenAfterAReset",
     {Ask::Stop, Ask::Reset, Ask::Wake},
     Result::Woken,
     Result::TimedOut,
     false},
};

INSTANTIATE_TEST_SUITE_P(Cases, AskedBeforeTheWait,
                         ::testing::Combine(::testing::ValuesIn(kBefore), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).label) +
                                    (std::get<1>(info.param) ? "" : "WithoutDescriptor");
                         });

// A wake-up taken, then a stop: the stop is not hidden by the earlier wake.
TEST(StopWake, AStopAfterATakenWakeIsSeenByWaitAndDescriptor) {
    StopWake stopWake;
    stopWake.wake();
    ASSERT_EQ(stopWake.takeWake(), Result::Woken);
    EXPECT_FALSE(readable(stopWake.descriptor()));
    stopWake.requestStop();
    EXPECT_TRUE(readable(stopWake.descriptor()));
    EXPECT_EQ(stopWake.takeWake(), Result::Stopped);
    EXPECT_TRUE(readable(stopWake.descriptor())) << "a stop keeps the descriptor readable";
    EXPECT_EQ(stopWake.waitFor(0ms), Result::Stopped);
}

struct DuringCase {
    const char* label;
    Ask ask;
    Result result;
};

class AskedDuringTheWait
    : public ::testing::TestWithParam<std::tuple<DuringCase, bool /* with descriptor */>> {};

// The other thread asks after a moment, most likely while the wait sleeps;
// either way the wait must return what was asked long before its deadline.
TEST_P(AskedDuringTheWait, EndsTheWaitWithWhatWasAsked) {
    const auto& [c, withDescriptor] = GetParam();
    auto stopWake = make(withDescriptor);
    ASSERT_TRUE(stopWake);
    std::thread other([&, ask = c.ask] {
        std::this_thread::sleep_for(50ms);
        apply(*stopWake, {ask});
    });
    const Result result = stopWake->waitFor(kFar);
    other.join();
    EXPECT_EQ(result, c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AskedDuringTheWait,
    ::testing::Combine(::testing::Values(DuringCase{"Wake", Ask::Wake, Result::Woken},
                                         DuringCase{"Stop", Ask::Stop, Result::Stopped}),
                       ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).label) +
               (std::get<1>(info.param) ? "" : "WithoutDescriptor");
    });

// Several threads wake the waiter over and over, one of them asks it to
// stop at some point: the waiter always ends with Stopped, however the
// wake-ups fell around the stop.
TEST(StopWake, AStopIsNeverLostAmongWakesFromManyThreads) {
    for (int round = 0; round < 50; ++round) {
        StopWake stopWake;
        std::atomic<bool> done{false};
        std::vector<std::thread> wakers;
        for (int w = 0; w < 3; ++w)
            wakers.emplace_back([&] {
                for (int k = 0; k < 200 && !done.load(); ++k)
                    stopWake.wake();
            });
        std::thread stopper([&] {
            for (int k = 0; k < round; ++k)
                stopWake.wake();
            stopWake.requestStop();
        });
        Result last = Result::TimedOut;
        int waits = 0;
        // Bounded: every wait ends by a wake-up (at most 600 + 50) or the stop.
        while (last != Result::Stopped && waits < 1000) {
            last = stopWake.waitFor(kFar);
            ++waits;
        }
        done.store(true);
        stopper.join();
        for (std::thread& t : wakers)
            t.join();
        EXPECT_EQ(last, Result::Stopped) << "round " << round;
    }
}

} // namespace
