// Programmes: what a start and a stop send, how the result is worked out,
// the silence rule and the commands, all read back with the viewer's parsers.
#include "meter/measuring/Meter.h"
#include "tests/meter/MeterTestSupport.h"
#include "tests/meter/Signals.h"

#include <gtest/gtest.h>

namespace {

using signals::all;
using signals::Segment;

struct ResultCase {
    const char* name;
    std::vector<Segment> before; // audio before the start: not part of the programme
    std::vector<Segment> programme;
    // The eight fields after date, event id and name.
    std::string integrated, deviation, inRange, momentaryFault, shortTermFault;
};

// Target -23, tolerance 1, limits +8 (momentary) and +5 (short-term).
std::vector<ResultCase> resultCases() {
    return {
        {"on_target", {}, {all(20, -23)}, "-23.0", "0.0", "1", "0.0", "0.0"},
        {"only_its_own_audio", {all(10, -40)}, {all(20, -23)}, "-23.0", "0.0", "1", "0.0", "0.0"},
        {"too_quiet", {}, {all(20, -25)}, "-25.0", "-2.0", "0", "0.0", "0.0"},
        {"within_tolerance", {}, {all(20, -22.5)}, "-22.5", "0.5", "1", "0.0", "0.0"},
        // -12 LUFS for 5 s: 3 LU above the momentary limit (-15), 6 above the
        // short-term limit (-18).
        {"loud_passage", {}, {all(15, -23), all(5, -12)}, "-17.1", "5.9", "0", "3.0", "6.0"},
        {"silence_only", {}, {all(5, signals::kSilent)}, "-70.0", "-47.0", "0", "0.0", "0.0"},
    };
}

class ProgrammeResults : public ::testing::TestWithParam<ResultCase> {};

// The verdict is taken on the figures as published (one decimal). With a
// tolerance of 0.5 the old meter passed -23.46 and failed -23.54, both sent
// as "-23.5, -0.5": the same figures, opposite verdicts.
TEST(ProgrammeVerdict, TakenOnThePublishedFigures) {
    const struct {
        double level;
        const char *integrated, *deviation, *inRange;
    } cases[] = {
        {-23.46, "-23.5", "-0.5", "1"}, {-23.54, "-23.5", "-0.5", "1"},
        {-22.54, "-22.5", "0.5", "1"},  {-23.57, "-23.6", "-0.6", "0"},
        {-22.43, "-22.4", "0.6", "0"},
    };
    for (const auto& c : cases) {
        meter::ServiceConfig config;
        config.programTolerance = 0.5f;
        CapturedMeter m(config);
        m.meter.startProgramme("EV", "Name");
        m.feed(signals::sine(48000, 1000, {all(10, c.level)}), 2);
        meter::ProgrammeResult result;
        ASSERT_TRUE(m.meter.stopProgramme(&result));
        const auto fields = m.reports(3).at(0);
        EXPECT_EQ(fields[3], c.integrated) << c.level;
        EXPECT_EQ(fields[4], c.deviation) << c.level;
        EXPECT_EQ(fields[5], c.inRange) << c.level;
        EXPECT_EQ(result.inRange, std::string(c.inRange) == "1") << c.level;
    }
}

TEST_P(ProgrammeResults, StopSendsTheResult) {
    const ResultCase& c = GetParam();
    CapturedMeter m;
    if (!c.before.empty())
        m.feed(signals::sine(48000, 1000, c.before), 2);
    m.meter.startProgramme("EV-7", "News at Nine");
    m.feed(signals::sine(48000, 1000, c.programme), 2);
    ASSERT_TRUE(m.meter.stopProgramme());
    EXPECT_FALSE(m.meter.stopProgramme()); // nothing runs any more

    ASSERT_EQ(m.kinds(), (std::vector<std::uint8_t>{4, 3}));
    EXPECT_EQ(m.reports(4)[0],
              (std::vector<std::string>{"2026-01-02 03:04:05", "EV-7", "News at Nine"}));
    EXPECT_EQ(m.reports(3)[0], (std::vector<std::string>{
                                   "2026-01-02 03:04:05", "EV-7", "News at Nine", c.integrated,
                                   c.deviation, c.inRange, c.momentaryFault, c.shortTermFault}));
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgrammeResults, ::testing::ValuesIn(resultCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Programme, StatusCarriesItsLoudnessWhileOnAir) {
    CapturedMeter m;
    m.feed(signals::sine(48000, 1000, {all(5, -30)}), 2);
    EXPECT_EQ(m.statuses().back().programLoudness, -70.0f);
    m.meter.startProgramme("A", "B");
    m.feed(signals::sine(48000, 1000, {all(5, -20)}), 2);
    EXPECT_NEAR(m.statuses().back().programLoudness, -20.0, 0.1);
    // The service since its start: 4.6 s at -30 and 4.6 s at -20 LUFS.
    EXPECT_NEAR(m.statuses().back().integrated, -22.6, 0.1);
    m.meter.stopProgramme();
    m.feed(signals::sine(48000, 1000, {all(1, -20)}), 2);
    EXPECT_EQ(m.statuses().back().programLoudness, -70.0f);
}

// A viewer empties a service's results when its running state changes: the
// status that announces the service running must come before the start.
TEST(Programme, StartOnAudioFollowsTheRunningStatus) {
    CapturedMeter m;
    m.meter.startProgrammeOnAudio("F1", "File");
    m.meter.tick(0);
    EXPECT_TRUE(m.kinds().empty());
    m.feed(signals::sine(48000, 1000, {all(1, -23)}), 2);
    std::vector<int> order; // 1: running, 4: start
    int running = -1;
    for (const auto& d : m.sent)
        if (d[0] == 2 && running != d[2])
            order.push_back(running = d[2]);
        else if (d[0] == 4)
            order.push_back(4);
    EXPECT_EQ(order, (std::vector<int>{1, 4}));
}

TEST(Programme, StartWhileOneRunsClosesItFirst) {
    CapturedMeter m;
    m.meter.startProgramme("A", "First");
    m.feed(signals::sine(48000, 1000, {all(5, -23)}), 2);
    m.meter.startProgramme("B", "Second");
    EXPECT_EQ(m.kinds(), (std::vector<std::uint8_t>{4, 3, 4}));
    EXPECT_EQ(m.reports(3)[0][1], "A");
    EXPECT_EQ(m.meter.programmeEventId(), "B");
}

// A field may hold no separator and may not be empty: either would shift
// or drop the viewer's fields, and the record would be refused.
TEST(Programme, FieldsThatWouldBreakTheRecord) {
    CapturedMeter m;
    m.meter.startProgramme("A#1", "");
    ASSERT_EQ(m.reports(4).size(), 1u);
    EXPECT_EQ(m.reports(4)[0].size(), 3u);
    EXPECT_EQ(m.reports(4)[0][1], "A_1");
    m.meter.stopProgramme();
    EXPECT_EQ(m.reports(3)[0].size(), 8u);
}

// With the silence rule (2 s below -50 LUFS momentary), sound after silence
// starts a programme and silence ends it. The silent blocks fall below the
// gate; the three blocks that fade into the silence still count (-23.1).
TEST(SilenceRule, SoundStartsAndSilenceStopsProgrammes) {
    meter::ServiceConfig config;
    config.silenceSeconds = 2;
    config.silenceThreshold = -50;
    CapturedMeter m(config);
    m.feed(signals::sine(
               48000, 1000,
               {all(6, -23), all(4, signals::kSilent), all(6, -26), all(1, signals::kSilent)}),
           2);
    EXPECT_EQ(m.kinds(), (std::vector<std::uint8_t>{4, 3, 4}));
    EXPECT_EQ(m.reports(3)[0][3], "-23.1");
    EXPECT_EQ(m.reports(4)[0][1], "AUTO-1");
    EXPECT_EQ(m.reports(4)[1][1], "AUTO-2");
}

TEST(SilenceRule, OffByDefault) {
    CapturedMeter m;
    m.feed(signals::sine(48000, 1000, {all(6, -23), all(10, signals::kSilent), all(6, -23)}), 2);
    EXPECT_TRUE(m.kinds().empty());
}

TEST(Running, LostStreamIsNotRunningAndStillAnnounced) {
    CapturedMeter m;
    m.feed(signals::sine(48000, 1000, {all(2, -23)}), 2);
    EXPECT_TRUE(m.statuses().back().running);
    m.meter.setRunning(false);
    auto last = m.statuses().back();
    EXPECT_FALSE(last.running);
    EXPECT_EQ(last.momentary, -70.0f);
    EXPECT_EQ(last.channelLevels[0], -60.0f);
    // Without audio the tick announces the service every time it is called.
    const std::size_t before = m.statuses().size();
    m.meter.tick(1000);
    m.meter.tick(1100);
    EXPECT_EQ(m.statuses().size(), before + 2);
}

// Until the source answers, the service is not announced: a meter that
// restarts must not make the viewers empty the service's results.
TEST(Running, NotAnnouncedBeforeTheSourceAnswers) {
    CapturedMeter m;
    m.meter.tick(0);
    m.meter.tick(100);
    EXPECT_TRUE(m.statuses().empty());
    m.meter.setRunning(false); // the source failed: now it is told
    ASSERT_EQ(m.statuses().size(), 1u);
    EXPECT_FALSE(m.statuses()[0].running);
}

TEST(Running, TickAddsNothingWhileAudioFlows) {
    CapturedMeter m;
    m.meter.tick(0);
    m.feed(signals::sine(48000, 1000, {all(0.1, -23)}), 2);
    const std::size_t before = m.statuses().size();
    m.meter.tick(100);
    EXPECT_EQ(m.statuses().size(), before);
}

struct CommandCase {
    std::vector<std::string> words;
    std::string replyStart;
};

TEST(Commands, RepliesAndEffects) {
    meter::MeterConfig config;
    config.services = {{"News", "tone:1000:-23"}, {"Sport", "tone:1000:-23"}};
    std::vector<protocol::Datagram> sent;
    meter::Meter meter(config, [&](const protocol::Datagram& d) { sent.push_back(d); });
    const std::vector<CommandCase> cases = {
        {{"start", "News", "E1", "Morning news"}, "OK started E1 on News"},
        {{"start", "2"}, "OK started MANUAL-1 on Sport"},
        {{"status"},
         "OK\n1 News: not running, programme E1\n2 Sport: not running, programme MANUAL-1"},
        {{"stop", "News"}, "OK stopped E1: -70.0 LUFS"},
        {{"stop", "News"}, "ERROR no programme runs on News"},
        {{"start", "Weather"}, "ERROR no service 'Weather'"},
        {{"start", "3"}, "ERROR no service '3'"},
        {{"start", "News", "E2"}, "ERROR usage"},
        {{"start", "News", "", "x"}, "ERROR event id and name may not be empty"},
        // A line break would end up inside the datagrams and the console.
        {{"start", "News", "E\n2", "x"}, "ERROR event id and name may not hold control"},
        {{"start", "News", "E2", "Morning\tnews"}, "ERROR event id and name may not hold control"},
        // Longer than goes on the air whole (a report field of the viewers).
        {{"start", "News", std::string(1025, 'E'), "x"},
         "ERROR the event id may hold at most 1024"},
        {{"start", "News", "E2", std::string(1011, 'N')}, "ERROR the event id may hold at most"},
        {{"start", "News", std::string(1024, 'E'), std::string(1010, 'N')}, "OK started EEE"},
        {{"restart"}, "ERROR usage"},
        {{}, "ERROR usage"},
    };
    for (const CommandCase& c : cases) {
        const std::string reply = meter.command(c.words);
        EXPECT_EQ(reply.rfind(c.replyStart, 0), 0u) << reply;
    }
}

// The stop reply was cut at 160 bytes: a long event id lost the figures.
TEST(Commands, StopReplyWhole) {
    meter::MeterConfig config;
    config.services = {{"News", "tone:1000:-23"}};
    meter::Meter meter(config, [](const protocol::Datagram&) {});
    const std::string eventId(300, 'E');
    meter.command({"start", "News", eventId, "Long"});
    EXPECT_EQ(meter.command({"stop", "News"}),
              "OK stopped " + eventId + ": -70.0 LUFS, -47.0 LU, out of tolerance");
}

TEST(Commands, ServiceCountOncePerSecond) {
    meter::MeterConfig config;
    config.scaleMode = 0;
    config.unitMode = 1;
    config.services = {{"A", "x"}, {"B", "x"}, {"C", "x"}};
    std::vector<protocol::Datagram> counts;
    meter::Meter meter(config, [&](const protocol::Datagram& d) {
        if (d[0] == 1)
            counts.push_back(d);
    });
    for (std::uint64_t ms = 5000; ms <= 7000; ms += 100)
        meter.tick(ms);
    ASSERT_EQ(counts.size(), 3u); // at 5.0, 6.0 and 7.0 s
    EXPECT_EQ(counts[0], (protocol::Datagram{1, 3, 0, 1}));
}

} // namespace
