// A whole live tile rendered offscreen: background by selection and flash
// phase (injected tick), the stamp it asks to clear, the title bar with its
// edges, the title texts and their places, and the parts' rectangles.
#include "tests/viewer/wall/PixelTestSupport.h"

#include "viewer/wall/LiveTile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>

namespace {

const QRgb kBackground = qRgb(20, 40, 68);
const QRgb kSelected = qRgb(68, 40, 68);
const QRgb kFlash = qRgb(0, 162, 232);
const QRgb kMagenta = qRgb(255, 0, 255);
const QRgb kTitleBar = qRgb(236, 238, 252);
const QRgb kEdgeTopLeft = qRgb(128, 128, 128);
const QRgb kEdgeBottomRight = qRgb(192, 192, 192);
const QRgb kTitleText = qRgb(1, 2, 32);
const QRgb kBlack = qRgb(0, 0, 0);

constexpr std::uint32_t kStamp = 50000;

struct TileFixture : ::testing::Test {
    PixelRect r{0, 0, 480, 320};
    QImage image = blankImage(480, 320);
    std::unique_ptr<LiveTile> tile = std::make_unique<LiveTile>();
    ServiceSlot slot;
    std::vector<DrawnText> texts;

    TileFixture() {
        slot.running = true;
        slot.statusReceived = true;
        slot.serviceName = "A";
        slot.integrated = 100.0f;     // no value
        slot.loudnessRange = -100.0f; // no value
    }
    bool paint(std::uint32_t now, bool selected = false, LiveTileOptions options = {}) {
        texts.clear();
        DrawContext dc(image);
        dc.recordTexts(&texts);
        return tile->Paint(dc, r, selected, 1, false, slot, now, options);
    }
    // Outside the inner rectangle: nothing but the background is drawn there.
    std::string backgroundPixel() const { return pixelAt(image, 1, r.bottom / 2); }
};

struct FlashCase {
    std::uint32_t dt;
    bool selected;
    bool flashEnabled;
    QRgb background;
    bool clear;
};

class TileFlash : public TileFixture, public ::testing::WithParamInterface<FlashCase> {};

TEST_P(TileFlash, BackgroundAndStampFollowTheElapsedTime) {
    const FlashCase& c = GetParam();
    slot.recordingStartTick = kStamp;
    const bool clear = paint(kStamp + c.dt, c.selected, {c.flashEnabled});
    EXPECT_EQ(backgroundPixel(), rgbText(c.background)) << "dt=" << c.dt;
    EXPECT_EQ(clear, c.clear) << "dt=" << c.dt;
}

INSTANTIATE_TEST_SUITE_P(Phases, TileFlash,
                         ::testing::Values(FlashCase{0, false, true, kFlash, false},
                                           FlashCase{499, false, true, kFlash, false},
                                           FlashCase{500, false, true, kBackground, false},
                                           FlashCase{999, false, true, kBackground, false},
                                           FlashCase{1000, false, true, kFlash, false},
                                           FlashCase{2499, true, true, kFlash, false},
                                           FlashCase{2500, true, true, kSelected, false},
                                           FlashCase{2999, false, true, kBackground, false},
                                           FlashCase{3000, false, true, kBackground, true},
                                           FlashCase{3000, true, true, kSelected, true},
                                           FlashCase{100000, false, true, kBackground, true},
                                           FlashCase{0, false, false, kBackground, true},
                                           FlashCase{200, true, false, kSelected, true}));

TEST_F(TileFixture, StampOfZeroMeansNoFlashAndNothingToClear) {
    slot.recordingStartTick = 0;
    EXPECT_FALSE(paint(100));
    EXPECT_EQ(backgroundPixel(), rgbText(kBackground));
}

TEST_F(TileFixture, FlashSpansTheTickCounterWrap) {
    slot.recordingStartTick = 0xFFFFFF00u;
    EXPECT_FALSE(paint(0x00000010u)); // 272 ms later, after the wrap
    EXPECT_EQ(backgroundPixel(), rgbText(kFlash));
    // A stamp slightly ahead of now (set between the copy and the tick) also flashes.
    slot.recordingStartTick = kStamp + 20;
    EXPECT_FALSE(paint(kStamp));
    EXPECT_EQ(backgroundPixel(), rgbText(kFlash));
}

TEST_F(TileFixture, SelectedTileHasAOnePixelMagentaFrameAlongTheInnerEdge) {
    paint(0, true);
    const PixelRect inner = r.shrunk(3);
    const int midX = 240;
    const int midY = 200;
    EXPECT_EQ(pixelAt(image, inner.left, midY), rgbText(kMagenta));
    EXPECT_EQ(pixelAt(image, inner.right - 1, midY), rgbText(kMagenta));
    EXPECT_EQ(pixelAt(image, midX, inner.top), rgbText(kMagenta));
    EXPECT_EQ(pixelAt(image, midX, inner.bottom - 1), rgbText(kMagenta));
    EXPECT_EQ(pixelAt(image, inner.left - 1, midY), rgbText(kSelected));
    EXPECT_EQ(pixelAt(image, inner.left + 1, midY), rgbText(kSelected));
    EXPECT_EQ(pixelAt(image, midX, inner.bottom), rgbText(kSelected));

    image.fill(qRgb(1, 2, 3));
    paint(0, false);
    EXPECT_EQ(pixelAt(image, inner.left, midY), rgbText(kBackground));
}

TEST_F(TileFixture, TitleBarIsEighteenPixelsWithItsTwoEdgeColours) {
    paint(0);
    const PixelRect t{5, 5, 475, 23};
    EXPECT_EQ(pixelAt(image, 240, 14), rgbText(kTitleBar));
    EXPECT_EQ(pixelAt(image, 240, t.top), rgbText(kEdgeTopLeft));
    EXPECT_EQ(pixelAt(image, t.left, 14), rgbText(kEdgeTopLeft));
    EXPECT_EQ(pixelAt(image, 240, t.bottom - 1), rgbText(kEdgeBottomRight));
    EXPECT_EQ(pixelAt(image, t.right - 1, 14), rgbText(kEdgeBottomRight));
    EXPECT_EQ(pixelAt(image, 240, t.top + 1), rgbText(kTitleBar));
    EXPECT_EQ(pixelAt(image, 240, t.bottom - 2), rgbText(kTitleBar));
    EXPECT_EQ(pixelAt(image, 240, t.top - 1), rgbText(kBackground));
    EXPECT_EQ(pixelAt(image, 240, t.bottom), rgbText(kBackground));
    EXPECT_EQ(pixelAt(image, t.right, 14), rgbText(kBackground));
}

TEST_F(TileFixture, TitleTextsStandRightAlignedTenPixelsApart) {
    slot.loudnessRange = 7.25f;
    slot.integrated = -22.5f;
    slot.target = -23.0f;
    paint(0);
    const DrawnText* range = findText(texts, QStringLiteral("LRA: 7.2 LU"));
    const DrawnText* integrated = findText(texts, QStringLiteral("I: -22.5 LUFS (+1 LU),"));
    const DrawnText* name = findText(texts, QStringLiteral("A"));
    ASSERT_NE(range, nullptr);
    ASSERT_NE(integrated, nullptr);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(range->x, r.right - range->extent.cx - 10);
    EXPECT_EQ(integrated->x + integrated->extent.cx + 10, range->x);
    EXPECT_EQ(name->x, r.left + 10);
    for (const DrawnText* t : {range, integrated, name}) {
        EXPECT_EQ(t->y, r.top + 6);
        EXPECT_EQ(t->color, kTitleText);
    }
}

TEST_F(TileFixture, MissingValuesLeaveTheirTextsOutAndTheCommaGoes) {
    slot.integrated = -30.0f;
    slot.target = -23.0f;
    slot.loudnessRange = -100.0f;
    paint(0);
    const DrawnText* integrated = findText(texts, QStringLiteral("I: -30.0 LUFS (-7 LU)"));
    ASSERT_NE(integrated, nullptr);
    EXPECT_EQ(integrated->x, r.right - integrated->extent.cx - 10);
    for (const DrawnText& t : texts)
        EXPECT_FALSE(t.text.startsWith(QStringLiteral("LRA")));
}

TEST_F(TileFixture, NotRunningServiceKeepsItsValuesAndMarksItsName) {
    slot.running = false;
    slot.serviceName = "Radio 1";
    slot.momentary = -20.0f;
    paint(0);
    EXPECT_NE(findText(texts, QStringLiteral("Radio 1 [Not Running...]")), nullptr);
    EXPECT_NE(findText(texts, QStringLiteral("3.0")), nullptr); // momentary -20 + 23
}

TEST_F(TileFixture, LongNamesAreCutToTheTitleBuffer) {
    // Wide enough for 99 characters, so only the buffer cuts the name.
    r = {0, 0, 1600, 320};
    image = blankImage(1600, 320);
    slot.serviceName = std::string(200, 'x');
    paint(0);
    EXPECT_NE(findText(texts, QString(99, QLatin1Char('x'))), nullptr);
    slot.running = false;
    paint(0);
    EXPECT_NE(findText(texts, QString(82, QLatin1Char('x')) + QStringLiteral(" [Not Running...]")),
              nullptr);
}

TEST_F(TileFixture, LabelSIsWhiteInsideTheGraphsLowerLeftCorner) {
    slot.channelCount = 2;
    paint(0);
    const DrawnText* s = findText(texts, QStringLiteral("S"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->x, 8 + 2 * 8 + 22 + 38);
    EXPECT_EQ(s->y, r.bottom - 48);
    EXPECT_EQ(s->color, qRgb(255, 255, 255));
}

TEST_F(TileFixture, PaintLeavesTheFontItFound) {
    const Font mine("Tahoma", -9, 400);
    DrawContext dc(image);
    dc.selectFont(&mine);
    (void)tile->Paint(dc, r, false, 0, true, slot, 0);
    EXPECT_EQ(dc.selectFont(nullptr), &mine);
}

// Staleness: a running service whose last status is at least the delay old
// is dimmed (every channel halved) and notes its silence after the name.
struct StaleCase {
    const char* name;
    bool running;
    bool statusReceived;
    std::uint32_t silentMs;
    std::uint32_t staleAfterMs;
    bool stale;
    const char* title;
};

class TileStale : public TileFixture, public ::testing::WithParamInterface<StaleCase> {};

TEST_P(TileStale, DimsAndNotesOnlyASilentRunningService) {
    const StaleCase& c = GetParam();
    slot.running = c.running;
    slot.statusReceived = c.statusReceived;
    slot.serviceName = "Radio 1";
    slot.lastStatusTick = kStamp;
    paint(kStamp + c.silentMs, false, {true, c.staleAfterMs});
    // Background (20, 40, 68) halved is (10, 20, 34); the title bar
    // (236, 238, 252) halved is (118, 119, 126).
    EXPECT_EQ(backgroundPixel(), c.stale ? "10,20,34" : rgbText(kBackground));
    EXPECT_EQ(pixelAt(image, 240, 14), c.stale ? "118,119,126" : rgbText(kTitleBar));
    EXPECT_NE(findText(texts, QString::fromUtf8(c.title)), nullptr) << c.title;
}

// On a 240 px tile of a 32-tile wall the figures fill the title bar; a stale
// tile shows its name and note there instead of the old figures.
TEST_F(TileFixture, AStaleNarrowTileShowsItsNoteInsteadOfTheFigures) {
    r = {0, 0, 240, 270};
    slot.serviceName = "Radio 1";
    slot.integrated = -45.5f;
    slot.loudnessRange = 15.5f;
    slot.lastStatusTick = kStamp;
    paint(kStamp + 4000, false, {true, 3000});
    EXPECT_NE(findText(texts, QStringLiteral("Radio 1 [No data for 4 s]")), nullptr);
    for (const DrawnText& t : texts)
        EXPECT_FALSE(t.text.startsWith(QStringLiteral("I:"))) << t.text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TileStale,
    ::testing::Values(
        StaleCase{"Fresh", true, true, 2999, 3000, false, "Radio 1"},
        StaleCase{"JustStale", true, true, 3000, 3000, true, "Radio 1 [No data for 3 s]"},
        StaleCase{"LongSilent", true, true, 125400, 3000, true, "Radio 1 [No data for 125 s]"},
        StaleCase{"Off", true, true, 125400, 0, false, "Radio 1"},
        StaleCase{"NotRunning", false, true, 125400, 3000, false, "Radio 1 [Not Running...]"},
        StaleCase{"NeverHeard", true, false, 125400, 3000, false, "Radio 1"}),
    [](const ::testing::TestParamInfo<StaleCase>& info) { return info.param.name; });

// Before its first status datagram a slot holds start values, not figures of
// the measuring system: no integrated, range or momentary text, no meter bars.
TEST_F(TileFixture, NoFiguresBeforeTheFirstStatus) {
    slot.statusReceived = false;
    slot.integrated = 0.0f;
    slot.loudnessRange = 0.0f;
    slot.momentary = -60.0f;
    slot.channelLevels.fill(-10.0f);
    paint(0);
    for (const DrawnText& t : texts) {
        EXPECT_FALSE(t.text.startsWith(QStringLiteral("I:"))) << t.text.toStdString();
        EXPECT_FALSE(t.text.startsWith(QStringLiteral("LRA"))) << t.text.toStdString();
        EXPECT_NE(t.text, QStringLiteral("M"));
        EXPECT_NE(t.text, QStringLiteral("dB"));
    }
    EXPECT_NE(findText(texts, QStringLiteral("A")), nullptr);
}

// Figures that cannot be right print as no value, never as "nan" or "inf".
struct HostileCase {
    const char* name;
    float integrated;
    float range;
    float momentary;
    float target;
};

class TileHostile : public TileFixture, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(TileHostile, NoTextShowsANonFiniteFigure) {
    const HostileCase& c = GetParam();
    slot.integrated = c.integrated;
    slot.loudnessRange = c.range;
    slot.momentary = c.momentary;
    slot.target = c.target;
    paint(0);
    for (const DrawnText& t : texts) {
        const std::string text = t.text.toLower().toStdString();
        EXPECT_EQ(text.find("nan"), std::string::npos) << text;
        EXPECT_EQ(text.find("inf"), std::string::npos) << text;
        EXPECT_EQ(text.find("2147483648"), std::string::npos) << text;
        EXPECT_NE(t.text, QStringLiteral("M")) << "momentary caption for a non-finite value";
    }
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(Values, TileHostile,
                         ::testing::Values(HostileCase{"NaN", kNaN, kNaN, kNaN, -23.0f},
                                           HostileCase{"PlusInf", kInf, kInf, kInf, -23.0f},
                                           HostileCase{"MinusInf", -kInf, -kInf, -kInf, -23.0f},
                                           HostileCase{"InfiniteTarget", -kInf, kNaN, kNaN, kInf}),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                             return info.param.name;
                         });

TEST_F(TileFixture, AnInfiniteTargetLeavesTheDifferenceOut) {
    slot.integrated = -20.0f;
    slot.target = kInf;
    paint(0);
    EXPECT_NE(findText(texts, QStringLiteral("I: -20.0 LUFS")), nullptr);
}

// Names are UTF-8 when valid, else Latin-1, as in every other view.
TEST_F(TileFixture, NamesDecodeAsUtf8WhenValidElseLatin1) {
    slot.serviceName = "T\xc3\xa9l\xc3\xa9 S\xc3\xbc"
                       "d";
    paint(0);
    EXPECT_NE(findText(texts, QString::fromUtf8("Télé Süd")), nullptr);
    slot.serviceName = "T\xe9l\xe9";
    paint(0);
    EXPECT_NE(findText(texts, QString::fromUtf8("Télé")), nullptr);
}

// The peak meter of a grid position starts afresh when it shows another
// service: a held peak of the old one is not shown for the new one.
TEST_F(TileFixture, AnotherServiceStartsThePeakMeterAfresh) {
    slot.channelCount = 2;
    slot.channelLevels.fill(-6.0f);
    tile->showService(0);
    paint(0);
    EXPECT_NE(findText(texts, QStringLiteral("-6.0")), nullptr);
    slot.channelLevels.fill(-60.0f);
    tile->showService(0);
    paint(100);
    EXPECT_NE(findText(texts, QStringLiteral("-6.0")), nullptr); // held by the same service
    tile->showService(5);
    paint(200);
    for (const DrawnText& t : texts)
        EXPECT_NE(t.text, QStringLiteral("dB")) << "a peak carried over to another service";
}

struct ChannelCase {
    int count;
    int meterRight; // 8 + 8 per shown channel (at most 8) + 22 for the scale
};

class TileChannels : public TileFixture, public ::testing::WithParamInterface<ChannelCase> {};

// The 480 x 320 tile: the meters run from row 25 + 4 = 29 (below the title
// bar) to 320 - 2 - 30 = 288; the loudness bar from 480 - 44 = 436 to
// 480 - 8 = 472.
TEST_P(TileChannels, MeterWidensEightPixelsPerChannelAndTheGraphNarrows) {
    const ChannelCase& c = GetParam();
    slot.channelCount = c.count;
    paint(0);
    const LiveTile::Layout l = LiveTile::layout(r, slot.channelCount);
    EXPECT_EQ(l.peakMeter.right, c.meterRight);
    EXPECT_EQ(l.graph.left, c.meterRight);
    EXPECT_EQ(l.peakMeter.top, 29);
    EXPECT_EQ(l.peakMeter.bottom, 288);
    EXPECT_EQ(l.loudnessBar.left, 436);
    EXPECT_EQ(l.loudnessBar.right, 472);
    // The meter's last column is black; the graph leaves the next one to the tile.
    EXPECT_EQ(pixelAt(image, c.meterRight - 1, 69), rgbText(kBlack));
    EXPECT_EQ(pixelAt(image, c.meterRight, 69), rgbText(kBackground));
}

INSTANTIATE_TEST_SUITE_P(Counts, TileChannels,
                         ::testing::Values(ChannelCase{0, 30}, ChannelCase{1, 38},
                                           ChannelCase{2, 46}, ChannelCase{6, 78},
                                           ChannelCase{8, 94}, ChannelCase{9, 94},
                                           ChannelCase{255, 94}));

} // namespace

namespace {

// Anything a datagram can put into a slot, on tiles of any size, partly off
// the image: painting must neither crash nor change one pixel outside the
// tile (the title texts are placed by their widths, so only the clip keeps
// them in).
TEST(LiveTileRobustness, RandomAndExtremeSlotsNeverPaintOutsideTheTile) {
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              3.4e38f,
                              -3.4e38f,
                              1e4f,
                              -70.0f,
                              -100.0f,
                              100.0f,
                              0.0f};
    auto value = [&] {
        const std::uint32_t r = next();
        if (r % 4 == 0)
            return specials[(r / 4) % std::size(specials)];
        return static_cast<float>(static_cast<int>(r % 2000) - 1500) / 10.0f;
    };
    const QRgb outside = qRgb(7, 77, 177);
    LiveTile tile;
    ServiceSlot slot;
    for (int round = 0; round < 200; ++round) {
        slot.running = next() % 2 == 0;
        slot.statusReceived = next() % 4 != 0;
        slot.lastStatusTick = next();
        slot.channelCount = static_cast<std::int32_t>(next() % 300);
        slot.serviceName = std::string(next() % 130, static_cast<char>(next() % 255 + 1));
        slot.recordingStartTick = next();
        slot.loudnessRange = value();
        slot.integrated = value();
        slot.momentary = value();
        slot.target = value();
        for (float& level : slot.channelLevels)
            level = value();
        slot.historyCount = static_cast<std::uint16_t>(next() % 400);
        for (auto& sample : slot.history)
            sample = static_cast<std::uint16_t>(next());
        const int left = static_cast<int>(next() % 400) - 100;
        const int top = static_cast<int>(next() % 300) - 100;
        const PixelRect r{left, top, left + static_cast<int>(next() % 500) - 50,
                          top + static_cast<int>(next() % 400) - 50};
        QImage image = blankImage(360, 260, outside);
        {
            DrawContext dc(image);
            (void)tile.Paint(dc, r, next() % 2 == 0, static_cast<std::int32_t>(next() % 3),
                             next() % 2 == 0, slot, next(), {next() % 2 == 0, next() % 5000});
        }
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                if (!inside && image.pixel(x, y) != outside)
                    FAIL() << "round " << round << ": pixel " << x << "," << y << " outside tile "
                           << r.left << "," << r.top << "," << r.right << "," << r.bottom
                           << " changed";
            }
    }
}

