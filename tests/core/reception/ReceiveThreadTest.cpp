// The receive thread inside the test's private network namespace. Timing is
// shortened through ReceptionTiming for the fast cases; one case runs the
// real 5 s cycle. Runs under ThreadSanitizer in CI.
#include "core/reception/ReceiveThread.h"

#include "core/reception/Tick.h"
#include "tests/core/reception/NetworkTestSupport.h"
#include "tests/core/reception/RecordedLog.h"
#include "tests/support/DatagramBytes.h"
#include "tests/support/PrivateNetwork.h"
#include "tools/simulator/Sender.h"
#include "tools/simulator/Simulation.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <span>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using Shown = std::vector<std::pair<std::string, std::string>>;

// 100 ms per receive call, re-creation at most every 400 ms.
constexpr ReceptionTiming kFast{20, 5, 2, 10, 400};

class CountingHooks final : public ReceptionHooks {
  public:
    void reportListChanging(int) override { ++changing; }
    void reportListChanged(int) override { ++changed; }
    void playNotifySound() override { ++sounds; }
    std::atomic<int> changing{0}, changed{0}, sounds{0};
};

// Polls `done` until it holds or `limit` passes.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

class ReceiveThreadTest : public ::testing::Test {
  protected:
    void SetUp() override { REQUIRE_PRIVATE_NETWORK(); }

    // The program's start-up: settings, interface list, socket, then the thread.
    void startWith(ReceptionSettings settings, ReceptionTiming timing = kFast) {
        endpoint.settings().set(settings);
        endpoint.enumerateInterfaces();
        endpoint.reopen(false);
        thread =
            std::make_unique<ReceiveThread>(slots, serviceCount, flags, hooks, endpoint, timing);
        ASSERT_TRUE(thread->start());
    }

    // Sends `count` datagrams, one every `spacing`.
    static void sendEvery(std::chrono::milliseconds spacing, int count,
                          const std::vector<std::uint8_t>& bytes) {
        for (int i = 0; i < count; ++i) {
            testnet::sendDatagram("239.100.1.1", 1234, bytes);
            std::this_thread::sleep_for(spacing);
        }
    }

    SlotTable slots;
    std::atomic<std::int32_t> serviceCount{1};
    PresentationFlags flags;
    CountingHooks hooks;
    testnet::RecordedMessages messages;
    ReceptionEndpoint endpoint{messages};
    std::unique_ptr<ReceiveThread> thread;
};

// One receive call on a unicast socket of the namespace, one case per row.
struct ReceiveCase {
    const char* label;
    std::vector<std::vector<std::uint8_t>>
        queued; // sent before the call; {} is a zero-length datagram
    bool wake;
    bool closedSocket;
    ReceiveResult result;
    std::vector<std::uint8_t> first; // the first datagram with bytes, for Datagrams
    std::uint64_t empty;             // zero-length datagrams dropped
};

class OneReceiveCall : public ::testing::TestWithParam<ReceiveCase> {
  protected:
    void SetUp() override { REQUIRE_PRIVATE_NETWORK(); }
};

TEST_P(OneReceiveCall, BringsDatagramsWithTheirSenderSilenceAWakeOrAnError) {
    const ReceiveCase& c = GetParam();
    testnet::RecordedMessages messages;
    ReceptionEndpoint endpoint(messages);
    ReceptionSettings settings;
    settings.RemoteAddress = "127.0.0.1";
    settings.RemotePort = 4000;
    endpoint.settings().set(settings);
    ASSERT_TRUE(endpoint.reopen(true));
    int wakeFd = ::eventfd(c.wake ? 1 : 0, EFD_NONBLOCK);
    testnet::BoundSender sender("127.0.0.1", 4100);
    for (const auto& bytes : c.queued)
        ASSERT_TRUE(sender.sendTo("127.0.0.1", 4000, bytes));
    int fd = endpoint.socket();
    if (c.closedSocket)
        endpoint.close(); // the number now names no open descriptor
    DatagramReceiver receiver(4);
    EXPECT_EQ(receiver.receive(fd, wakeFd, {5, 5, 1, 1, 100}), c.result);
    EXPECT_EQ(receiver.emptyDatagrams(), c.empty);
    if (c.result == ReceiveResult::Datagrams) {
        const DatagramBatch& batch = receiver.batch();
        int i = 0;
        while (i < batch.size() && batch[i].size == 0)
            ++i;
        ASSERT_LT(i, batch.size());
        EXPECT_EQ(std::vector<std::uint8_t>(batch[i].data, batch[i].data + batch[i].size), c.first);
        EXPECT_EQ(batch[i].source.address, 0x7F000001u);
        EXPECT_EQ(batch[i].source.port, 4100);
    }
    ::close(wakeFd);
}

