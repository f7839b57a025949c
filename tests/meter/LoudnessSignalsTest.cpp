// The meter against the published loudness test signals, generated here
// from their definitions; every value is read back from the status
// datagrams with the viewer's own parser.
#include "tests/meter/MeterTestSupport.h"
#include "tests/meter/Signals.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using signals::all;
using signals::Segment;

struct IntegratedCase {
    const char* name;
    unsigned channels;
    std::vector<Segment> segments;
    double expected; // LUFS, +-0.1
};

std::vector<IntegratedCase> integratedCases() {
    const double S = signals::kSilent;
    return {
        {"stereo_minus23", 2, {all(20, -23)}, -23.0},
        {"stereo_minus33", 2, {all(20, -33)}, -33.0},
        {"relative_gate", 2, {all(10, -36), all(60, -23), all(10, -36)}, -23.0},
        {"absolute_gate",
         2,
         {all(10, -72), all(10, -36), all(60, -23), all(10, -36), all(10, -72)},
         -23.0},
        {"level_steps", 2, {all(20, -26), all(20.1, -20), all(20, -26)}, -23.0},
        // L, R, C, LFE (carries nothing), Ls, Rs: surrounds weigh +1.5 dB.
        {"five_one", 6, {{20, {-28, -28, -24, S, -30, -30}}}, -23.0},
    };
}

class IntegratedSignals : public ::testing::TestWithParam<IntegratedCase> {};

