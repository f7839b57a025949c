// The engine on the receive path: fed through the reception observer with
// every call passed on, no allocation per datagram, the ticker's thread, and
// the list read and acknowledged while the feed runs.
#include "core/alarms/AlarmFeed.h"
#include "core/alarms/AlarmTicker.h"
#include "tests/core/alarms/AlarmTestSupport.h"

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

// Counts the allocations of the thread that asks for it. Replaces the
// program's operator new, so every allocation of the engine is seen. GCC
// takes the replaced pair for a mismatch when it inlines them (it is not:
// both ends are malloc and free).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
namespace {
thread_local bool countAllocations = false;
thread_local std::size_t allocationCount = 0;
} // namespace

void* operator new(std::size_t size) {
    if (countAllocations)
        ++allocationCount;
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using alarmtest::actor;
using alarmtest::EngineFixture;
using alarmtest::healthyStatus;
using ::testing::ElementsAre;

class CountingAllocations {
  public:
    CountingAllocations() {
        allocationCount = 0;
        countAllocations = true;
    }
    ~CountingAllocations() { countAllocations = false; }
    std::size_t count() const { return allocationCount; }
};

// What reaches the observer after the alarm feed.
class NextObserver : public ReceptionObserver {
  public:
    void statusReceived(const StatusRecord& record, const DatagramSource&) override {
        calls.push_back("status " + std::to_string(record.serviceIndex));
    }
    void reportReceived(int index, bool finished, std::span<const std::string_view> fields,
                        std::string_view name, const DatagramSource&) override {
        calls.push_back("report " + std::to_string(index) + (finished ? " result " : " start ") +
                        std::to_string(fields.size()) + " " + std::string(name));
    }
    void serviceCountReceived(int count, int scale, int units, const DatagramSource&) override {
        calls.push_back("count " + std::to_string(count) + " " + std::to_string(scale) + " " +
                        std::to_string(units));
    }
    void linkEvent(LinkEvent event) override {
        calls.push_back("link " + std::to_string(static_cast<int>(event)));
    }
    std::vector<std::string> calls;
};

const std::string_view kFaultyResult[] = {
    "2026-12-14 10:30:00", "EV1", "News", "-19.0", "4.0", "0", "0", "0"};
const std::string_view kGoodResult[] = {
    "2026-12-14 11:30:00", "EV2", "Weather", "-23.0", "0.0", "1", "0", "0"};
const std::string_view kRecordingStart[] = {"2026-12-14 10:30:00", "EV3", "Film"};

class AlarmFeedTest : public EngineFixture {
  protected:
    NextObserver next;
    AlarmFeed alarmFeed{engine, next};
    DatagramSource source{0x7F000001, 5000};
};

TEST_F(AlarmFeedTest, EveryCallReachesTheEngineAndIsPassedOn) {
    alarmFeed.linkEvent(LinkEvent::SocketOpened);
    alarmFeed.serviceCountReceived(2, 1, 0, source);
    StatusRecord one = healthyStatus(0, "One");
    StatusRecord two = healthyStatus(1, "Two");
    two.channelLevels[0] = 0.0f;
    alarmFeed.statusReceived(one, source);
    alarmFeed.statusReceived(two, source);
    alarmFeed.reportReceived(0, false, kRecordingStart, "One", source);
    alarmFeed.reportReceived(0, true, kGoodResult, "One", source);
    alarmFeed.reportReceived(0, true, kFaultyResult, "One", source);
    alarmFeed.serviceCountReceived(1, 1, 0, source);

    EXPECT_THAT(next.calls,
                ElementsAre("link 0", "count 2 1 0", "status 0", "status 1", "report 0 start 3 One",
                            "report 0 result 8 One", "report 0 result 8 One", "count 1 1 0"));
    EXPECT_THAT(listLines(), ElementsAre("peak warning cleared-unacknowledged Two",
                                         "programme warning raised One"));
    EXPECT_EQ(list().back().detail.view(), "News");
}

// Any datagram, a recording start as much as a status, keeps no-data away.
TEST_F(AlarmFeedTest, EveryKindOfDatagramIsData) {
    for (int second = 0; second < 12; ++second) {
        if (second % 3 == 0)
            alarmFeed.reportReceived(0, false, kRecordingStart, "One", source);
        else if (second % 3 == 1)
            alarmFeed.serviceCountReceived(1, 0, 0, source);
        else
            alarmFeed.reportReceived(0, true, kGoodResult, "One", source);
        silence(4000);
    }
    EXPECT_TRUE(recorder.lines.empty()) << recorder.lines.front();
}

// A no-data alarm counts from the opening of the socket, not from the start
// of the program.
TEST_F(AlarmFeedTest, ASocketOpenedRestartsTheNoDataTime) {
    silence(4000);
    alarmFeed.linkEvent(LinkEvent::SocketOpened);
    alarmFeed.linkEvent(LinkEvent::SocketClosed);
    silence(6000);
    EXPECT_THAT(recorder.lines, ElementsAre("raised no-data alarm raised @9000"));
}

// Every rule raising and clearing, names changing, results arriving, the
// list read and acknowledged: after one round to warm up, none of it asks
// for memory.
TEST(AlarmAllocations, NoAllocationPerDatagram) {
    std::int64_t now = 1'000'000;
    AlarmEngine engine({}, [&now] { return now; });
    AlarmObserver quietObserver;
    engine.addObserver(quietObserver);
    AlarmFeed alarmFeed(engine);
    std::vector<Alarm> listCopy;
    listCopy.reserve(400);

    StatusRecord inputs[6];
    for (auto& s : inputs)
        s = healthyStatus(0, "One");
    inputs[1].channelLevels[0] = 0.0f;   // peak
    inputs[2].momentary = -70.0f;        // silence
    inputs[3].serviceLoudness = -15.0f;  // loudness, both stages
    inputs[4].running = false;           // not running
    inputs[5] = healthyStatus(0, "Two"); // another name
    inputs[5].serviceLoudness = -15.0f;

    auto round = [&] {
        for (int i = 0; i < 6; ++i) {
            for (int k = 0; k < 150; ++k) { // 15 s of each
                alarmFeed.statusReceived(inputs[i], {});
                alarmFeed.statusReceived(healthyStatus(1, "Other"), {});
                engine.tick();
                now += 100;
            }
            alarmFeed.reportReceived(0, true, kFaultyResult, "One", {});
            alarmFeed.reportReceived(1, false, kRecordingStart, "Other", {});
            alarmFeed.serviceCountReceived(2, 0, 0, {});
            engine.snapshot(listCopy);
            engine.acknowledgeAll(actor("ops", "desk"));
        }
        now += 6000; // no-data raised and cleared
        engine.tick();
        alarmFeed.statusReceived(inputs[0], {});
    };
    round();
    const std::uint64_t changesBefore = engine.changeCount();
    std::size_t allocations = 0;
    {
        CountingAllocations counting;
        for (int r = 0; r < 3; ++r)
            round();
        allocations = counting.count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_GT(engine.changeCount(), changesBefore + 30); // the rounds did raise and clear
}

TEST(AlarmTickerTest, TicksTheEngineOnItsOwnThreadUntilStopped) {
    std::atomic<std::int64_t> now{1'000'000};
    AlarmEngine engine({}, [&now] { return now.load(); });
    AlarmTicker ticker(engine, std::chrono::milliseconds(5));
    ASSERT_TRUE(ticker.start());
    now += 6000; // past no-data's 5 s without a datagram
    std::vector<Alarm> alarms;
    // Bounded wait for the thread; its speed is not what is tested.
    for (int i = 0; i < 2000 && alarms.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        engine.snapshot(alarms);
    }
    ticker.stop();
    ASSERT_EQ(alarms.size(), 1u);
    EXPECT_EQ(alarms[0].rule, AlarmRule::NoData);
}

// The receive thread feeds while the interface thread reads and acknowledges
// (for ThreadSanitizer); the list stays whole.
TEST(AlarmConcurrency, FeedReadAndAcknowledgeAtOnce) {
    std::atomic<std::int64_t> now{1'000'000};
    AlarmEngine engine({}, [&now] { return now.load(); });
    std::atomic<bool> done{false};
    std::thread receive([&] {
        StatusRecord peak = healthyStatus(0, "One");
        peak.channelLevels[0] = 0.0f;
        for (int i = 0; i < 3000; ++i) {
            engine.evaluate(i % 100 < 10 ? peak : healthyStatus(0, "One"));
            engine.tick();
            now += 100;
        }
        done = true;
    });
    std::vector<Alarm> alarms;
    int endedOnTheList = 0;
    for (int i = 0; i < 100000 && !done; ++i) {
        engine.snapshot(alarms);
        for (const Alarm& a : alarms)
            endedOnTheList += a.state == AlarmState::Cleared ? 1 : 0;
        if (i % 7 == 0)
            engine.acknowledgeAll(actor("ops", "desk"));
    }
    receive.join();
    EXPECT_EQ(endedOnTheList, 0);
    engine.snapshot(alarms);
    EXPECT_LE(alarms.size(), 1u);
}

} // namespace
