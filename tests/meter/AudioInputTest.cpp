// The meter's GStreamer input on real files, compared with the published
// values of the test signals and with ffmpeg's loudness filter run on the
// same files as an independent reference; a tone source; a source that is
// missing, appears and ends.
#include "meter/input/AudioSource.h"
#include "meter/input/ChannelLayout.h"
#include "tests/meter/MeterTestSupport.h"
#include "tests/meter/Signals.h"
#include "tests/support/CommaLocale.h"
#include "tests/support/SkipRule.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <ebur128.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>

namespace {

using signals::all;
using signals::Segment;

struct Reference {
    double integrated = NAN, range = NAN, truePeak = NAN;
};

// ffmpeg's summary: the last "I:", "LRA:" and "Peak:" lines.
bool ffmpegMeasure(const std::string& path, Reference& out) {
    const std::string command = "ffmpeg -nostdin -nostats -hide_banner -i '" + path +
                                "' -af ebur128=peak=true -f null - 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return false;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        double value = 0.0;
        if (std::sscanf(line, " I: %lf LUFS", &value) == 1)
            out.integrated = value;
        else if (std::sscanf(line, " LRA: %lf LU", &value) == 1)
            out.range = value;
        else if (std::sscanf(line, " Peak: %lf dBFS", &value) == 1)
            out.truePeak = value;
    }
    return ::pclose(pipe) == 0 && !std::isnan(out.integrated);
}

bool haveFfmpeg() {
    return std::system("ffmpeg -version >/dev/null 2>&1") == 0;
}

template <class Condition> bool waitFor(Condition condition, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Datagrams may come from the source's thread while the test reads them.
struct LockedCapture {
    std::mutex mutex;
    std::vector<protocol::Datagram> sent;
    meter::ServiceMeter::Emit emit() {
        return [this](const protocol::Datagram& d) {
            std::lock_guard lock(mutex);
            sent.push_back(d);
        };
    }
    std::vector<bool> runningStates() {
        std::lock_guard lock(mutex);
        std::vector<bool> states;
        for (const auto& d : sent)
            if (d[0] == 2 && (states.empty() || states.back() != (d[2] != 0)))
                states.push_back(d[2] != 0);
        return states;
    }
};

struct AudioInputTest : ::testing::Test {
    std::filesystem::path dir;
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(meter::initAudioInput(error)) << error;
    }
    void SetUp() override {
        char pattern[] = "/tmp/meter-input-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string write(const std::string& name, unsigned rate, unsigned channels,
                      const std::vector<Segment>& segments) {
        const std::string path = (dir / name).string();
        EXPECT_TRUE(signals::writeWav(path, rate, channels, signals::sine(rate, 1000, segments)));
        return path;
    }

    static meter::SourceInfo info(const std::string& text) {
        meter::SourceInfo s;
        std::string error;
        EXPECT_TRUE(meter::parseSourceInfo(text, s, error)) << error;
        return s;
    }

    // The whole file through the meter's own pipeline, as fast as it decodes.
    static meter::Summary measure(const std::string& path) {
        meter::ServiceMeter service(
            0, {"File", "x"}, [&](const protocol::Datagram&) {}, nullptr);
        meter::AudioSource::Settings settings;
        settings.batch = true;
        meter::AudioSource source(service, info("file://" + path), settings);
        source.start();
        EXPECT_TRUE(waitFor([&] { return source.finished(); }, 120)) << path;
        EXPECT_TRUE(source.completed()) << path;
        return service.summary();
    }
};

struct FileCase {
    const char* name;
    unsigned rate, channels;
    std::vector<Segment> segments;
    double integrated, range; // published: +-0.1 LUFS, +-1 LU
};