const std::vector<std::uint8_t> kCount{1, 7, 1, 2};

INSTANTIATE_TEST_SUITE_P(
    Cases, OneReceiveCall,
    ::testing::Values(
        ReceiveCase{"Datagram", {kCount}, false, false, ReceiveResult::Datagrams, kCount, 0},
        ReceiveCase{
            "EmptyDatagramIsNotSilenceYet", {{}}, false, false, ReceiveResult::Silence, {}, 1},
        ReceiveCase{
            "EmptyThenDatagram", {{}, kCount}, false, false, ReceiveResult::Datagrams, kCount, 1},
        ReceiveCase{"Nothing", {}, false, false, ReceiveResult::Silence, {}, 0},
        ReceiveCase{"WokenForARequest", {}, true, false, ReceiveResult::Woken, {}, 0},
        ReceiveCase{"ClosedSocket", {}, false, true, ReceiveResult::Error, {}, 0}),
    [](const auto& info) { return std::string(info.param.label); });

// A queue longer than one batch is read batch by batch, nothing skipped.
TEST(OneReceiveCallBatches, AFullBatchIsFollowedByTheRestOfTheQueue) {
    REQUIRE_PRIVATE_NETWORK();
    ReceptionEndpoint endpoint;
    ReceptionSettings settings;
    settings.RemoteAddress = "127.0.0.1";
    settings.RemotePort = 4001;
    endpoint.settings().set(settings);
    ASSERT_TRUE(endpoint.reopen(false));
    testnet::BoundSender sender("127.0.0.1", 4101);
    for (std::uint8_t k = 1; k <= 10; ++k)
        ASSERT_TRUE(sender.sendTo("127.0.0.1", 4001, {1, k, 0, 0}));
    DatagramReceiver receiver(4);
    std::vector<int> batchSizes;
    std::vector<int> numbers;
    while (receiver.receive(endpoint.socket(), -1, {5, 2, 1, 1, 100}) == ReceiveResult::Datagrams) {
        batchSizes.push_back(receiver.batch().size());
        for (int i = 0; i < receiver.batch().size(); ++i)
            numbers.push_back(receiver.batch()[i].data[1]);
    }
    EXPECT_EQ(batchSizes, (std::vector<int>{4, 4, 2}));
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST_F(ReceiveThreadTest, DecodesEveryKindFromTheSimulatorIntoTheSlots) {
    ReceptionSettings settings;
    settings.bPlaySoundOnNewRecording = true;
    startWith(settings);
    sim::Sender sender;
    std::string error;
    ASSERT_TRUE(sender.open({}, error)) << error;
    sim::SimulationConfig config;
    config.services = 8;
    config.scaleMode = 0;
    config.unitMode = 1;
    config.programmeSeconds = 5.0;
    sim::Simulation simulation(config);
    int recordingStarts = 0;
    simulation.advanceTo(12.0, [&](const sim::Datagram& d) {
        sender.send(d);
        recordingStarts += d[0] == 4;
        std::this_thread::sleep_for(100us); // no queue overflow on a loaded machine
    });
    ASSERT_TRUE(eventually([&] { return thread->datagramsReceived() == sender.sent(); }))
        << thread->datagramsReceived() << " of " << sender.sent();
    thread->stop();

    EXPECT_EQ(serviceCount.load(), 8);
    EXPECT_EQ(flags.meterScaleMode.load(), 0);
    EXPECT_EQ(flags.absoluteUnits.load(), 1);
    ServiceSlot first = slots.copy(0);
    EXPECT_EQ(first.serviceName, "Channel One HD");
    EXPECT_TRUE(first.running);
    EXPECT_GT(first.historyCount, 0);
    ASSERT_FALSE(first.reportRows.empty());
    EXPECT_TRUE(first.reportRows.front().bIsFinished);
    EXPECT_FALSE(first.reportRows.back().bIsFinished) << "the current programme is on air";
    EXPECT_FALSE(slots.copy(6).running) << "the seventh service is not running";
    EXPECT_EQ(hooks.sounds.load(), recordingStarts);
    EXPECT_EQ(hooks.changed.load(), hooks.changing.load());
    EXPECT_GT(hooks.changed.load(), recordingStarts);
    EXPECT_TRUE(messages.shown().empty());
}

struct SoundCase {
    const char* label;
    bool setting;
    const char* text;
    int sounds;
};

class NotifySound : public ReceiveThreadTest, public ::testing::WithParamInterface<SoundCase> {};

TEST_P(NotifySound, PlaysOncePerAcceptedRecordingStartWhenTheSettingAsks) {
    ReceptionSettings settings;
    settings.bPlaySoundOnNewRecording = GetParam().setting;
    startWith(settings);
    std::vector<std::uint8_t> bytes{4, 2};
    bytes.insert(bytes.end(), GetParam().text, GetParam().text + std::strlen(GetParam().text) + 1);
    ASSERT_TRUE(testnet::sendDatagram("239.100.1.1", 1234, bytes));
    ASSERT_TRUE(eventually([&] { return thread->datagramsReceived() == 1; }));
    thread->stop();
    EXPECT_EQ(hooks.sounds.load(), GetParam().sounds);
    EXPECT_NE(slots.recordingStartTick(2), 0u) << "every recording start stamps its slot";
}

INSTANTIATE_TEST_SUITE_P(Cases, NotifySound,
                         ::testing::Values(SoundCase{"On", true, "2026-01-01 10:00#EV1#News", 1},
                                           SoundCase{"Off", false, "2026-01-01 10:00#EV1#News", 0},
                                           SoundCase{"OnButRefused", true, "2026-01-01 10:00#EV1",
                                                     0}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(ReceiveThreadTest, SilenceClosesAndRecreatesTheSocketWithAFreshInterfaceList) {
    std::atomic<int> listings{0};
    InterfaceQueries queries = InterfaceQueries::system();
    auto list = queries.listAddresses;
    queries.listAddresses = [&listings, list] {
        ++listings;
        return list();
    };
    ReceptionEndpoint counted(messages, queries);
    counted.settings().set({});
    counted.enumerateInterfaces();
    ASSERT_TRUE(counted.reopen(false));
    ReceiveThread silent(slots, serviceCount, flags, hooks, counted, kFast);
    ASSERT_TRUE(silent.start());
    ASSERT_TRUE(eventually([&] { return silent.recreationAttempts() >= 3; }));
    silent.stop();
    EXPECT_GE(silent.silenceCloses(), 3u);
    EXPECT_EQ(listings.load(), 1 + static_cast<int>(silent.recreationAttempts()));
    EXPECT_TRUE(messages.shown().empty()) << "re-creation on the thread shows no set-up message";
}

// lastAttemptTick starts at 0, so any silent call would close the socket;
// calls of 5 x 100 ms leave room for a loaded machine's scheduling delays.
TEST_F(ReceiveThreadTest, SteadyTrafficKeepsTheSocket) {
    startWith({}, ReceptionTiming{100, 5, 10, 10, 400});
    const int opened = endpoint.socket();
    sendEvery(10ms, 150, {1, 1, 1, 0}); // 1.5 s, several re-creation intervals
    ASSERT_TRUE(eventually([&] { return thread->datagramsReceived() == 150; }));
    thread->stop();
    EXPECT_EQ(thread->silenceCloses(), 0u);
    EXPECT_EQ(thread->recreationAttempts(), 0u);
    EXPECT_EQ(endpoint.socket(), opened);
}

struct PauseCase {
    const char* label;
    std::chrono::milliseconds pause;
    std::uint64_t closes;
};

class SenderPause : public ReceiveThreadTest, public ::testing::WithParamInterface<PauseCase> {};

// Calls of 5 x 100 ms: a pause longer than one call is silence and costs one
// close and re-creation; a pause shorter than four waits is not.
TEST_P(SenderPause, OnlyAPauseLongerThanOneCallRecreatesTheSocket) {
    startWith({}, ReceptionTiming{100, 5, 10, 10, 2000});
    sendEvery(20ms, 25, {1, 1, 1, 0});
    std::this_thread::sleep_for(GetParam().pause); // the sender's pause is what is tested
    sendEvery(20ms, 25, {1, 1, 1, 0});
    thread->stop();
    EXPECT_EQ(thread->silenceCloses(), GetParam().closes);
    EXPECT_EQ(thread->recreationAttempts(), GetParam().closes);
}

INSTANTIATE_TEST_SUITE_P(Cases, SenderPause,
                         ::testing::Values(PauseCase{"ShorterThanFourWaits", 250ms, 0},
                                           PauseCase{"LongerThanOneCall", 800ms, 1}),
                         [](const auto& info) { return std::string(info.param.label); });

// Any host can send a zero-length datagram. It must neither keep a silent
// link alive nor count as silence: before, it closed the socket at once and
// the rows queued behind it (a 64 KB one among them) were lost.
TEST_F(ReceiveThreadTest, AnEmptyDatagramInAStreamOfRowsLosesNothing) {
    // Calls of 5 x 100 ms, and any silent call closes the socket.
    startWith({}, ReceptionTiming{100, 5, 10, 10, 0});
    auto row = [](int k, const std::string& name) {
        return testbytes::reportText(3, 0, "d" + std::to_string(k) + "#E#" + name + "#-23#0#1#0#0");
    };
    const int rows = 40;
    for (int k = 1; k <= rows; ++k) {
        if (k == 21) {
            ASSERT_TRUE(testnet::sendDatagram("239.100.1.1", 1234, {}));
        }
        const std::string name = k == 21 ? std::string(60000, 'L') : "row " + std::to_string(k);
        ASSERT_TRUE(testnet::sendDatagram("239.100.1.1", 1234, row(k, name)));
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(eventually([&] { return thread->datagramsReceived() == rows; }))
        << thread->datagramsReceived() << " of " << rows;
    thread->stop();
    EXPECT_EQ(thread->emptyDatagramsIgnored(), 1u);
    EXPECT_EQ(thread->silenceCloses(), 0u);
    ServiceSlot slot = slots.copy(0);
    ASSERT_EQ(slot.reportRows.size(), static_cast<std::size_t>(rows));
    for (int k = 1; k <= rows; ++k)
        EXPECT_EQ(slot.reportRows[k - 1].date, "d" + std::to_string(k));
    EXPECT_EQ(slot.reportRows[20].name.size(), datagram::kMaxFieldBytes);
}

// Empty datagrams alone do not keep a silent link open either.
TEST_F(ReceiveThreadTest, EmptyDatagramsAreNotTraffic) {
    startWith({}, kFast);
    sendEvery(10ms, 60, {});
    thread->stop();
    EXPECT_EQ(thread->datagramsReceived(), 0u);
    EXPECT_GT(thread->emptyDatagramsIgnored(), 0u);
    EXPECT_GE(thread->silenceCloses(), 1u);
}

struct LongPauseCase {
    const char* label;
    std::chrono::milliseconds pause;
    std::uint32_t recreateIntervalMs;
    std::uint64_t silentCalls;
};

class LongSenderPause : public ReceiveThreadTest,
                        public ::testing::WithParamInterface<LongPauseCase> {};

// The real timing: calls of 5 x 500 ms. A datagram that comes during the last
// wait of a call is read in that call (before, the call ended as silence and
// the socket was closed with the datagram in it); only a pause longer than a
// whole call is silence.
TEST_P(LongSenderPause, TheDatagramAfterThePauseIsReceived) {
    const LongPauseCase& c = GetParam();
    startWith({}, ReceptionTiming{500, 5, 10, 100, c.recreateIntervalMs});
    ASSERT_TRUE(testnet::sendDatagram("239.100.1.1", 1234, {1, 3, 0, 0}));
    ASSERT_TRUE(eventually([&] { return thread->datagramsReceived() == 1; }));
    std::this_thread::sleep_for(c.pause); // the sender's pause is what is tested
    ASSERT_TRUE(testnet::sendDatagram("239.100.1.1", 1234, {1, 4, 0, 0}));
    ASSERT_TRUE(eventually([&] { return thread->datagramsReceived() == 2; }));
    thread->stop();
    EXPECT_EQ(serviceCount.load(), 4);
    EXPECT_EQ(thread->silentCalls(), c.silentCalls);
    EXPECT_EQ(thread->silenceCloses(), 0u);
}

// An interval of 0 closes the socket at any silent call; one of 2^31 - 1 ms
// never (the first attempt tick is 0).
INSTANTIATE_TEST_SUITE_P(
    Cases, LongSenderPause,
    ::testing::Values(LongPauseCase{"OneEightSeconds", 1800ms, 0, 0},
                      LongPauseCase{"TwoTwoSecondsInTheLastWait", 2200ms, 0, 0},
                      LongPauseCase{"TwoSevenSecondsLongerThanACall", 2700ms, 0x7FFFFFFF, 1}),
    [](const auto& info) { return std::string(info.param.label); });

// Keeps what a traffic listener is told, from the receive thread.
class RecordingObserver final : public ReceptionObserver {
  public:
    void statusReceived(const StatusRecord& record, const DatagramSource& source) override {
        std::lock_guard lock(mutex_);
        senders_.push_back("status " + std::to_string(record.serviceIndex) + " " + text(source));
    }
    void reportReceived(int serviceIndex, bool finished, std::span<const std::string_view>,
                        std::string_view, const DatagramSource& source) override {
        std::lock_guard lock(mutex_);
        senders_.push_back((finished ? "result " : "start ") + std::to_string(serviceIndex) + " " +
                           text(source));
    }
    void serviceCountReceived(int count, int, int, const DatagramSource& source) override {
        std::lock_guard lock(mutex_);
        senders_.push_back("count " + std::to_string(count) + " " + text(source));
    }
    void linkEvent(LinkEvent event) override {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
    }
    std::vector<std::string> senders() const {
        std::lock_guard lock(mutex_);
        return senders_;
    }
    std::vector<LinkEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

  private:
    static std::string text(const DatagramSource& source) {
        return dottedText(htonl(source.address)) + ":" + std::to_string(source.port);
    }
    mutable std::mutex mutex_;
    std::vector<std::string> senders_;
    std::vector<LinkEvent> events_;
};

TEST_F(ReceiveThreadTest, AnObserverHearsEachSenderAndTheLinkEvents) {
    using E = LinkEvent;
    endpoint.settings().set({});
    endpoint.enumerateInterfaces();
    endpoint.reopen(false);
    RecordingObserver observer;
    // Silence closes after 2 s, so the requested close comes first.
    thread = std::make_unique<ReceiveThread>(slots, serviceCount, flags, hooks, endpoint,
                                             ReceptionTiming{20, 5, 2, 10, 2000});
    thread->setObserver(observer);
    ASSERT_TRUE(thread->start());
    testnet::BoundSender first("127.0.0.1", 5001);
    testnet::BoundSender second("127.0.0.1", 5002);
    ASSERT_TRUE(first.sendTo("239.100.1.1", 1234, {1, 4, 0, 0}));
    ASSERT_TRUE(second.sendTo("239.100.1.1", 1234, testbytes::status({})));
    ASSERT_TRUE(first.sendTo("239.100.1.1", 1234, testbytes::reportText(4, 2, "d#e#n")));
    ASSERT_TRUE(eventually([&] { return thread->datagramsReceived() == 3; }));
    thread->requestClose();
    ASSERT_TRUE(eventually([&] { return observer.events().size() >= 4; }));
    // Then silence: closed after 2 s, and re-created at once (the stop comes
    // within 2 s of that attempt, so no further silence close comes between).
    ASSERT_TRUE(eventually([&] { return observer.events().size() >= 6; }, 10s));
    thread->stop();

    EXPECT_EQ(observer.senders(),
              (std::vector<std::string>{"count 4 127.0.0.1:5001", "status 0 127.0.0.1:5002",
                                        "start 2 127.0.0.1:5001"}));
    std::vector<E> events = observer.events();
    ASSERT_GE(events.size(), 6u);
    // Opened at start (the socket made at start-up), the first datagram, the
    // requested close, re-created, closed after silence, re-created.
    EXPECT_EQ(std::vector<E>(events.begin(), events.begin() + 6),
              (std::vector<E>{E::SocketOpened, E::FirstAfterSilence, E::SocketClosed,
                              E::SocketOpened, E::Silence, E::SocketOpened}));
    EXPECT_EQ(events.back(), E::SocketClosed) << "the thread's end closes its link";
}

// What an engineer reads afterwards of a silence and its recovery: the
// close, the re-opening, the join and the first datagram, each with its
// cause; and no line per datagram.
TEST_F(ReceiveThreadTest, ASilenceAndItsRecoveryAreLogged) {
    testlog::RecordedLog log;
    startWith({}, ReceptionTiming{20, 5, 2, 10, 2000});
    testnet::BoundSender sender("127.0.0.1", 5003);
    ASSERT_TRUE(sender.sendTo("239.100.1.1", 1234, {1, 4, 0, 0}));
    ASSERT_TRUE(eventually([&] { return thread->datagramsReceived() == 1; }));
    // The first silent call closes: the last attempt tick is still 0.
    ASSERT_TRUE(eventually([&] { return thread->recreationAttempts() == 1 && endpoint.isOpen(); }));
    for (int k = 0; k < 20; ++k)
        ASSERT_TRUE(sender.sendTo("239.100.1.1", 1234, {1, 4, 0, 0}));
    ASSERT_TRUE(eventually([&] { return thread->datagramsReceived() == 21; }));
    thread->stop();
    const std::vector<std::string> lines = log.lines();
    std::string missing;
    EXPECT_TRUE(testlog::inOrder(
        lines,
        {"info reception.socket: Socket open for 239.100.1.1:1234",
         "info reception.socket: Socket joined group 239.100.1.1",
         "info reception.link: First datagram since the socket was opened, from 127.0.0.1:5003",
         "info reception.services: Service count 1 -> 4 (from 127.0.0.1:5003)",
         "info reception.socket: Socket closed after 100 ms without a datagram",
         "info reception.link: Re-opening the socket after silence",
         "info reception.socket: Socket open for 239.100.1.1:1234",
         "info reception.socket: Socket joined group 239.100.1.1",
         "info reception.link: First datagram since the socket was opened after silence, from "
         "127.0.0.1:5003"},
        &missing))
        << "missing " << missing;
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("First datagram") != std::string::npos;
                            }),
              2)
        << "one line for the first datagram after each open, none for the others";
    EXPECT_LT(lines.size(), 21u) << "no line per datagram";
}

// A port held by another program: the thread retries quietly, logs each
// failure with its reason, and receives once the port is free.
TEST_F(ReceiveThreadTest, AHeldPortIsRetriedUntilItIsFree) {
    testlog::RecordedLog log;
    int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(1234);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    startWith({});
    EXPECT_FALSE(endpoint.isOpen());
    ASSERT_TRUE(eventually([&] { return thread->recreationAttempts() >= 2; }));
    ::close(holder);
    ASSERT_TRUE(eventually([&] { return endpoint.isOpen(); }));
    ASSERT_TRUE(eventually([&] {
        testnet::sendDatagram("239.100.1.1", 1234, {1, 6, 0, 0});
        return serviceCount.load() == 6;
    }));
    thread->stop();
    EXPECT_TRUE(messages.shown().empty());
    EXPECT_NE(log.find("Could not bind socket! (239.100.1.1:1234: Address already in use"), "");
}

// The first of two viewers of one unicast address once gave its port away:
// it closed its socket after silence, the second viewer bound the port in
// the meantime, and the first was left waiting. A socket that holds its port
// alone stays open through silence; a group's or a broadcast socket is still
// re-created (the re-join picks up a network that came back).
struct SilenceCase {
    const char* label;
    const char* address;
    bool recreated;
};

class SilenceBySocketKind : public ReceiveThreadTest,
                            public ::testing::WithParamInterface<SilenceCase> {};

TEST_P(SilenceBySocketKind, OnlyASharedPortIsClosedAfterSilence) {
    ReceptionSettings settings;
    settings.RemoteAddress = GetParam().address;
    settings.RemotePort = 1236;
    startWith(settings); // silent calls of 5 x 20 ms, re-created after 400 ms
    ASSERT_TRUE(endpoint.isOpen());
    ASSERT_TRUE(eventually([&] { return thread->silentCalls() >= 12; }));
    if (GetParam().recreated) {
        EXPECT_TRUE(eventually([&] { return thread->silenceCloses() >= 1; }));
    } else {
        EXPECT_EQ(thread->silenceCloses(), 0u);
        EXPECT_EQ(thread->recreationAttempts(), 0u);
        // Another program still cannot take the port.
        const int other = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(1236);
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_NE(::bind(other, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
        ::close(other);
    }
    thread->stop();
}

INSTANTIATE_TEST_SUITE_P(Cases, SilenceBySocketKind,
                         ::testing::Values(SilenceCase{"Group", "239.100.1.1", true},
                                           SilenceCase{"Broadcasts", "", true},
                                           SilenceCase{"Unicast", "127.0.0.1", false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(ReceiveThreadTest, AnUnresolvableNameIsRetriedWithoutMessages) {
    ReceptionSettings settings;
    settings.RemoteAddress = "no-such-host.invalid";
    startWith(settings);
    EXPECT_FALSE(endpoint.isOpen());
    ASSERT_TRUE(eventually([&] { return thread->recreationAttempts() >= 2; }));
    thread->stop();
    EXPECT_TRUE(messages.shown().empty());
}

TEST_F(ReceiveThreadTest, NoQuerySocketIsReportedOnEveryAttempt) {
    InterfaceQueries queries = InterfaceQueries::system();
    queries.openQuerySocket = [] { return false; };
    ReceptionEndpoint starved(messages, queries);
    starved.settings().set({});
    ReceiveThread silent(slots, serviceCount, flags, hooks, starved, kFast);
    ASSERT_TRUE(silent.start());
    ASSERT_TRUE(eventually([&] { return silent.recreationAttempts() >= 2; }));
    silent.stop();
    Shown shown = messages.shown();
    EXPECT_EQ(shown.size(), silent.recreationAttempts());
    for (const auto& message : shown)
        EXPECT_EQ(message,
                  (std::pair<std::string, std::string>{"Could not create socket!", "Error:"}));
    EXPECT_TRUE(starved.isOpen()) << "the socket itself is still opened";
}

// The same lasting cause through the program's one-box limit: one box
// stays open however often the thread raises the message; its repeats are
// counted, and after the user closes it the next attempt shows it again.
TEST_F(ReceiveThreadTest, ALastingCauseKeepsOneBoxOpen) {
    class HeldBoxes final : public OneBoxAtATime::Boxes {
      public:
        void open(const UserMessage& message, int) override {
            std::lock_guard lock(mutex);
            opened.push_back(message.text);
        }
        std::mutex mutex;
        std::vector<std::string> opened;
    } boxes;
    OneBoxAtATime limited(boxes);
    InterfaceQueries queries = InterfaceQueries::system();
    queries.openQuerySocket = [] { return false; };
    ReceptionEndpoint starved(limited, queries);
    starved.settings().set({});
    ReceiveThread silent(slots, serviceCount, flags, hooks, starved, kFast);
    ASSERT_TRUE(silent.start());
    ASSERT_TRUE(eventually([&] { return silent.recreationAttempts() >= 4; }));
    const auto opened = [&] {
        std::lock_guard lock(boxes.mutex);
        return boxes.opened;
    };
    EXPECT_EQ(opened(), std::vector<std::string>{"Could not create socket!"});
    EXPECT_GE(limited.limit().openRepeats(), 3);
    limited.boxClosed();
    const std::uint64_t closedAt = silent.recreationAttempts();
    ASSERT_TRUE(eventually([&] { return silent.recreationAttempts() >= closedAt + 2; }));
    silent.stop();
    EXPECT_EQ(opened(),
              (std::vector<std::string>{"Could not create socket!", "Could not create socket!"}));
}

TEST_F(ReceiveThreadTest, ReopenRequestsAreCarriedOutByTheThread) {
    startWith({});
    ASSERT_TRUE(endpoint.isOpen());
    ReceptionSettings unreachable;
    unreachable.RemoteAddress = "no-such-host.invalid";
    endpoint.settings().set(unreachable);
    thread->requestReopen(true);
    ASSERT_TRUE(eventually([&] { return !messages.shown().empty(); }));
    EXPECT_EQ(messages.shown(), (Shown{{"Could not build (source)Address", kApplicationTitle}}));
    EXPECT_FALSE(endpoint.isOpen());

    endpoint.settings().set({});
    thread->requestReopen(false);
    ASSERT_TRUE(eventually([&] { return endpoint.isOpen(); }));
    ASSERT_TRUE(testnet::sendDatagram("239.100.1.1", 1234, {1, 9, 1, 0}));
    ASSERT_TRUE(eventually([&] { return serviceCount.load() == 9; }));

    thread->requestClose();
    ASSERT_TRUE(eventually([&] { return !endpoint.isOpen(); }));
    thread->stop();
    EXPECT_EQ(messages.shown().size(), 1u);
}

TEST_F(ReceiveThreadTest, WithoutAThreadARequestRunsAtOnce) {
    ReceiveThread idle(slots, serviceCount, flags, hooks, endpoint, kFast);
    endpoint.settings().set({});
    idle.requestReopen(true);
    EXPECT_TRUE(endpoint.isOpen());
    idle.requestClose();
    EXPECT_FALSE(endpoint.isOpen());
}

// Holds the receive thread in its first link event (the socket opened at
// start-up) until released, so that requests pile up meanwhile; keeps the
// link events.
class HoldingObserver final : public ReceptionObserver {
  public:
    void linkEvent(LinkEvent event) override {
        std::unique_lock lock(mutex_);
        events_.push_back(event);
        held_ = true;
        changed_.notify_all();
        // Bounded, so a test that failed before releasing does not hang.
        changed_.wait_for(lock, 30s, [this] { return released_; });
    }
    bool waitUntilHeld() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 30s, [this] { return held_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    std::vector<LinkEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false, released_ = false;
    std::vector<LinkEvent> events_;
};

enum class Asked { Close, Quiet, WithMessages };

struct QueuedCase {
    const char* label;
    bool reachable; // the settings when the requests are made
    std::vector<Asked> asked;
    std::vector<LinkEvent> events;
    bool openAtEnd;
    std::size_t messages;
};

class RequestsWhileBusy : public ReceiveThreadTest,
                          public ::testing::WithParamInterface<QueuedCase> {};

// Requests made while the thread cannot take them are each carried out, in
// order; one slot for a request would keep only the last.
TEST_P(RequestsWhileBusy, AreEachCarriedOutInOrder) {
    const QueuedCase& c = GetParam();
    endpoint.settings().set({});
    endpoint.enumerateInterfaces();
    endpoint.reopen(false);
    HoldingObserver observer;
    // 5 s per receive call and no silence close within a minute: nothing but
    // the requests and the stop changes the link here.
    thread = std::make_unique<ReceiveThread>(slots, serviceCount, flags, hooks, endpoint,
                                             ReceptionTiming{1000, 5, 10, 10, 60000});
    thread->setObserver(observer);
    ASSERT_TRUE(thread->start());
    ASSERT_TRUE(observer.waitUntilHeld());
    if (!c.reachable) {
        ReceptionSettings unreachable;
        unreachable.RemoteAddress = "no-such-host.invalid";
        endpoint.settings().set(unreachable);
    }
    for (Asked asked : c.asked) {
        if (asked == Asked::Close)
            thread->requestClose();
        else
            thread->requestReopen(asked == Asked::WithMessages);
    }
    observer.release();
    thread->stop(); // requests made before a stop are carried out first
    EXPECT_EQ(observer.events(), c.events);
    EXPECT_EQ(endpoint.isOpen(), c.openAtEnd);
    EXPECT_EQ(messages.shown().size(), c.messages);
}

using E = LinkEvent;

INSTANTIATE_TEST_SUITE_P(
    Cases, RequestsWhileBusy,
    ::testing::Values(
        // The re-open tells why it failed, then the close: both happen.
        QueuedCase{"ReopenThenClose",
                   false,
                   {Asked::WithMessages, Asked::Close},
                   {E::SocketOpened, E::SocketClosed},
                   false,
                   1},
        QueuedCase{"CloseThenReopen",
                   true,
                   {Asked::Close, Asked::WithMessages},
                   {E::SocketOpened, E::SocketClosed, E::SocketOpened, E::SocketClosed},
                   true,
                   0},
        // The same request right after itself is carried out once.
        QueuedCase{"TheSameReopenTwice",
                   true,
                   {Asked::Quiet, Asked::Quiet},
                   {E::SocketOpened, E::SocketClosed, E::SocketOpened, E::SocketClosed},
                   true,
                   0}),
    [](const auto& info) { return std::string(info.param.label); });

struct StopCase {
    const char* label;
    bool socketOpen;
};

class StopWhileWaiting : public ReceiveThreadTest,
                         public ::testing::WithParamInterface<StopCase> {};

// Waits of 10 s: a stop that had to sit out its wait would take 10 s or more.
TEST_P(StopWhileWaiting, EndsTheThreadWithoutSittingOutTheWait) {
    ReceptionTiming slow{10000, 5, 10000, 10000, 60000};
    ReceptionSettings settings;
    if (!GetParam().socketOpen)
        settings.RemoteAddress = "no-such-host.invalid";
    startWith(settings, slow);
    EXPECT_EQ(endpoint.isOpen(), GetParam().socketOpen);
    // The loop runs; a stop that comes before its wait begins wakes it as well.
    ASSERT_TRUE(eventually([&] { return thread->receiverActive.load() == 1; }));
    const auto before = Clock::now();
    thread->stop();
    EXPECT_LT(Clock::now() - before, 5s);
    EXPECT_EQ(thread->receiverFinished.load(), 1);
    EXPECT_EQ(thread->receiverActive.load(), 0);
    EXPECT_FALSE(thread->isRunning());
}

INSTANTIATE_TEST_SUITE_P(Cases, StopWhileWaiting,
                         ::testing::Values(StopCase{"OnOpenSocket", true},
                                           StopCase{"WhileSocketClosed", false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(ReceiveThreadTest, RestartsCleanlyManyTimes) {
    startWith({});
    for (int i = 0; i < 20; ++i) {
        thread->stop();
        EXPECT_EQ(thread->receiverFinished.load(), 1);
        ASSERT_TRUE(thread->start());
        EXPECT_EQ(thread->stopRequested.load(), 0);
    }
    ASSERT_TRUE(testnet::sendDatagram("239.100.1.1", 1234, {1, 5, 1, 0}));
    EXPECT_TRUE(eventually([&] { return serviceCount.load() == 5; }));
    thread->stop();
}

// The real cycle: with nobody sending, the socket opened at start-up is given
// up at the first silent call (the first attempt tick is 0), and after that a
// new socket is made at most once every 5000 ms.
TEST_F(ReceiveThreadTest, RealTimeSilenceCycleOfFiveSeconds) {
    startWith({}, ReceptionTiming{});
    std::vector<std::uint32_t> attempts;
    const auto deadline = Clock::now() + 14s;
    while (Clock::now() < deadline && attempts.size() < 3) {
        if (thread->recreationAttempts() > attempts.size())
            attempts.push_back(thread->lastAttemptTick());
        std::this_thread::sleep_for(5ms);
    }
    thread->stop();
    ASSERT_GE(attempts.size(), 2u);
    for (std::size_t i = 1; i < attempts.size(); ++i)
        EXPECT_GE(tick::elapsedMs(attempts[i], attempts[i - 1]), 5000u);
    // Each attempt follows a close; one more close may await its attempt.
    EXPECT_GE(thread->silenceCloses(), thread->recreationAttempts());
    EXPECT_LE(thread->silenceCloses(), thread->recreationAttempts() + 1);
    EXPECT_TRUE(messages.shown().empty());
}

} // namespace
