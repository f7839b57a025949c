// The loudness graph rendered offscreen and checked at pixels worked out by
// hand: band and gradients ORed onto the navy plot, clamped samples, short
// and long histories, the strict target and integrated lines, the frame, and
// the unit flag's swap of sides.
#include "tests/viewer/wall/PixelTestSupport.h"

#include "viewer/wall/LoudnessGraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

const QRgb kPlot = qRgb(0, 0, 40);
const QRgb kGrid = qRgb(85, 40, 85);
const QRgb kGreen = qRgb(0, 255, 0);
const QRgb kYellow = qRgb(255, 255, 0);
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kDash = qRgb(195, 195, 195);
const QRgb kBlank = qRgb(1, 2, 3); // the image before drawing

// ---- The gradient ----
//
// Red at the bottom to nearly yellow at the top in 64 bands: band k has
// green 255 * k / 64 (integer division) and covers the rows from
// bottom - H * (k + 1) / 64 to bottom - H * k / 64 (excluded).
struct GradientRow {
    int height; // of the rectangle
    int row;    // from its top
    int green;
};

const GradientRow kGradientRows[] = {
    // H = 64: one row a band, row y is band 63 - y.
    {64, 0, 251},  // k = 63: 16065 / 64
    {64, 31, 127}, // k = 32: 8160 / 64
    {64, 32, 123}, // k = 31: 7905 / 64
    {64, 63, 0},   // k = 0
    // H = 10: only the bands where 10 k / 64 steps are drawn: row 9 is band 6
    // (70 / 64 = 1), row 8 band 12, row 5 band 31, row 2 band 51, row 1
    // band 57, row 0 band 63.
    {10, 0, 251},
    {10, 1, 227}, // 14535 / 64
    {10, 2, 203}, // 13005 / 64
    {10, 5, 123},
    {10, 8, 47}, // 3060 / 64
    {10, 9, 23}, // 1530 / 64
    // H = 200: band 63 is rows 0..3 (200 - 12600 / 64 = 4), band 0 rows
    // 197..199; row 99 is in band 32 (6400 / 64 = 100 < 101 <= 6600 / 64)
    // and row 100 in band 31.
    {200, 0, 251},
    {200, 3, 251},
    {200, 99, 127},
    {200, 100, 123},
    {200, 196, 3}, // k = 1: rows 200 - 6 .. 200 - 3
    {200, 197, 0},
    {200, 199, 0},
};

TEST(GradientFill, BandsRunFromTheFirstColourAtTheBottomToNearlyTheSecondAtTheTop) {
    for (const GradientRow& c : kGradientRows) {
        QImage image = blankImage(8, 220);
        {
            DrawContext dc(image);
            gradientFill(dc, kRed, kYellow, {2, 5, 6, 5 + c.height});
        }
        EXPECT_EQ(pixelAt(image, 3, 5 + c.row), rgbText(qRgb(255, c.green, 0)))
            << "height " << c.height << " row " << c.row;
        // Only the rectangle is filled.
        EXPECT_EQ(pixelAt(image, 3, 4), rgbText(kBlank)) << c.height;
        EXPECT_EQ(pixelAt(image, 3, 5 + c.height), rgbText(kBlank)) << c.height;
        EXPECT_EQ(pixelAt(image, 1, 5 + c.row), rgbText(kBlank)) << c.height;
        EXPECT_EQ(pixelAt(image, 6, 5 + c.row), rgbText(kBlank)) << c.height;
    }
    QImage plain = blankImage(4, 4);
    {
        DrawContext dc(plain);
        gradientFill(dc, kGreen, kGreen, {0, 0, 4, 3});
    }
    EXPECT_EQ(pixelAt(plain, 1, 0), rgbText(kGreen));
    EXPECT_EQ(pixelAt(plain, 1, 2), rgbText(kGreen));
    EXPECT_EQ(pixelAt(plain, 1, 3), rgbText(kBlank));
}

