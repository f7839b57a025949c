// One frame of live tiles rendered offscreen, against a plain fill of the same
// image. With --render=FILE.png [--tiles=N] [--width=W] [--height=H] it instead
// writes one frame of simulated services to a PNG and exits.
#include "core/reception/ServiceSlot.h"
#include "viewer/platform/DrawContext.h"
#include "viewer/wall/AlarmStrip.h"
#include "viewer/wall/LiveTile.h"

#include <QGuiApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Number of LiveTile objects and simulated services; renderToFile clamps --tiles to this.
constexpr int kTileObjects = 32;

// Rows and columns of the viewer's grid by tile count.
struct GridShape {
    int count;
    int rows;
    int columns;
};
// Looked up by exact count; 32 tiles make 4 rows of 8 columns.
constexpr GridShape kGrids[] = {{1, 1, 1}, {2, 2, 1},  {3, 3, 1},  {4, 2, 2},
                                {9, 3, 3}, {12, 4, 3}, {16, 4, 4}, {32, 4, 8}};

// Column width and row height are rounded to whole pixels, and the last column runs to the right
// edge and absorbs the rounding; with 3 columns over 1000 pixels the columns are 333 wide and the
// last is 334. 32 tiles in 1920×1080 are 240×270 each.
std::vector<PixelRect> gridRects(int count, int width, int height) {
    GridShape shape{1, 1, 1};
    for (const GridShape& g : kGrids)
        if (g.count == count)
            shape = g;
    const int rowHeight = static_cast<int>(static_cast<double>(height) / shape.rows + 0.5);
    const int colWidth = static_cast<int>(static_cast<double>(width) / shape.columns + 0.5);
    std::vector<PixelRect> rects;
    for (int k = 0; k < shape.count; ++k) {
        const int r = k / shape.columns;
        const int c = k % shape.columns;
        const int left = c * colWidth;
        const int right = c == shape.columns - 1 ? width : left + colWidth;
        const int top = r * rowHeight;
        rects.push_back({left, top, right, top + rowHeight});
    }
    return rects;
}