// A 32-tile wall on 1920 x 1080 has tiles of 240 x 270 (8 columns, 4 rows).
// A quiet service's values "I: -45.5 LUFS (-23 LU), LRA: 15.5 LU" are wider
// than the tile's free title space: nothing may reach the neighbours, and the
// name stays (the figures move to a second line).
TEST(LiveTileNeighbours, AQuietServiceStaysInsideItsTileOnA32TileWall) {
    const QRgb neighbour = qRgb(7, 77, 177);
    QImage image = blankImage(720, 270, neighbour);
    const PixelRect r{240, 0, 480, 270};
    ServiceSlot slot;
    slot.running = true;
    slot.statusReceived = true;
    slot.serviceName = "Programme with a long name";
    slot.integrated = -45.5f;
    slot.target = -23.0f;
    slot.loudnessRange = 15.5f;
    LiveTile tile;
    std::vector<DrawnText> texts;
    {
        DrawContext dc(image);
        dc.recordTexts(&texts);
        (void)tile.Paint(dc, r, false, 1, false, slot, 0);
    }
    for (int y = 0; y < 270; ++y) {
        ASSERT_EQ(image.pixel(239, y), neighbour) << "left neighbour, row " << y;
        ASSERT_EQ(image.pixel(480, y), neighbour) << "right neighbour, row " << y;
    }
    const DrawnText* name = nullptr;
    for (const DrawnText& t : texts)
        if (t.x == r.left + 10 && t.y == r.top + 6)
            name = &t;
    ASSERT_NE(name, nullptr) << "the name vanished";
    EXPECT_TRUE(name->text.startsWith(QStringLiteral("Programme "))) << name->text.toStdString();
}