// ---- The graph ----
//
// The graph rectangle G = (10, 10, 380, 314). Its three titles are fonts of
// 12 px cells, so:
//   bottom = G.bottom - 12 (time title) - 18         = 284
//   top    = G.top + 4                               = 14
//   left   = G.left + 2 + 12 (left title) + 20       = 44
//   right  = G.right - 4 - 12 (right title) - 20     = 344
// The plot P = (44, 14, 344, 284) is 300 x 270 px. The history image lies at
// D = (P.left - 2, P.top, P.right - 1, P.bottom) = (42, 14, 343, 284):
// w = 301, h = 270.
//
// Narrow scale around a target of -23: -14 (row 0) to -41 (row 270), 27 LU,
// 270 / 27 = 10 px a LU; a value's row is trunc(|v + 14| * 10 + 0.5) below
// P.top. The target -23 is row 90 (screen 104), the band from -22 (row 80,
// screen 94) to -24 (row 100, screen 114, excluded). The wide scale runs
// from -5 to -59, 54 LU, 5 px a LU.
//
// Grid: 9 loudness divisions of 30 px, rows 44, 74, 104, ..., 254 from
// column 49 to 342; 6 time divisions of 50 px, columns 94, 144, ..., 294
// from row 15 to 279. The frame is 2 px: rows 13-14 and 283-284, columns
// 43-44 and 343-344.
//
// 300 samples over w = 301 px: sample i lies at image column 301 - i, that
// is screen column 343 - i (the newest under the right frame, the 300th at
// P.left).
constexpr PixelRect kGraph{10, 10, 380, 314};
constexpr PixelRect kPlotRect{44, 14, 344, 284};
constexpr int kColumns[] = {69, 119, 169, 219, 269, 319}; // mid-division, off the grid

// The history image's colours ORed onto navy (blue 40) or onto the grid
// (85, 40, 85), at the rows worked out from the bands above:
// upper gradient (rows 0..79, H = 80, yellow at its bottom, red at its top):
//   row 1 is in band 63 (rows 0..1): green 255 * 1 / 64 = 3
//   row 40 in band 31 (rows 40..41): green 255 * 33 / 64 = 131
//   row 79 in band 0: yellow
// band rows 80..99: green
// lower gradient (rows 100..269, H = 170, yellow at its top, red at its bottom):
//   row 100 in band 63: green 255 * 63 / 64 = 251
//   row 135 in band 50 (132 < 135 <= 135): green 255 * 50 / 64 = 199
//   row 150 in band 45 (119 < 120 <= 122): green 255 * 45 / 64 = 179
//   row 161 in band 41 (108 < 109 <= 111): green 255 * 41 / 64 = 163
//   row 180 in band 33 (87 < 90 <= 90): green 255 * 33 / 64 = 131
//   row 185 in band 31: green 123
//   row 268 in band 0 (rows 268..269): red
struct PixelCase {
    int y; // screen row
    QRgb colour;
};

// Every sample at the top (0 LUFS clamped to -14): all but row 0 coloured.
// Rows 104 and 164 are grid rows; 103-104 the target line.
const PixelCase kAllColoured[] = {
    {15, qRgb(255, 3, 40)},
    {54, qRgb(255, 131, 40)},
    {93, qRgb(255, 255, 40)},
    {94, qRgb(0, 255, 40)},
    {102, qRgb(0, 255, 40)},
    {103, kWhite},
    {104, kWhite},
    {105, qRgb(0, 255, 40)},
    {113, qRgb(0, 255, 40)},
    {114, qRgb(255, 251, 40)},
    {149, qRgb(255, 199, 40)},
    {164, qRgb(255, 187, 85)},
    {199, qRgb(255, 123, 40)},
    {282, qRgb(255, 0, 40)},
    {283, kWhite},
    {13, kWhite},
    {14, kWhite},
};

// Every sample at -30 LUFS, row 160 (screen 174): the curve masks rows
// 0..160, so screen 175 is the first coloured row; 180 -> screen 194 on the
// grid: 131 | 40 = 171.
const PixelCase kBelowMinus30[] = {
    {15, kPlot},
    {44, kGrid},
    {94, kPlot},
    {103, kWhite},
    {104, kWhite},
    {105, kPlot},
    {164, kGrid},
    {174, kPlot},
    {175, qRgb(255, 163, 40)},
    {194, qRgb(255, 171, 85)},
    {199, qRgb(255, 123, 40)},
    {282, qRgb(255, 0, 40)},
};