// A service as the measuring system might report it: loudness wandering
// around the target, channel levels a little below full scale.
ServiceSlot simulatedSlot(int index, bool allChannels) {
    // Names cycle every 12 services and get the 1-based index appended; index 13 becomes "News 24
    // 14".
    static const char* kNames[] = {"Channel One HD", "News 24",  "Sport Live", "Kids",
                                   "Cinema",         "Radio 1",  "Radio 2",    "Classic FM",
                                   "Jazz",           "Regional", "Music Box",  "Documentary"};
    ServiceSlot slot;
    // A status has arrived: without one a tile draws no figures at all.
    slot.statusReceived = true;
    // Without allChannels, services 5, 12, 19 and 26 are stopped.
    slot.running = allChannels || index % 7 != 5;
    slot.serviceName = std::string(kNames[index % 12]) + " " + std::to_string(index + 1);
    // Channel counts cycle 2, 6, 8 by index unless allChannels forces 8.
    slot.channelCount = allChannels ? 8 : (index % 3 == 0 ? 2 : index % 3 == 1 ? 6 : 8);
    slot.target = index % 5 == 4 ? -24.0f : -23.0f;
    const double phase = index * 0.7;
    // Services 3, 7, 11 and so on get 12 added to their wandering value, so some tiles show high
    // momentary levels.
    slot.momentary = static_cast<float>(-23.0 + 6.0 * std::sin(phase) + (index % 4 == 3 ? 12 : 0));
    slot.integrated = static_cast<float>(-23.4 + 1.7 * std::sin(phase * 1.3));
    slot.loudnessRange = static_cast<float>(6.0 + 4.0 * std::fabs(std::cos(phase)));
    if (!allChannels && index % 9 == 8) {
        slot.integrated = 100.0f; // no value yet
        slot.loudnessRange = -100.0f;
    }
    // Levels fall between -14 and -24, each channel offset in phase by 0.9.
    for (int c = 0; c < ServiceSlot::kChannelSlots; ++c)
        slot.channelLevels[static_cast<std::size_t>(c)] =
            static_cast<float>(-14.0 - 10.0 * std::fabs(std::sin(phase + c * 0.9)));
    // Applies to services 2, 8, 14, 20 and 26.
    if (!allChannels && index % 6 == 2)
        slot.channelLevels[1] = -70.0f; // a silent channel: red floor line
    slot.historyCount = ServiceSlot::kHistorySize;
    for (int i = 0; i < ServiceSlot::kHistorySize; ++i) {
        const double lufs = -23.0 + 5.0 * std::sin(phase + i * 0.045) +
                            2.5 * std::sin(i * 0.31 + phase * 2) + 1.2 * std::sin(i * 1.7);
        // History holds the loudness negated, in tenths and truncated: -21.76 is stored as 217.
        slot.history[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(-lufs * 10.0);
    }
    return slot;
}

struct Wall {
    // The tiles live on the heap behind a unique_ptr; the services are filled from simulatedSlot
    // in index order.
    explicit Wall(bool allChannels)
        : tiles(std::make_unique<std::array<LiveTile, kTileObjects>>()) {
        for (int i = 0; i < kTileObjects; ++i)
            services[static_cast<std::size_t>(i)] = simulatedSlot(i, allChannels);
    }

    // With `alarms`, every fourth tile carries an alarm (flashing or not)
    // and the strip lists them above the tiles.
    void paint(QImage& image, int count, std::uint32_t now, int selected = -1,
               bool alarms = false) {
        DrawContext dc(image);
        LiveTileOptions options;
        // The flash phase flips every 500 ms: now=1000 gives on, 1500 gives off.
        options.alarmFlashOn = (now / 500) % 2 == 0;
        int top = 0;
        // With alarms the strip is painted at the top, and the tile grid gets the remaining
        // height, shifted down by the strip's height.
        if (alarms) {
            const AlarmStrip::Shape shape =
                strip.shape(static_cast<int>(rows.size()), false, image.height(), 1.0);
            strip.paint(dc, 0, image.width(), shape, rows, {}, 1.0);
            top = shape.height();
        }
        auto rects = gridRects(count, image.width(), image.height() - top);
        for (PixelRect& r : rects) {
            r.top += top;
            r.bottom += top;
        }
        for (int k = 0; k < count; ++k) {
            // A true return sets that service's recordingStartTick to zero, and later frames
            // receive it that way.
            const bool clear = (*tiles)[static_cast<std::size_t>(k)].Paint(
                dc, rects[static_cast<std::size_t>(k)], k == selected, 1, false,
                services[static_cast<std::size_t>(k)], now, options,
                alarms ? marks[static_cast<std::size_t>(k)] : TileAlarmMark{});
            if (clear)
                services[static_cast<std::size_t>(k)].recordingStartTick = 0;
        }
    }

    // Eight alarms: on every fourth service, alternately a warning and an
    // alarm, half of them acknowledged.
    void makeAlarms() {
        // Marks tiles 0, 4, …, 28: those at multiples of 8 get the Alarm level on the silence
        // rule, the rest the Warning level on the loudness rule.
        for (int k = 0; k < kTileObjects; k += 4) {
            TileAlarmMark& mark = marks[static_cast<std::size_t>(k)];
            mark = {true, k % 8 == 0 ? AlarmLevel::Alarm : AlarmLevel::Warning,
                    k % 8 == 0 ? AlarmRule::Silence : AlarmRule::Loudness, k % 16 == 0, 0};
            AlarmWatch::Row row;
            row.alarm.id = static_cast<std::uint64_t>(k + 1);
            row.alarm.rule = mark.rule;
            row.alarm.level = mark.level;
            row.alarm.state = mark.unacknowledged ? AlarmState::Raised : AlarmState::Acknowledged;
            // Times run from 12:10:00 for tile 0 to 12:38:00 for tile 28; services are numbered
            // from 1.
            row.time = QStringLiteral("12:%1:00").arg(k + 10);
            row.service = QString::number(k + 1);
            row.name = QString::fromStdString(services[static_cast<std::size_t>(k)].serviceName);
            // Inserting at the front leaves the rows in reverse tile order, tile 28 first.
            rows.insert(rows.begin(), row);
        }
    }

    std::unique_ptr<std::array<LiveTile, kTileObjects>> tiles;
    std::array<ServiceSlot, kTileObjects> services;
    std::array<TileAlarmMark, kTileObjects> marks{};
    std::vector<AlarmWatch::Row> rows;
    AlarmStrip strip;
};

// now advances 100 ms per frame, so the flash phase flips every fifth frame.
void frame(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    QImage image(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)),
                 QImage::Format_RGB32);
    // All services are running with eight channels, so every tile draws the same kind of content.
    Wall wall(true);
    std::uint32_t now = 1000;
    for (auto _ : state) {
        wall.paint(image, count, now += 100);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetLabel(std::to_string(count) + " tiles");
}