TEST_P(IntegratedSignals, IntegratedWithinATenth) {
    const IntegratedCase& c = GetParam();
    CapturedMeter m;
    m.feed(signals::sine(48000, 1000, c.segments), c.channels);
    const auto statuses = m.statuses();
    ASSERT_FALSE(statuses.empty());
    EXPECT_NEAR(statuses.back().integrated, c.expected, 0.1);
    EXPECT_EQ(statuses.back().channelCount, c.channels);
    EXPECT_NEAR(m.meter.summary().integrated, c.expected, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Published, IntegratedSignals, ::testing::ValuesIn(integratedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A steady tone: momentary and short-term (sent as the service loudness)
// read the tone's loudness once their windows are full.
TEST(MomentaryAndShortTerm, SteadyToneOnceTheWindowsAreFull) {
    for (double level : {-23.0, -33.0}) {
        CapturedMeter m;
        m.feed(signals::sine(48000, 1000, {all(20, level)}), 2);
        const auto s = m.statuses();
        // The first audio announces the service; then one per 100 ms step,
        // so s[i] ends step i.
        ASSERT_EQ(s.size(), 201u);
        for (std::size_t i = 4; i < s.size(); ++i)
            ASSERT_NEAR(s[i].momentary, level, 0.1) << "step " << i;
        for (std::size_t i = 30; i < s.size(); ++i)
            ASSERT_NEAR(s[i].serviceLoudness, level, 0.1) << "step " << i;
        // Before its window is full a value is absent, not too low.
        EXPECT_EQ(s[3].momentary, -70.0f);
        EXPECT_EQ(s[29].serviceLoudness, -70.0f);
    }
}

// Tones that switch between -20 and -30 dBFS with the window's own period
// hold the same energy in every window: -23 LUFS at every step. A window of
// the wrong length, or one that lags, swings by several LU.
TEST(MomentaryAndShortTerm, SwitchingTonesWithTheWindowsPeriod) {
    struct Case {
        double loud, soft; // seconds at -20 and -30 dBFS
        int firstStep;
        bool shortTerm;
    };
    for (const Case& c : {Case{0.18, 0.22, 4, false}, Case{1.34, 1.66, 30, true}}) {
        std::vector<Segment> segments;
        for (int i = 0; i < 20; ++i) {
            segments.push_back(all(c.loud, -20));
            segments.push_back(all(c.soft, -30));
        }
        CapturedMeter m;
        m.feed(signals::sine(48000, 1000, segments), 2);
        const auto s = m.statuses();
        for (std::size_t i = std::size_t(c.firstStep); i < s.size(); ++i)
            ASSERT_NEAR(c.shortTerm ? s[i].serviceLoudness : s[i].momentary, -23.0, 0.1)
                << "step " << i;
    }
}

struct RangeCase {
    const char* name;
    std::vector<Segment> segments;
    double expected; // LU, +-1
};

class RangeSignals : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RangeSignals, RangeWithinOneLu) {
    CapturedMeter m;
    m.feed(signals::sine(48000, 1000, GetParam().segments), 2);
    EXPECT_NEAR(m.statuses().back().loudnessRange, GetParam().expected, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Published, RangeSignals,
                         ::testing::Values(RangeCase{"ten", {all(20, -20), all(20, -30)}, 10},
                                           RangeCase{"five", {all(20, -20), all(20, -15)}, 5},
                                           RangeCase{"twenty", {all(20, -40), all(20, -20)}, 20},
                                           RangeCase{"fifteen",
                                                     {all(20, -50), all(20, -35), all(20, -20),
                                                      all(20, -35), all(20, -50)},
                                                     15}),
                         [](const auto& info) { return std::string(info.param.name); });

// Sines at -6 dBFS whose samples miss the crest (a quarter, a sixth and an
// eighth of the rate, phase shifted): the true peak of each 100 ms step, which
// the channel meter shows, is -6 dBTP (+0.2/-0.4) although the samples' peak
// lies up to 3 dB lower. The first step is left out: a sine that starts off
// its zero crossing jumps, and that jump has a higher true peak of its own.
TEST(TruePeak, BetweenTheSamples) {
    struct Case {
        double frequency, phase;
    };
    for (const Case& c : {Case{12000, 0}, Case{12000, 45}, Case{8000, 60}, Case{6000, 67.5}}) {
        CapturedMeter m;
        m.feed(signals::sine(48000, c.frequency, {all(1, -6)}, c.phase), 2);
        const auto s = m.statuses();
        for (std::size_t i = 2; i < s.size(); ++i) // s[1] ends the first step
            for (int channel : {0, 1}) {
                EXPECT_GE(s[i].channelLevels[channel], -6.4) << c.frequency << " Hz, " << c.phase;
                EXPECT_LE(s[i].channelLevels[channel], -5.8) << c.frequency << " Hz, " << c.phase;
            }
    }
    // Over a whole signal that starts at its zero crossing, the highest true peak.
    CapturedMeter m;
    m.feed(signals::sine(48000, 997, {all(2, -6)}), 2);
    EXPECT_NEAR(m.meter.summary().truePeak, -6.0, 0.2);
}

// The meter's own gated sum of libebur128's 400 ms blocks gives libebur128's
// integrated loudness (kept without histogram here) on programme-like audio.
TEST(Integrated, AgreesWithLibebur128OnTheSameSamples) {
    std::vector<Segment> segments;
    for (int i = 0; i < 30; ++i)
        segments.push_back({0.7 + 0.13 * (i % 7), {-18.0 - (i * 7) % 23, -20.0 - (i * 5) % 17}});
    const auto samples = signals::sine(44100, 440, segments);
    CapturedMeter m;
    m.feed(samples, 2, 44100);

    ebur128_state* reference = ebur128_init(2, 44100, EBUR128_MODE_I);
    ebur128_add_frames_float(reference, samples.data(), samples.size() / 2);
    double expected = 0.0;
    ebur128_loudness_global(reference, &expected);
    ebur128_destroy(&reference);
    EXPECT_NEAR(m.meter.summary().integrated, expected, 0.02);
}

TEST(History, NewestFirstInTenthsBelowZero) {
    CapturedMeter m;
    m.feed(signals::sine(48000, 1000, {all(10, -33), all(3, -23)}), 2);
    const auto last = m.statuses().back();
    ASSERT_EQ(last.historyCount, 65); // one value per 200 ms
    auto value = [&](int i) {
        return int(last.historyBytes[2 * i]) | int(last.historyBytes[2 * i + 1]) << 8;
    };
    EXPECT_EQ(value(0), 230);
    EXPECT_EQ(value(15), 330); // 3 s earlier
    EXPECT_EQ(value(64), 700); // the first, before the window was full: the bottom
}

TEST(History, KeepsTheLastMinute) {
    CapturedMeter m;
    m.feed(signals::sine(48000, 1000, {all(70, -23)}), 1);
    EXPECT_EQ(m.statuses().back().historyCount, 300);
}

// Formats the meter cannot measure are refused, never crash it: no channel,
// more than 64, a rate below 8 kHz, a layout for another channel count.
TEST(Formats, RefusedWithoutEffect) {
    CapturedMeter m;
    const std::vector<float> samples(65 * 4800, 0.1f);
    EXPECT_FALSE(m.meter.addAudio(48000, 65, samples.data(), 4800));
    EXPECT_FALSE(m.meter.addAudio(48000, 0, samples.data(), 4800));
    EXPECT_FALSE(m.meter.addAudio(1000, 2, samples.data(), 4800));
    EXPECT_FALSE(m.meter.addAudio(48000, 3, samples.data(), 4800, {EBUR128_LEFT, EBUR128_RIGHT}));
    EXPECT_TRUE(m.sent.empty());
    EXPECT_TRUE(m.meter.addAudio(44100, 8, samples.data(), 4410));
    EXPECT_EQ(m.statuses().size(), 2u); // the announcement and one step
    EXPECT_EQ(m.statuses().back().channelCount, 8);
}

// Every channel counts, also beyond 8: the old meter mixed a 9-channel
// source down to 8 and read it 2.67 LU low. Each channel here is a sine at
// -23 dBFS peak, which reads -23 LUFS on a stereo pair (-26 per channel):
// 9 channels counted once each read -26 + 10 lg 9 = -16.46 LUFS; 64 read
// -26 + 10 lg 64 = -7.94. Only the first 8 levels fit the status.
TEST(Formats, EveryChannelCountsAndTheFirstEightArePublished) {
    const struct {
        unsigned channels;
        double lufs;
    } cases[] = {{9, -16.46}, {64, -7.94}};
    for (const auto& c : cases) {
        CapturedMeter m;
        m.feed(signals::sine(48000, 1000, {all(5, -23, c.channels)}), c.channels);
        const auto status = m.statuses().back();
        EXPECT_NEAR(status.momentary, c.lufs, 0.05) << c.channels;
        EXPECT_EQ(status.channelCount, c.channels);
        EXPECT_NEAR(status.channelLevels[7], -23.0, 0.2) << c.channels;
    }
}

// Each channel weighed by the type given for it: a front pair, an LFE that
// does not count and two side channels at +1.5 dB. All five at -23 dBFS
// peak (-26 LUFS each): 10 lg(1 + 1 + 0 + 1.41 + 1.41) - 26 = -19.17 LUFS.
// The old order (L R C LFE Ls) counted the third channel once and the fourth
// not at all: 10 lg(1 + 1 + 1 + 0 + 1.41) - 26 = -19.56.
TEST(Formats, ChannelsWeighedByTheirGivenTypes) {
    CapturedMeter m;
    const std::vector<int> types = {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_UNUSED, EBUR128_Mp090,
                                    EBUR128_Mm090};
    const auto samples = signals::sine(48000, 1000, {all(5, -23, 5)});
    ASSERT_TRUE(m.meter.addAudio(48000, 5, samples.data(), samples.size() / 5, types));
    EXPECT_NEAR(m.statuses().back().momentary, -19.17, 0.05);
}

// One NaN or infinite sample used to poison the filters for good: momentary
// -70 from then on, integrated frozen; one sample of 3.4e38 (a float near
// its largest) put one block 150 dB above the rest and held the integrated
// value there for the rest of the programme. Such a frame is left out,
// counted, and the rest is measured as before. A sample within +-1000 (+60 dB
// over full scale) is kept: a float file may go above full scale.
TEST(Formats, UnusableSamplesLeftOut) {
    const struct {
        float value;
        bool dropped;
    } cases[] = {
        {NAN, true},      {INFINITY, true}, {-INFINITY, true}, {3.4e38f, true},
        {-3.4e38f, true}, {1000.5f, true},  {2.0f, false},     {-1000.0f, false},
    };
    for (const auto& c : cases) {
        CapturedMeter m;
        auto samples = signals::sine(48000, 1000, {all(10, -23)});
        samples[2 * 48000 + 1] = c.value; // one sample at 1 s
        samples[2 * 240000] = c.value;    // and both of a frame at 5 s
        samples[2 * 240000 + 1] = c.value;
        m.feed(samples, 2);
        EXPECT_EQ(m.meter.droppedSamples(), c.dropped ? 3u : 0u) << c.value;
        if (!c.dropped)
            continue;
        const auto status = m.statuses().back();
        EXPECT_NEAR(status.momentary, -23.0, 0.1) << c.value;
        EXPECT_NEAR(status.integrated, -23.0, 0.1) << c.value;
        EXPECT_NEAR(status.channelLevels[1], -23.0, 0.2) << c.value;
    }
}

} // namespace