// Nothing coloured: navy, grid rows, the target line and the frame.
const PixelCase kBare[] = {
    {12, kBlank}, {13, kWhite}, {14, kWhite},  {15, kPlot},   {44, kGrid},
    {74, kGrid},  {102, kPlot}, {103, kWhite}, {104, kWhite}, {105, kPlot},
    {254, kGrid}, {282, kPlot}, {283, kWhite}, {284, kWhite}, {285, kBlank},
};

struct GraphFixture : ::testing::Test {
    PixelRect g = kGraph;
    QImage image = blankImage(460, 340);
    std::unique_ptr<LoudnessGraph> graph = std::make_unique<LoudnessGraph>();
    ServiceSlot slot;
    std::vector<DrawnText> texts;

    GraphFixture() {
        slot.target = -23.0f;
        slot.integrated = 100.0f;
    }
    void fillHistory(int count, std::uint16_t newer, std::uint16_t older = 0, int split = 300) {
        slot.historyCount = static_cast<std::uint16_t>(count);
        for (int i = 0; i < ServiceSlot::kHistorySize; ++i)
            slot.history[static_cast<std::size_t>(i)] = i < split ? newer : older;
    }
    void draw(std::int32_t mode = 0, bool absoluteUnits = false) {
        texts.clear();
        DrawContext dc(image);
        dc.recordTexts(&texts);
        graph->Draw(dc, mode, absoluteUnits, slot, g);
    }
    template <std::size_t N> void expectColumn(int x, const PixelCase (&cases)[N]) {
        for (const PixelCase& c : cases)
            EXPECT_EQ(pixelAt(image, x, c.y), rgbText(c.colour)) << "x=" << x << " y=" << c.y;
    }
};

struct LayoutCase {
    PixelRect graph;
    PixelRect plot;
};

// left + 34, top + 4, right - 36, bottom - 30 (see above).
const LayoutCase kLayouts[] = {
    {{10, 10, 380, 314}, {44, 14, 344, 284}},
    {{0, 0, 200, 100}, {34, 4, 164, 70}},
    {{100, 50, 421, 151}, {134, 54, 385, 121}},
};

TEST_F(GraphFixture, PlotLeavesRoomForTheTitlesAndScales) {
    for (const LayoutCase& c : kLayouts) {
        g = c.graph;
        draw();
        EXPECT_EQ(graph->plotRect(), c.plot) << c.graph.left << "," << c.graph.top;
    }
    // The layout rests on the titles' 12 px cells.
    for (const char* title : {"Time (s)", "Loudness (LUFS)", "Loudness (LU)"}) {
        const DrawnText* t = findText(texts, QString::fromLatin1(title));
        ASSERT_NE(t, nullptr) << title;
        EXPECT_EQ(t->extent.cy, 12) << title;
    }
}

TEST_F(GraphFixture, SamplesAtTheTopShowBandAndGradientsOredWithTheBackground) {
    fillHistory(300, 0); // 0 LUFS: clamped to the top of the scale
    draw();
    for (int x : kColumns)
        expectColumn(x, kAllColoured);
}

TEST_F(GraphFixture, CurveMasksEverythingAboveItInclusive) {
    fillHistory(300, 300); // -30.0 LUFS
    draw();
    for (int x : kColumns)
        expectColumn(x, kBelowMinus30);
}

struct BareCase {
    const char* name;
    int count;
    std::uint16_t sample;
};

class GraphBare : public GraphFixture, public ::testing::WithParamInterface<BareCase> {};

TEST_P(GraphBare, LeavesOnlyBackgroundGridFrameAndLines) {
    fillHistory(GetParam().count, GetParam().sample);
    draw();
    for (int x : kColumns)
        expectColumn(x, kBare);
    // A time grid column.
    EXPECT_EQ(pixelAt(image, 144, 150), rgbText(kGrid));
    EXPECT_EQ(pixelAt(image, 145, 150), rgbText(kPlot));
}

INSTANTIATE_TEST_SUITE_P(Histories, GraphBare,
                         ::testing::Values(BareCase{"Empty", 0, 0}, BareCase{"OneSample", 1, 0},
                                           BareCase{"AllAt1000ClampedToTheBottom", 300, 1000}),
                         [](const auto& info) { return std::string(info.param.name); });