std::vector<FileCase> fileCases() {
    const double S = signals::kSilent;
    return {
        {"stereo_minus23", 48000, 2, {all(20, -23)}, -23.0, 0.0},
        {"stereo_minus33", 48000, 2, {all(20, -33)}, -33.0, 0.0},
        {"relative_gate", 48000, 2, {all(10, -36), all(60, -23), all(10, -36)}, -23.0, NAN},
        {"level_steps", 48000, 2, {all(20, -26), all(20.1, -20), all(20, -26)}, -23.0, NAN},
        {"five_one", 48000, 6, {{20, {-28, -28, -24, S, -30, -30}}}, -23.0, 0.0},
        {"range_ten", 48000, 2, {all(20, -20), all(20, -30)}, NAN, 10.0},
        {"range_twenty", 48000, 2, {all(20, -40), all(20, -20)}, NAN, 20.0},
        // Other rates are measured at their own rate, never resampled.
        {"mono_44k1", 44100, 1, {all(20, -20, 1)}, -23.0, 0.0},
        {"stereo_96k", 96000, 2, {all(10, -23)}, -23.0, 0.0},
    };
}

class FileMeasurement : public AudioInputTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(FileMeasurement, PublishedValuesAndFfmpegAgree) {
    const FileCase& c = GetParam();
    const std::string path = write(std::string(c.name) + ".wav", c.rate, c.channels, c.segments);
    const meter::Summary ours = measure(path);
    EXPECT_EQ(ours.channels, c.channels);
    if (!std::isnan(c.integrated)) {
        EXPECT_NEAR(ours.integrated, c.integrated, 0.1);
    }
    if (!std::isnan(c.range)) {
        EXPECT_NEAR(ours.range, c.range, 1.0);
    }

    if (!haveFfmpeg())
        QUELVOX_SKIP_OUTSIDE_CI("ffmpeg, the reference, is not installed");
    Reference ffmpeg;
    ASSERT_TRUE(ffmpegMeasure(path, ffmpeg)) << path;
    // ffmpeg prints one decimal: agreement within 0.1 LU allows its rounding.
    EXPECT_NEAR(ours.integrated, ffmpeg.integrated, 0.1 + 0.05);
    EXPECT_NEAR(ours.range, ffmpeg.range, 0.1 + 0.05);
    EXPECT_NEAR(ours.truePeak, ffmpeg.truePeak, 0.2 + 0.05);
}

