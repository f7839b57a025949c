// From datagrams to one row per service and second: the receive-thread
// observer fed by the real decoder, then the aggregation of the writer.
#include "core/loudnesslog/LogObserver.h"
#include "core/loudnesslog/SecondAggregator.h"
#include "core/reception/DatagramDecoder.h"
#include "tests/support/DatagramBytes.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace loudnesslog;

namespace {

// A multiple of 1000, so kT0 / 1000 is the row's second and kT0 + 999 still falls inside it.
constexpr std::int64_t kT0 = 1'797'206'400'000; // a whole second, in ms

// Wires the real decoder to a LogObserver that pushes LogItems into a 64-item queue, with a clock
// the test owns. Members are initialised in declaration order, so the queue, clock, slots, count
// and flags exist before the observer and decoder that are built from them.
struct Feed {
    SlotTable slots;
    std::atomic<std::int32_t> count{32};
    PresentationFlags flags;
    LogQueue queue{64};
    std::int64_t clock = kT0;
    // The lambda captures this, so a Feed must stay where it was constructed; a copy's observer
    // would still read the original's clock.
    LogObserver observer{queue, [this] { return clock; }};
    DatagramDecoder decoder{slots, count, flags};
    // The sender of every decoded datagram; the tests expect logged sources to keep its address
    // but carry port 0.
    DatagramSource source{0x7F000001, 4321};

    // Attaching in the constructor means every datagram sent through this Feed reaches the
    // observer.
    Feed() { decoder.setObserver(observer); }
    void send(const testbytes::Bytes& bytes) { decoder.decode(bytes.data(), bytes.size(), source); }
    std::vector<LogItem> taken() {
        std::vector<LogItem> items;
        queue.takeAll(items);
        return items;
    }
};

// Keeps the items holding alternative T, in queue order, so a test can count samples, names and
// records separately.
template <typename T> std::vector<T> only(const std::vector<LogItem>& items) {
    std::vector<T> out;
    for (const LogItem& item : items)
        if (const T* t = std::get_if<T>(&item))
            out.push_back(*t);
    return out;
}

// A running two-channel sample; only the first two channel levels count toward a row's channelMax,
// and the rest are -60.
StatusSample sample(std::int64_t ms, int service, float momentary, float level0 = -20.0f) {
    StatusSample s;
    s.receivedMs = ms;
    s.service = static_cast<std::uint8_t>(service);
    s.running = true;
    s.channelCount = 2;
    s.momentary = momentary;
    s.integrated = -23.0f;
    s.loudnessRange = 4.0f;
    s.target = -23.0f;
    s.channelLevels = {level0, -30.0f, -60, -60, -60, -60, -60, -60};
    return s;
}

} // namespace

// Two identical statuses and one renamed status give three samples but only two names, so an
// unchanged name is not queued again. The momentary -22 and channel level -11 are values that
// testbytes::status puts in the datagram.
TEST(LogObserver, StatusBecomesASampleWithTheSenderAndTheNameOnlyWhenItChanges) {
    Feed feed;
    testbytes::Status status;
    status.index = 3;
    status.name = "Radio 3";
    feed.send(testbytes::status(status));
    feed.send(testbytes::status(status));
    status.name = "Radio Three";
    feed.send(testbytes::status(status));
    const auto items = feed.taken();
    const auto samples = only<StatusSample>(items);
    const auto names = only<ServiceName>(items);
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[0].service, 3);
    EXPECT_EQ(samples[0].source, (Source{0x7F000001, 0})); // the address, not its port
    EXPECT_FLOAT_EQ(samples[0].momentary, -22.0f);
    EXPECT_FLOAT_EQ(samples[0].channelLevels[1], -11.0f);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].name, "Radio 3");
    EXPECT_EQ(names[1].name, "Radio Three");
}