// The newest 150 samples at the top, the older 150 at the bottom: sample
// 149 lies at column 343 - 149 = 194, sample 150 at 193. Column 195 lies
// between samples 148 and 149 (both at the top) and is coloured from row 1;
// column 193 and everything left of it is masked. Row 149 (row 135 of the
// image) shows green 199 where coloured.
TEST_F(GraphFixture, NewestSampleIsAtTheRightEdge) {
    fillHistory(300, 0, 1000, 150);
    draw();
    for (int x : {195, 219, 342})
        EXPECT_EQ(pixelAt(image, x, 149), rgbText(qRgb(255, 199, 40))) << "x=" << x;
    for (int x : {45, 119, 193})
        EXPECT_EQ(pixelAt(image, x, 149), rgbText(kPlot)) << "x=" << x;
}

// 150 samples at the top: the oldest lies at column 194; left of it the
// image is black and the background shows.
TEST_F(GraphFixture, FewerSamplesLeaveTheOlderPartBare) {
    fillHistory(150, 0);
    draw();
    EXPECT_EQ(pixelAt(image, 195, 149), rgbText(qRgb(255, 199, 40)));
    EXPECT_EQ(pixelAt(image, 193, 149), rgbText(kPlot));
}

TEST_F(GraphFixture, MoreThan300SamplesDrawTheNewest300) {
    fillHistory(300, 250);
    draw();
    const QImage expected = image.copy();
    image.fill(kBlank);
    graph = std::make_unique<LoudnessGraph>();
    fillHistory(400, 250);
    draw();
    EXPECT_TRUE(image == expected);
}

struct LineCase {
    const char* name;
    std::int32_t mode;
    float integrated;
    int y; // screen row of the dashed line, 0 when none is drawn
};

class GraphIntegratedLine : public GraphFixture, public ::testing::WithParamInterface<LineCase> {};

// The dash is 18 px on and 6 off from P.left: columns 44..61 on, 62..67 off,
// 68..85 on, and so on.
TEST_P(GraphIntegratedLine, IsDashedAndStrictlyInsideTheScale) {
    const LineCase& c = GetParam();
    slot.integrated = c.integrated;
    draw(c.mode);
    int dashed = 0;
    for (int y = 0; y < image.height(); ++y)
        if (image.pixel(45, y) == kDash)
            ++dashed;
    EXPECT_EQ(dashed, c.y != 0 ? 1 : 0);
    if (c.y == 0)
        return;
    for (int x : {44, 61, 68, 85, 332, 343})
        EXPECT_EQ(pixelAt(image, x, c.y), rgbText(kDash)) << "x=" << x;
    for (int x : {62, 67, 86, 91})
        EXPECT_NE(pixelAt(image, x, c.y), rgbText(kDash)) << "x=" << x;
}