INSTANTIATE_TEST_SUITE_P(Signals, FileMeasurement, ::testing::ValuesIn(fileCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Layouts as GStreamer reports them, each channel weighed by its position:
// the old meter weighed channels by their place in the stream (L R C LFE Ls
// Rs ...), so 5.0 read -23.68 instead of -23.0, 2.1 counted its LFE, 4.0
// lost its rear centre. The files are made by ffmpeg with its own layout
// names and measured by its ebur128 filter as the reference. Expected
// values by hand: a 1 kHz sine at P dBFS peak on one channel of weight 1 is
// P - 3.01 LUFS; weights are 1 (front), 0 (LFE), 1.41 (rear, side).
struct LayoutCase {
    const char* name;
    const char* ffmpegLayout; // nullptr: the test's own WAV writer, its default mask
    std::vector<double> dbfs; // per channel
    double integrated;
};

std::vector<LayoutCase> layoutCases() {
    return {
        // The 5.1 test signal without its LFE: -23.0 by definition.
        {"case6_as_five_zero", "5.0", {-28, -28, -24, -30, -30}, -23.0},
        // L R at -23 (-23.0 LUFS together); the loud LFE does not count.
        {"two_one", "2.1", {-23, -23, -10}, -23.0},
        // L R C + rear centre at -23: -26.01 + 10 lg(1 + 1 + 1 + 1.41) = -19.57.
        {"four_zero", "4.0", {-23, -23, -23, -23}, -19.57},
        // L R C LFE Lb Rb Lc Rc, all but the LFE at -30:
        // -33.01 + 10 lg(5 + 2 x 1.41) = -24.08.
        {"seven_one_wide", "7.1(wide)", {-30, -30, -30, -10, -30, -30, -30, -30}, -24.08},
        // L R C LFE Lb Rb Ls Rs: -33.01 + 10 lg(3 + 4 x 1.41) = -23.65.
        {"seven_one", "7.1", {-30, -30, -30, -10, -30, -30, -30, -30}, -23.65},
        // Nine channels, L R C LFE Lb Rb Lc Rc Cb, all at -23: the old meter
        // mixed them down to 8. -26.01 + 10 lg(5 + 3 x 1.41) = -16.36.
        {"nine_channels", nullptr, std::vector<double>(9, -23), -16.36},
    };
}

class LayoutMeasurement : public AudioInputTest, public ::testing::WithParamInterface<LayoutCase> {
  protected:
    // A 10 s 1 kHz sine at each channel's level, in ffmpeg's layout.
    std::string makeWithFfmpeg(const LayoutCase& c) {
        std::string pan = std::string("pan=") + c.ffmpegLayout;
        for (std::size_t i = 0; i < c.dbfs.size(); ++i)
            pan += "|c" + std::to_string(i) + "=" + std::to_string(std::pow(10.0, c.dbfs[i] / 20)) +
                   "*c0";
        const std::string path = (dir / (std::string(c.name) + ".wav")).string();
        const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                                    "'aevalsrc=sin(2*PI*1000*t):s=48000:d=10' -af '" +
                                    pan + "' -c:a pcm_f32le '" + path + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }
};

TEST_P(LayoutMeasurement, WeighedByPositionAsFfmpegDoes) {
    const LayoutCase& c = GetParam();
    if (!haveFfmpeg())
        QUELVOX_SKIP_OUTSIDE_CI("ffmpeg makes these files and is not installed");
    const auto channels = unsigned(c.dbfs.size());
    std::string path;
    if (c.ffmpegLayout) {
        path = makeWithFfmpeg(c);
    } else {
        path = (dir / (std::string(c.name) + ".wav")).string();
        ASSERT_TRUE(
            signals::writeWav(path, 48000, channels, signals::sine(48000, 1000, {{10, c.dbfs}})));
    }
    const meter::Summary ours = measure(path);
    EXPECT_EQ(ours.channels, channels);
    EXPECT_NEAR(ours.integrated, c.integrated, 0.05);
    Reference ffmpeg;
    ASSERT_TRUE(ffmpegMeasure(path, ffmpeg)) << path;
    EXPECT_NEAR(ours.integrated, ffmpeg.integrated, 0.1 + 0.05); // ffmpeg prints one decimal
}

INSTANTIATE_TEST_SUITE_P(Layouts, LayoutMeasurement, ::testing::ValuesIn(layoutCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// WAV files whose header names no positions: every channel counts once,
// whatever the header. GStreamer made a layout up for them, differently by
// header type: 4 channels of a plain header read as quadraphonic (rears at
// +1.5 dB), of an extensible one with mask 0 as 3.1 (the fourth not counted);
// 3, 7 or 12 channels of a plain header were refused ("no channel mask").
// By hand: a 1 kHz sine at -23 dBFS peak is -26.01 LUFS on one channel of
// weight 1, so N channels read -26.01 + 10 lg N. ffmpeg guesses a layout
// too (7.1 for 8 channels), and gives more than 8 channels no weight at all
// (-70 LUFS); it is the reference once told that every channel is a front or
// top one (all weight 1), as far as it names 9 such positions.
struct UnpositionedCase {
    unsigned channels;
    signals::WavHeader header;
    double integrated;
};

class UnpositionedWav : public AudioInputTest,
                        public ::testing::WithParamInterface<UnpositionedCase> {};

TEST_P(UnpositionedWav, EveryChannelCountsOnceWhateverTheHeader) {
    const UnpositionedCase& c = GetParam();
    const std::string path = (dir / "unpositioned.wav").string();
    ASSERT_TRUE(signals::writeWav(path, 48000, c.channels,
                                  signals::sine(48000, 1000, {all(4, -23, c.channels)}), c.header));
    const meter::Summary ours = measure(path);
    EXPECT_EQ(ours.channels, c.channels);
    EXPECT_NEAR(ours.integrated, c.integrated, 0.05);

    static const char* const weightOne[] = {"FL", "FR",  "FC",  "FLC", "FRC",
                                            "TC", "TFL", "TFR", "TFC"};
    if (c.channels > std::size(weightOne))
        return;
    if (!haveFfmpeg())
        QUELVOX_SKIP_OUTSIDE_CI("ffmpeg, the reference, is not installed");
    std::string map, layout;
    for (unsigned i = 0; i < c.channels; ++i) {
        map += (i ? "|" : "") + std::to_string(i);
        layout += std::string(i ? "+" : "") + weightOne[i];
    }
    const std::string command = "ffmpeg -nostdin -nostats -hide_banner -guess_layout_max 0 -i '" +
                                path + "' -af 'channelmap=map=" + map +
                                ":channel_layout=" + layout + ",ebur128' -f null - 2>&1";
    double integrated = NAN;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[512];
    while (std::fgets(line, sizeof line, pipe))
        std::sscanf(line, " I: %lf LUFS", &integrated);
    EXPECT_EQ(::pclose(pipe), 0) << command;
    EXPECT_NEAR(ours.integrated, integrated, 0.1 + 0.05) << command; // ffmpeg prints one decimal
}

std::vector<UnpositionedCase> unpositionedCases() {
    using H = signals::WavHeader;
    std::vector<UnpositionedCase> cases;
    const struct {
        unsigned channels;
        double integrated;
    } counts[] = {{3, -21.24}, {4, -19.99}, {5, -19.02}, {6, -18.23},
                  {7, -17.56}, {8, -16.98}, {9, -16.47}, {12, -15.22}};
    for (const auto& n : counts)
        for (const H header : {H::Plain, H::MaskZero})
            cases.push_back({n.channels, header, n.integrated});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Counts, UnpositionedWav, ::testing::ValuesIn(unpositionedCases()),
                         [](const auto& info) {
                             return std::to_string(info.param.channels) +
                                    (info.param.header == signals::WavHeader::Plain ? "_plain"
                                                                                    : "_mask0");
                         });

// The header of a WAV file tells whether it names positions: only an
// extensible header with a non-zero mask does.
TEST_F(AudioInputTest, WavHeaderNamesPositionsOnlyWithAMask) {
    using H = signals::WavHeader;
    using P = meter::WavPositions;
    const struct {
        const char* name;
        unsigned channels;
        H header;
        P expected;
    } cases[] = {
        {"masked.wav", 6, H::Masked, P::Named},  {"zero.wav", 6, H::MaskZero, P::Unnamed},
        {"plain6.wav", 6, H::Plain, P::Unnamed}, {"stereo.wav", 2, H::Masked, P::Unnamed},
        {"three.wav", 3, H::Plain, P::Unnamed},
    };
    for (const auto& c : cases) {
        const std::string path = (dir / c.name).string();
        ASSERT_TRUE(signals::writeWav(path, 48000, c.channels,
                                      signals::sine(48000, 1000, {all(0.1, -23, c.channels)}),
                                      c.header));
        EXPECT_EQ(meter::wavPositions(path), c.expected) << c.name;
    }
    // Not a WAV file, a directory, a missing file, a header cut before "fmt ".
    std::FILE* f = std::fopen((dir / "cut.wav").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("RIFF\x24\0\0\0WAVEfm", f);
    std::fclose(f);
    for (const std::string& other : {std::string("/etc/hostname"), dir.string(),
                                     (dir / "missing.wav").string(), (dir / "cut.wav").string()})
        EXPECT_EQ(meter::wavPositions(other), P::NotWav) << other;
}

// A WAV file without samples: its header only, or cut after the header of a
// chunk before its data (then GStreamer's reader sends empty buffers without
// end). The
// latter held --batch for ever with a core busy, and live kept the service
// "running" with nothing: both end (--batch: nothing measured) and, live,
// the service is announced not running.
struct NoAudioCase {
    const char* name;
    std::string bytes;
    bool ends; // with end of stream, rather than as a source that delivers nothing
};

std::string le32(std::uint32_t v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

std::vector<NoAudioCase> noAudioCases() {
    // Plain float, 2 channels, 48 kHz.
    const std::string fmt = std::string("fmt ") + le32(16) + std::string("\3\0\2\0", 4) +
                            le32(48000) + le32(48000 * 8) + std::string("\x8\0\x20\0", 4);
    const std::string riff = "RIFF" + le32(4 + 24 + 8 + 8) + "WAVE";
    return {
        {"header_only", riff + fmt + "data" + le32(0), true},
        {"data_promised", riff + fmt + "data" + le32(48000 * 8), true},
        {"cut_in_a_chunk", riff + fmt + "LIST" + le32(26), false},
    };
}

class NoAudio : public AudioInputTest, public ::testing::WithParamInterface<NoAudioCase> {
  protected:
    std::string writeCase() {
        const std::string path = (dir / (std::string(GetParam().name) + ".wav")).string();
        std::FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            std::fwrite(GetParam().bytes.data(), 1, GetParam().bytes.size(), f);
            std::fclose(f);
        }
        return path;
    }
};

TEST_P(NoAudio, BatchEndsWithNothingMeasured) {
    const std::string path = writeCase();
    meter::ServiceMeter service(
        0, {"Empty", "x"}, [](const protocol::Datagram&) {}, nullptr);
    meter::AudioSource source(service, info("file://" + path),
                              {.batch = true, .stallSeconds = 1.0});
    source.start();
    ASSERT_TRUE(waitFor([&] { return source.finished(); }, 60)) << "--batch never ended";
    EXPECT_EQ(source.completed(), GetParam().ends);
    EXPECT_EQ(service.summary().channels, 0u);
}

TEST_P(NoAudio, LiveServiceAnnouncedNotRunning) {
    const std::string path = writeCase();
    LockedCapture capture;
    meter::ServiceMeter service(0, {"Empty", "x"}, capture.emit(), nullptr);
    meter::AudioSource source(service, info("file://" + path),
                              {.retrySeconds = 0.3, .stallSeconds = 1.0});
    source.start();
    const bool announced = waitFor([&] { return !capture.runningStates().empty(); }, 60);
    source.stop();
    ASSERT_TRUE(announced) << "the service was never announced";
    EXPECT_EQ(capture.runningStates(), std::vector<bool>{false});
}

INSTANTIATE_TEST_SUITE_P(Files, NoAudio, ::testing::ValuesIn(noAudioCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// GStreamer's positions to libebur128's channel types, and a position
// without a weight refused with the channel named.
TEST(ChannelLayout, PositionsToTypes) {
    using P = GstAudioChannelPosition;
    const struct {
        std::vector<P> positions;
        std::vector<int> types; // empty: refused
    } cases[] = {
        {{GST_AUDIO_CHANNEL_POSITION_MONO}, {EBUR128_CENTER}},
        {{GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT, GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT,
          GST_AUDIO_CHANNEL_POSITION_LFE1},
         {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_UNUSED}},
        {{GST_AUDIO_CHANNEL_POSITION_REAR_CENTER, GST_AUDIO_CHANNEL_POSITION_SIDE_LEFT,
          GST_AUDIO_CHANNEL_POSITION_SIDE_RIGHT, GST_AUDIO_CHANNEL_POSITION_LFE2},
         {EBUR128_LEFT_SURROUND, EBUR128_Mp090, EBUR128_Mm090, EBUR128_UNUSED}},
        {{GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER,
          GST_AUDIO_CHANNEL_POSITION_TOP_FRONT_LEFT, GST_AUDIO_CHANNEL_POSITION_TOP_CENTER,
          GST_AUDIO_CHANNEL_POSITION_BOTTOM_FRONT_RIGHT, GST_AUDIO_CHANNEL_POSITION_WIDE_LEFT},
         {EBUR128_MpSC, EBUR128_Up030, EBUR128_Tp000, EBUR128_Bm045, EBUR128_Mp060}},
        {{GST_AUDIO_CHANNEL_POSITION_NONE, GST_AUDIO_CHANNEL_POSITION_NONE},
         {EBUR128_CENTER, EBUR128_CENTER}},
        {{GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT, GST_AUDIO_CHANNEL_POSITION_INVALID}, {}},
    };
    for (const auto& c : cases) {
        std::vector<int> types;
        std::string error;
        const bool ok =
            meter::channelTypes(c.positions.data(), int(c.positions.size()), types, error);
        EXPECT_EQ(ok, !c.types.empty()) << c.positions.size();
        EXPECT_EQ(types, c.types);
        if (!ok) {
            EXPECT_EQ(error.rfind("channel 2 of 2 has a position", 0), 0u) << error;
        }
    }
}

// A 64-channel file crashed the whole meter inside GStreamer's converter
// (an assertion, then SIGSEGV), every other service with it. It is refused
// with a reason; 63 unpositioned channels are measured, each once:
// -40 dBFS peak is -43.01 LUFS per channel, + 10 lg 63 = -25.0.
TEST_F(AudioInputTest, SixtyFourChannelsRefusedSixtyThreeMeasured) {
    const std::string wide = write("wide.wav", 48000, 64, {all(1, -40, 64)});
    const std::string many = (dir / "many.wav").string();
    ASSERT_TRUE(signals::writeWav(many, 48000, 63, signals::sine(48000, 1000, {all(2, -40, 63)}),
                                  signals::WavHeader::MaskZero));
    meter::ServiceMeter service(
        0, {"Wide", "x"}, [](const protocol::Datagram&) {}, nullptr);
    meter::AudioSource source(service, info("file://" + wide), {.batch = true});
    source.start();
    ASSERT_TRUE(waitFor([&] { return source.finished(); }, 60));
    EXPECT_FALSE(source.completed());
    EXPECT_EQ(service.summary().channels, 0u);
    const meter::Summary ours = measure(many);
    EXPECT_EQ(ours.channels, 63u);
    EXPECT_NEAR(ours.integrated, -25.0, 0.05);
}

// A FIFO as a source blocked for ever in open(): neither the meter's end
// nor a signal ended it. It is opened without waiting, measured when a
// writer comes, and a stop ends it at once.
TEST_F(AudioInputTest, FifoSourceNeverHoldsUpTheStop) {
    const std::string fifo = (dir / "pipe.wav").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    meter::ServiceMeter idle(
        0, {"Idle", "x"}, [](const protocol::Datagram&) {}, nullptr);
    {
        meter::AudioSource source(idle, info("file://" + fifo), {});
        source.start();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(source.stopWithin(std::chrono::seconds(10))); // no writer ever came
    }
    meter::ServiceMeter fed(
        1, {"Fed", "x"}, [](const protocol::Datagram&) {}, nullptr);
    meter::AudioSource source(fed, info("file://" + fifo), {.batch = true});
    source.start();
    const std::string file = write("tone.wav", 48000, 2, {all(5, -23)});
    ASSERT_EQ(std::system(("cat '" + file + "' > '" + fifo + "'").c_str()), 0);
    ASSERT_TRUE(waitFor([&] { return source.finished(); }, 60));
    EXPECT_TRUE(source.stopWithin(std::chrono::seconds(10)));
    EXPECT_NEAR(fed.summary().integrated, -23.0, 0.1);
}

TEST_F(AudioInputTest, ToneSourceReadsItsLevel) {
    LockedCapture capture;
    meter::ServiceMeter service(0, {"Tone", "tone:1000:-23"}, capture.emit(), nullptr);
    meter::AudioSource source(service, info("tone:1000:-23"), {});
    source.start();
    ASSERT_TRUE(waitFor([&] { return service.status().momentary > -70.0f; }, 10));
    const auto status = service.status();
    source.stop();
    EXPECT_TRUE(status.running);
    EXPECT_EQ(status.channelCount, 2);
    EXPECT_NEAR(status.momentary, -23.0, 0.1);
    EXPECT_NEAR(status.channelLevels[1], -23.0, 0.2);
}

// A missing file: not running, tried again; once it exists it plays, ends
// (not running again) and is played again at the next attempt. A failing
// source beside it does not disturb a working one.
TEST_F(AudioInputTest, MissingSourceRetriedEndedSourceRestarted) {
    const std::string path = (dir / "late.wav").string();
    LockedCapture capture, toneCapture;
    meter::ServiceMeter late(0, {"Late", "x"}, capture.emit(), nullptr);
    meter::ServiceMeter tone(1, {"Tone", "x"}, toneCapture.emit(), nullptr);
    meter::AudioSource::Settings settings;
    settings.retrySeconds = 0.3;
    meter::AudioSource lateSource(late, info("file://" + path), settings);
    meter::AudioSource toneSource(tone, info("tone:1000:-30"), settings);
    lateSource.start();
    toneSource.start();
    ASSERT_TRUE(waitFor([&] { return tone.status().momentary > -70.0f; }, 10));
    EXPECT_FALSE(late.status().running);

    const std::string temporary = path + ".part";
    ASSERT_TRUE(signals::writeWav(temporary, 48000, 2, signals::sine(48000, 1000, {all(1, -23)})));
    std::filesystem::rename(temporary, path);
    ASSERT_TRUE(waitFor(
        [&] {
            const auto states = capture.runningStates();
            return states.size() >= 4; // (not running) running, not running, running
        },
        30))
        << "running states seen: " << capture.runningStates().size();
    const auto toneStatus = tone.status();
    lateSource.stop();
    toneSource.stop();
    EXPECT_TRUE(toneStatus.running);
    EXPECT_NEAR(toneStatus.momentary, -30.0, 0.2);
}

TEST(SourceInfo, TextsAcceptedAndRefused) {
    std::string error;
    std::string init;
    ASSERT_TRUE(meter::initAudioInput(init)) << init;
    struct Case {
        const char* text;
        bool ok;
        meter::SourceInfo::Kind kind;
        const char* location;
    };
    using K = meter::SourceInfo::Kind;
    const Case cases[] = {
        {"tone:1000:-23", true, K::Tone, ""},
        {"tone:997:0", true, K::Tone, ""},
        {"tone:1000", false, K::Tone, ""},
        {"tone:abc:-23", false, K::Tone, ""},
        {"tone:1000:+3", false, K::Tone, ""},
        {"pulse:", true, K::Pulse, ""},
        {"alsa:hw:1,0", true, K::Alsa, "hw:1,0"},
        {"pipewire:studio-in", true, K::PipeWire, "studio-in"},
        {"file:///srv/a b.wav", true, K::Uri, "file:///srv/a b.wav"},
        {"srt://127.0.0.1:9000", true, K::Uri, "srt://127.0.0.1:9000"},
        {"/srv/news.wav", false, K::Uri, ""},
    };
    for (const Case& c : cases) {
        meter::SourceInfo info;
        EXPECT_EQ(meter::parseSourceInfo(c.text, info, error), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(info.kind, c.kind) << c.text;
            EXPECT_EQ(info.location, c.location) << c.text;
        }
    }
}

// A tone's numbers are the whole text, "." as the decimal point, whatever
// the locale: the old reader took "997,5" under a German locale and refused
// "997.5". A sign "+" or a blank, which that reader let through, is refused
// like in every other option of the meter.
TEST(SourceInfo, ToneNumbersReadTheSameInACommaLocale) {
    std::string init;
    ASSERT_TRUE(meter::initAudioInput(init)) << init;
    CommaLocale german;
    if (!CommaLocale::decimalComma())
        std::cout << "note: no locale with a decimal comma could be made; ran under C.UTF-8\n";
    const struct {
        const char* text;
        bool ok;
        double frequency, level;
    } cases[] = {
        {"tone:997.5:-18.5", true, 997.5, -18.5},
        {"tone:1e3:-23", true, 1000.0, -23.0},
        {"tone:20000:-120", true, 20000.0, -120.0},
        {"tone:997,5:-18", false, 0, 0},
        {"tone:1000:-23,5", false, 0, 0},
        {"tone:+1000:-23", false, 0, 0},
        {"tone: 1000:-23", false, 0, 0},
        {"tone:inf:-23", false, 0, 0},
        {"tone:1000:nan", false, 0, 0},
        {"tone:20000.5:-23", false, 0, 0},
    };
    for (const auto& c : cases) {
        meter::SourceInfo info;
        std::string error;
        ASSERT_EQ(meter::parseSourceInfo(c.text, info, error), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(info.frequency, c.frequency) << c.text;
            EXPECT_EQ(info.levelDbfs, c.level) << c.text;
        }
    }
}

} // namespace