// The same wall with eight alarms: borders on eight tiles and the strip.
void frameWithAlarms(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    QImage image(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)),
                 QImage::Format_RGB32);
    Wall wall(true);
    wall.makeAlarms();
    std::uint32_t now = 1000;
    for (auto _ : state) {
        wall.paint(image, count, now += 100, -1, true);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetLabel(std::to_string(count) + " tiles, 8 alarms");
}

// The lower bound for a frame: one fill of the same image in the icon's background colour.
void plainFill(benchmark::State& state) {
    QImage image(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                 QImage::Format_RGB32);
    for (auto _ : state) {
        image.fill(qRgb(20, 40, 68));
        benchmark::DoNotOptimize(image.constBits());
    }
}

// Returns the process exit code, 1 when the PNG cannot be written.
int renderToFile(const std::string& path, int count, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    Wall wall(false);
    // One tile flashing, one selected; a few frames so that the peak marks
    // stand above their falling bars.
    wall.services[1].recordingStartTick = 1;
    // Six frames at 100 to 600 ms with tile 2 selected build up the peak marks; lowering every
    // level by 6 before the final frame leaves the bars below them.
    for (int f = 0; f < 6; ++f)
        wall.paint(image, count, 100 + 100 * static_cast<std::uint32_t>(f), 2);
    for (auto& slot : wall.services)
        for (float& level : slot.channelLevels)
            level -= 6.0f;
    wall.paint(image, count, 1100, 2); // 1.1 s after its stamp tile 1 is in a blue phase
    if (!image.save(QString::fromStdString(path))) {
        std::fprintf(stderr, "could not write %s\n", path.c_str());
        return 1;
    }
    return 0;
}

// Matches only "name=value": "--tiles=4" sets value to "4", while "--tiles" or "--tilesX=4" are
// rejected.
bool option(const char* arg, const char* name, std::string& value) {
    const std::size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) != 0 || arg[n] != '=')
        return false;
    value = arg + n + 1;
    return true;
}

} // namespace

BENCHMARK(frame)
    ->Args({32, 1920, 1080})
    ->Args({32, 3840, 2160})
    ->Args({4, 1920, 1080})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(frameWithAlarms)
    ->Args({32, 1920, 1080})
    ->Args({32, 3840, 2160})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(plainFill)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // The last argument 0 keeps a platform already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    std::string render;
    std::string value;
    int count = 32;
    int width = 1920;
    int height = 1080;
    // Unrecognised arguments are skipped here and later handed to benchmark::Initialize.
    for (int i = 1; i < argc; ++i) {
        if (option(argv[i], "--render", value))
            render = value;
        else if (option(argv[i], "--tiles", value))
            count = std::atoi(value.c_str());
        else if (option(argv[i], "--width", value))
            width = std::atoi(value.c_str());
        else if (option(argv[i], "--height", value))
            height = std::atoi(value.c_str());
    }
    // atoi yields 0 for non-numbers, which the clamp raises to one tile; rendering returns before
    // the benchmark library is initialised.
    if (!render.empty())
        return renderToFile(render, std::clamp(count, 1, kTileObjects), width, height);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