// Narrow: -14.1 -> trunc(0.1 * 10 + 0.5) = 1 -> 15; -40.9 -> trunc(269.5) =
// 269 -> 283; -30 -> 160 -> 174. Wide: -30 -> 25 * 5 = 125 -> 139;
// -58.9 -> trunc(53.9 * 5 + 0.5) = 270 -> 284.
INSTANTIATE_TEST_SUITE_P(Values, GraphIntegratedLine,
                         ::testing::Values(LineCase{"OnTheTopBound", 0, -14.0f, 0},
                                           LineCase{"OnTheBottomBound", 0, -41.0f, 0},
                                           LineCase{"JustBelowTheTop", 0, -14.1f, 15},
                                           LineCase{"JustAboveTheBottom", 0, -40.9f, 283},
                                           LineCase{"Minus30", 0, -30.0f, 174},
                                           LineCase{"NoValue", 0, 100.0f, 0},
                                           LineCase{"WideMinus30", 1, -30.0f, 139},
                                           LineCase{"WideJustAboveTheBottom", 1, -58.9f, 284},
                                           LineCase{"WideOnTheTopBound", 1, -5.0f, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Narrow: the 2 px frame pen on row 104 covers rows 103 and 104. Wide: the
// 1 px pen at 18 LU * 5 = 90 -> row 104 only (row 103 is plain navy).
TEST_F(GraphFixture, TargetLineIsTwoPixelsNarrowAndOnePixelWide) {
    draw(0);
    EXPECT_EQ(pixelAt(image, 119, 102), rgbText(kPlot));
    EXPECT_EQ(pixelAt(image, 119, 103), rgbText(kWhite));
    EXPECT_EQ(pixelAt(image, 119, 104), rgbText(kWhite));
    EXPECT_EQ(pixelAt(image, 119, 105), rgbText(kPlot));

    image.fill(kBlank);
    draw(1);
    EXPECT_EQ(pixelAt(image, 119, 103), rgbText(kPlot));
    EXPECT_EQ(pixelAt(image, 119, 104), rgbText(kWhite));
    EXPECT_EQ(pixelAt(image, 119, 105), rgbText(kPlot));
}

TEST_F(GraphFixture, FrameIsTwoPixelsOnEachSide) {
    draw();
    const int x = 219, y = 150;
    for (int row : {13, 14, 283, 284})
        EXPECT_EQ(pixelAt(image, x, row), rgbText(kWhite)) << "row " << row;
    for (int column : {43, 44, 343, 344})
        EXPECT_EQ(pixelAt(image, column, y), rgbText(kWhite)) << "column " << column;
    EXPECT_EQ(pixelAt(image, x, 12), rgbText(kBlank));
    EXPECT_EQ(pixelAt(image, x, 15), rgbText(kPlot));
    EXPECT_EQ(pixelAt(image, x, 282), rgbText(kPlot));
    EXPECT_EQ(pixelAt(image, 45, y), rgbText(kPlot));
    EXPECT_EQ(pixelAt(image, 342, y), rgbText(kPlot));
}

struct SideCase {
    bool absoluteUnits;
    const char* leftTitle;
    const char* rightTitle;
    const char* leftTop;  // first number of the left scale
    const char* rightTop; // first number of the right scale
};

class GraphSides : public GraphFixture, public ::testing::WithParamInterface<SideCase> {};

// Titles: the left one at x = 12 + 2 = 14, reading upward; the right one at
// 376 - 12 = 364. The first numbers stand 4 px outside the plot (their right
// edge at 40, their left at 348), moved down by half their height to the
// plot's top, row 14.
TEST_P(GraphSides, TitlesAndScalesFollowTheUnitFlag) {
    const SideCase& c = GetParam();
    draw(0, c.absoluteUnits);
    const DrawnText* left = findText(texts, QString::fromLatin1(c.leftTitle));
    const DrawnText* right = findText(texts, QString::fromLatin1(c.rightTitle));
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(left->escapement, 900);
    EXPECT_EQ(left->x, 14);
    EXPECT_EQ(right->x, 364);
    const DrawnText* leftTop = findText(texts, QString::fromLatin1(c.leftTop));
    const DrawnText* rightTop = findText(texts, QString::fromLatin1(c.rightTop));
    ASSERT_NE(leftTop, nullptr);
    ASSERT_NE(rightTop, nullptr);
    EXPECT_EQ(leftTop->x + leftTop->extent.cx, 40);
    EXPECT_EQ(leftTop->y, 14);
    EXPECT_EQ(rightTop->x, 348);
    EXPECT_EQ(rightTop->y, 14);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, GraphSides,
    ::testing::Values(SideCase{false, "Loudness (LUFS)", "Loudness (LU)", "-14", "9"},
                      SideCase{true, "Loudness (LU)", "Loudness (LUFS)", "9", "-14"}));

// Time numbers at row 284 + 4 = 288, centred on their ticks at
// 44 + 50 i; the first moved right and the last left by half their width.
// The title "Time (s)" at 314 - 12 - 3 = 299, its cell clear of the numbers (288 + 11).
TEST_F(GraphFixture, TimeScaleRunsFromMinus60ToNowBelowThePlot) {
    draw();
    const DrawnText* title = findText(texts, QStringLiteral("Time (s)"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->y, 299);
    struct Tick {
        const char* text;
        int x;      // the tick
        int adjust; // in half widths
    };
    for (const Tick& t :
         {Tick{"-60", 44, 1}, Tick{"-50", 94, 0}, Tick{"-40", 144, 0}, Tick{"-30", 194, 0},
          Tick{"-20", 244, 0}, Tick{"-10", 294, 0}, Tick{"0", 344, -1}}) {
        const DrawnText* number = nullptr;
        for (const DrawnText& d : texts)
            if (d.text == QString::fromLatin1(t.text) && d.y == 288)
                number = &d;
        ASSERT_NE(number, nullptr) << t.text;
        const int half = number->extent.cx / 2;
        EXPECT_EQ(number->x, t.x - half + t.adjust * half) << t.text;
    }
}

// Graph rectangles from tiny to inverted: the graph draws nothing outside
// its rectangle, and nothing at all when its plot would be smaller than
// 10 px (it would otherwise be drawn inverted over the meter).
TEST_F(GraphFixture, TinyAndInvertedRectanglesDrawNothingOutsideThemselves) {
    const QRgb outside = qRgb(7, 77, 177);
    fillHistory(300, 230);
    for (const PixelRect& r :
         {PixelRect{10, 10, 12, 12}, PixelRect{50, 50, 20, 20}, PixelRect{10, 10, 90, 50},
          PixelRect{100, 10, 160, 300}, PixelRect{10, 10, 430, 310}}) {
        image.fill(outside);
        g = r;
        draw(1);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (!(x >= g.left && x < g.right && y >= g.top && y < g.bottom))
                    ASSERT_EQ(image.pixel(x, y), outside)
                        << x << "," << y << " graph " << g.left << "," << g.top << "," << g.right
                        << "," << g.bottom;
    }
}

// Targets no measuring system sends: the scale shows numbers, never "nan"
// or "inf" (the tile's clip keeps wide numbers inside the tile).
TEST_F(GraphFixture, HostileTargetsGiveFiniteScaleNumbers) {
    fillHistory(300, 230);
    for (float target : {std::nanf(""), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 3.0e38f}) {
        slot.target = target;
        draw(1);
        ASSERT_FALSE(texts.empty());
        for (const DrawnText& t : texts) {
            const std::string text = t.text.toLower().toStdString();
            EXPECT_EQ(text.find("nan"), std::string::npos) << text;
            EXPECT_EQ(text.find("inf"), std::string::npos) << text;
        }
    }
}

TEST_F(GraphFixture, APlotNarrowerThanTenPixelsIsNotDrawn) {
    // 60 px leave no plot between the titles and their 20 px margins.
    const QRgb before = qRgb(7, 77, 177);
    image.fill(before);
    g = {100, 10, 160, 300};
    texts.clear();
    {
        DrawContext dc(image);
        dc.recordTexts(&texts);
        graph->Draw(dc, 1, false, slot, g);
    }
    EXPECT_TRUE(texts.empty());
    for (int y = g.top; y < g.bottom; ++y)
        for (int x = g.left; x < g.right; ++x)
            ASSERT_EQ(image.pixel(x, y), before) << x << "," << y;
}

// On a narrow plot the time numbers, 1/6 of the plot apart, would run into
// each other; those that would touch their left neighbour are left out.
// The plot's bottom is 310 - 30 = 280, the numbers at row 284.
TEST_F(GraphFixture, TimeNumbersNeverOverlapOnNarrowGraphs) {
    for (int width : {90, 120, 160, 420}) {
        g = {10, 10, 10 + width, 310};
        draw();
        std::vector<const DrawnText*> numbers;
        for (const DrawnText& t : texts)
            if (t.y == 284 && t.escapement == 0)
                numbers.push_back(&t);
        ASSERT_FALSE(numbers.empty()) << width;
        EXPECT_EQ(numbers.front()->text, QStringLiteral("-60")) << width;
        for (std::size_t i = 1; i < numbers.size(); ++i)
            EXPECT_LT(numbers[i - 1]->x + numbers[i - 1]->extent.cx, numbers[i]->x)
                << width << ": " << numbers[i - 1]->text.toStdString() << " and "
                << numbers[i]->text.toStdString();
        if (width == 420)
            EXPECT_EQ(numbers.size(), 7u);
    }
}

} // namespace