// A start text with three fields and a finished result with eight fields both become
// ProgrammeRecords, and both take the name "Eins" from the earlier status for service 2.
TEST(LogObserver, ResultsAndStartsKeepEveryFieldAndTheNameOfTheirTime) {
    Feed feed;
    testbytes::Status status;
    status.index = 2;
    status.name = "Eins";
    feed.send(testbytes::status(status));
    feed.send(testbytes::reportText(4, 2, "2026-12-14 10:00:00#EV1#Morning"));
    feed.send(testbytes::reportText(3, 2, "2026-12-14 10:59:00#EV1#Morning#-23.4#-0.4#1#0#2.5"));
    // Dropped by the decoder (seven fields): never logged.
    feed.send(testbytes::reportText(3, 2, "d#e#n#1#2#3#4"));
    const auto programmes = only<ProgrammeRecord>(feed.taken());
    ASSERT_EQ(programmes.size(), 2u);
    EXPECT_FALSE(programmes[0].finished);
    EXPECT_EQ(programmes[0].name, "Morning");
    EXPECT_EQ(programmes[0].serviceName, "Eins");
    EXPECT_TRUE(programmes[1].finished);
    EXPECT_EQ(programmes[1].date, "2026-12-14 10:59:00");
    EXPECT_EQ(programmes[1].integrated, "-23.4");
    EXPECT_EQ(programmes[1].deviation, "-0.4");
    EXPECT_EQ(programmes[1].inRange, "1");
    EXPECT_EQ(programmes[1].maxShortTermFault, "2.5");
    EXPECT_EQ(programmes[1].source, (Source{0x7F000001, 0}));
}

// The repeated count 8 is logged once, then 9. After the Silence link event, which carries an
// empty Source, the unchanged 9 is logged again, giving four records in all.
TEST(LogObserver, ServiceCountIsLoggedWhenItChangesAndAgainAfterALinkChange) {
    Feed feed;
    feed.send(testbytes::serviceCount(8, 0, 0));
    feed.send(testbytes::serviceCount(8, 0, 0));
    feed.send(testbytes::serviceCount(9, 0, 0));
    feed.observer.linkEvent(LinkEvent::Silence);
    feed.send(testbytes::serviceCount(9, 0, 0));
    const auto links = only<LinkRecord>(feed.taken());
    ASSERT_EQ(links.size(), 4u);
    EXPECT_EQ(links[0].value, 8);
    EXPECT_EQ(links[1].value, 9);
    EXPECT_EQ(links[2].kind, EventKind::Silence);
    EXPECT_EQ(links[2].source, Source{});
    EXPECT_EQ(links[3].value, 9);
}

// 100 identical statuses make one name and 100 samples, 101 items in all. The queue keeps 64 of
// them and counts 101 - 64 = 37 as dropped.
TEST(LogObserver, AFullQueueDropsAndCountsWithoutWaiting) {
    Feed feed;
    testbytes::Status status;
    for (int k = 0; k < 100; ++k)
        feed.send(testbytes::status(status));
    // One name and 63 samples fit; the rest is counted.
    EXPECT_EQ(feed.taken().size(), 64u);
    EXPECT_EQ(feed.queue.takeDropped(), 37u);
    // Reading the dropped count resets it, so the next read gives 0.
    EXPECT_EQ(feed.queue.takeDropped(), 0u);
}

// Service 1's second keeps the highest momentary value, -20 → -200 tenths, and the lowest, -25.5 →
// -255 tenths. The -70 sample is left out, and channel 0's highest level, -3 dB, becomes -6 half
// decibels.
TEST(SecondAggregator, FoldsEachServicesSecondIntoOneRow) {
    SecondAggregator aggregator;
    std::vector<SecondRow> rows;
    aggregator.add(sample(kT0 + 0, 1, -20.0f, -12.0f), rows);
    aggregator.add(sample(kT0 + 100, 2, -30.0f), rows); // another service, same second
    aggregator.add(sample(kT0 + 400, 1, -25.5f, -3.0f), rows);
    aggregator.add(sample(kT0 + 900, 1, -70.0f), rows); // no momentary value: not a minimum
    EXPECT_TRUE(rows.empty());
    // A sample in the next second closes service 1's previous second; service 2's second stays
    // open because it has received nothing since.
    aggregator.add(sample(kT0 + 1000, 1, -21.0f), rows); // closes service 1's second
    ASSERT_EQ(rows.size(), 1u);
    const SecondRow& r = rows[0];
    EXPECT_EQ(r.second, kT0 / 1000);
    EXPECT_EQ(r.service, 1);
    EXPECT_EQ(r.momentaryMax, std::optional<std::int16_t>(-200));
    EXPECT_EQ(r.momentaryMin, std::optional<std::int16_t>(-255));
    EXPECT_EQ(r.integrated, std::optional<std::int16_t>(-230));
    EXPECT_EQ(r.loudnessRange, std::optional<std::int16_t>(40));
    ASSERT_EQ(r.channelMax.size(), 2u);
    EXPECT_EQ(static_cast<signed char>(r.channelMax[0]), -6); // -3 dB in half dB
    EXPECT_EQ(static_cast<signed char>(r.channelMax[1]), -60);

    rows.clear();
    // Any second that has ended by the given time is closed: service 2's second kT0/1000 ends at
    // kT0 + 1000.
    aggregator.closeUntil(kT0 + 1000, rows); // service 2's second has ended
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].service, 2);
    rows.clear();
    // kT0 + 1999 is still inside second kT0/1000 + 1, so service 1's row stays open until closeAll
    // flushes it.
    aggregator.closeUntil(kT0 + 1999, rows); // service 1's second kT0+1 has not
    EXPECT_TRUE(rows.empty());
    aggregator.closeAll(rows);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].second, kT0 / 1000 + 1);
}