// Where name and values meet on a one-line title (a tile too low for two),
// the name is cut with an ellipsis 8 px before the values; a short name is
// drawn whole.
TEST(LiveTileNeighbours, ANameThatMeetsTheValuesIsCutWithAnEllipsis) {
    QImage image = blankImage(320, 180);
    const PixelRect r{0, 0, 320, 180};
    ServiceSlot slot;
    slot.running = true;
    slot.statusReceived = true;
    slot.integrated = -23.4f;
    slot.target = -23.0f;
    slot.loudnessRange = 7.1f;
    LiveTile tile;
    for (const char* serviceName : {"A rather long programme name here", "BBC"}) {
        slot.serviceName = serviceName;
        std::vector<DrawnText> texts;
        {
            DrawContext dc(image);
            dc.recordTexts(&texts);
            (void)tile.Paint(dc, r, false, 1, false, slot, 0);
        }
        const DrawnText* integrated = nullptr;
        const DrawnText* name = nullptr;
        for (const DrawnText& t : texts) {
            if (t.text.startsWith(QStringLiteral("I: -23.4")))
                integrated = &t;
            if (t.x == r.left + 10 && t.y == r.top + 6)
                name = &t;
        }
        ASSERT_NE(integrated, nullptr);
        ASSERT_NE(name, nullptr) << serviceName;
        EXPECT_LE(name->x + name->extent.cx, integrated->x - 8) << serviceName;
        if (std::string(serviceName) == "BBC")
            EXPECT_EQ(name->text, QStringLiteral("BBC"));
        else
            EXPECT_TRUE(name->text.endsWith(QChar(0x2026))) << name->text.toStdString();
    }
}

} // namespace