// Integrated 100, range -100 and momentary -70 are all outside the bounds, so every optional stays
// empty. With zero channels, channelMax is empty too.
TEST(SecondAggregator, MissingValuesStayAbsent) {
    SecondAggregator aggregator;
    std::vector<SecondRow> rows;
    StatusSample s = sample(kT0, 0, -70.0f);
    s.integrated = 100.0f;
    s.loudnessRange = -100.0f;
    s.channelCount = 0;
    aggregator.add(s, rows);
    aggregator.closeAll(rows);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[0].momentaryMax);
    EXPECT_FALSE(rows[0].momentaryMin);
    EXPECT_FALSE(rows[0].integrated);
    EXPECT_FALSE(rows[0].loudnessRange);
    EXPECT_TRUE(rows[0].channelMax.empty());
}

// The same service and second from two senders must give two rows, each with its own momentary
// maximum, not one merged row.
TEST(SecondAggregator, SendersAreKeptApart) {
    SecondAggregator aggregator;
    std::vector<SecondRow> rows;
    StatusSample a = sample(kT0, 0, -20.0f), b = sample(kT0, 0, -30.0f);
    b.source = Source{0x0A000001, 1234};
    aggregator.add(a, rows);
    aggregator.add(b, rows);
    aggregator.closeAll(rows);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NE(rows[0].source, rows[1].source);
    EXPECT_NE(rows[0].momentaryMax, rows[1].momentaryMax);
}

struct ConversionCase {
    float value;
    std::optional<std::int16_t> tenth;
};
class TenthsConversion : public ::testing::TestWithParam<ConversionCase> {};
// Rounds to the nearest tenth: -23.04 gives -230 and -23.06 gives -231. The values -70, -1000,
// 100, NaN and infinity give no value.
TEST_P(TenthsConversion, KeepsMeasurementsAndDropsMarkers) {
    EXPECT_EQ(tenths(GetParam().value), GetParam().tenth);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, TenthsConversion,
    ::testing::Values(ConversionCase{-23.04f, -230}, ConversionCase{-23.06f, -231},
                      ConversionCase{0.0f, 0}, ConversionCase{12.3f, 123},
                      ConversionCase{-70.0f, std::nullopt}, ConversionCase{-1000.0f, std::nullopt},
                      ConversionCase{100.0f, std::nullopt}, ConversionCase{NAN, std::nullopt},
                      ConversionCase{INFINITY, std::nullopt}));

// Rounds to the nearest half decibel, so -3.2 → -6.4 → -6. Results are clamped to a signed byte,
// -128 to 127, and NaN becomes -128.
TEST(HalfDecibels, ClampsToOneByte) {
    EXPECT_EQ(halfDecibels(-3.0f), -6);
    EXPECT_EQ(halfDecibels(-3.2f), -6);
    EXPECT_EQ(halfDecibels(2.5f), 5);
    EXPECT_EQ(halfDecibels(-200.0f), -128);
    EXPECT_EQ(halfDecibels(90.0f), 127);
    EXPECT_EQ(halfDecibels(NAN), -128);
}

// What a result carries besides its fields: the name the wall shows (never
// its placeholder), the programme tolerance of the service's last status
// from the same sender, and the sender's address whatever port it sent from.
TEST(LogObserver, ResultsCarryTheToleranceAndNeverThePlaceholderName) {
    struct Case {
        const char* name;
        bool statusFirst;         // a status datagram named the service before
        std::uint16_t resultPort; // the port the result came from
        std::string serviceName;
        std::optional<double> tolerance;
    };
    const Case cases[] = {
        {"named by a status before", true, 4321, "Eins", 2.5},
        {"the sender restarted on another port", true, 5555, "Eins", 2.5},
        {"no status yet: no name, no tolerance", false, 4321, "", std::nullopt},
    };
    // A fresh Feed for each case, so no name or tolerance carries over from the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Feed feed;
        if (c.statusFirst) {
            testbytes::Status status;
            status.index = 2;
            status.name = "Eins";
            status.programTolerance = 2.5f;
            feed.send(testbytes::status(status));
        }
        // Only the result's port changes; the expectations show that the result is still matched
        // to the earlier status by its address alone.
        feed.source.port = c.resultPort;
        feed.send(testbytes::reportText(4, 2, "2026-12-14 10:00:00#EV1#Morning"));
        const auto programmes = only<ProgrammeRecord>(feed.taken());
        ASSERT_EQ(programmes.size(), 1u);
        EXPECT_EQ(programmes[0].serviceName, c.serviceName);
        EXPECT_EQ(programmes[0].toleranceLu, c.tolerance);
        EXPECT_EQ(programmes[0].source, (Source{0x7F000001, 0}));
    }
}

// Figures of a status datagram, through the real decoder and the observer
// into a second: one that cannot be physically true (the wall's bounds:
// loudness -100 to +30 LUFS, range 0 to 100 LU, target -70 to 0 LUFS) is
// stored as no value, the target (always stored) as the default -23 LUFS.
TEST(SecondAggregator, StoresOnlyFiguresThatCanBeTrue) {
    // Each case sets one figure of a default status and checks that figure's stored value, while
    // the other three keep the defaults listed in others.
    enum Figure { Momentary, Integrated, Range, Target };
    struct Case {
        Figure figure;
        float sent;
        std::optional<std::int16_t> stored; // in tenths
    };
    const Case cases[] = {
        {Momentary, -23.0f, -230}, {Momentary, 30.0f, 300},    {Momentary, 31.0f, {}},
        {Momentary, NAN, {}},      {Momentary, 3.4e38f, {}},   {Integrated, -23.5f, -235},
        {Integrated, 30.5f, {}},   {Integrated, INFINITY, {}}, {Integrated, -1e5f, {}},
        {Range, 5.5f, 55},         {Range, 0.0f, 0},           {Range, -5.0f, {}},
        {Range, NAN, {}},          {Target, -18.0f, -180},     {Target, 0.0f, 0},
        {Target, 5.0f, -230},      {Target, -80.0f, -230},     {Target, NAN, -230},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "figure " << c.figure << " sent " << c.sent);
        testbytes::Status status;
        status.index = 1;
        // Indexed by Figure, so the enum order must match this array, stored and others.
        float* figures[] = {&status.momentary, &status.integrated, &status.range, &status.target};
        *figures[c.figure] = c.sent;
        Feed feed;
        feed.send(testbytes::status(status));
        const auto samples = only<StatusSample>(feed.taken());
        ASSERT_EQ(samples.size(), 1u) << "the datagram was refused";
        SecondAggregator aggregator;
        std::vector<SecondRow> rows;
        aggregator.add(samples[0], rows);
        aggregator.closeAll(rows);
        ASSERT_EQ(rows.size(), 1u);
        const SecondRow& r = rows[0];
        const std::optional<std::int16_t> stored[] = {r.momentaryMax, r.integrated, r.loudnessRange,
                                                      r.target};
        // The figures the datagram carries by default, in tenths.
        const std::optional<std::int16_t> others[] = {-220, -235, 55, -230};
        for (int f = Momentary; f <= Target; ++f)
            EXPECT_EQ(stored[f], f == c.figure ? c.stored : others[f]) << "figure " << f;
        // With a single sample in the second, the minimum equals the maximum.
        EXPECT_EQ(r.momentaryMin, r.momentaryMax);
    }
}
