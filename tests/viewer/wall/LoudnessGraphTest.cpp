// The loudness graph rendered offscreen: band and gradients ORed onto the navy
// plot at computed rows, clamped samples, short and long histories, the
// strict target and integrated lines, and the unit flag's swap of sides.
#include "tests/viewer/wall/PixelTestSupport.h"

#include "viewer/wall/LoudnessGraph.h"
#include "viewer/wall/ScaleMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kPlot = qRgb(0, 0, 40);
const QRgb kGrid = qRgb(85, 40, 85);
const QRgb kGreen = qRgb(0, 255, 0);
const QRgb kYellow = qRgb(255, 255, 0);
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kDash = qRgb(195, 195, 195);

QRgb bandColour(QRgb c1, QRgb c2, int k) {
    auto mix = [k](int a, int b) { return (a * (64 - k) + b * k) / 64; };
    return qRgb(mix(qRed(c1), qRed(c2)), mix(qGreen(c1), qGreen(c2)), mix(qBlue(c1), qBlue(c2)));
}

// The colour of row y (from Q's top edge at 0) of a gradient over [top, bottom).
QRgb gradientRow(QRgb c1, QRgb c2, int top, int bottom, int y) {
    const int h = bottom - top;
    for (int k = 0; k < 64; ++k)
        if (y >= bottom - h * (k + 1) / 64 && y < bottom - h * k / 64)
            return bandColour(c1, c2, k);
    return 0;
}

TEST(GradientFill, RunsFromTheFirstColourAtTheBottomToNearlyTheSecondAtTheTop) {
    for (int height : {64, 10, 200}) {
        QImage image = blankImage(8, 220);
        {
            DrawContext dc(image);
            gradientFill(dc, kRed, kYellow, {2, 5, 6, 5 + height});
        }
        if (height >= 64) { // lower bands are empty in shorter rectangles
            EXPECT_EQ(pixelAt(image, 3, 5 + height - 1), rgbText(kRed)) << height;
        }
        EXPECT_EQ(pixelAt(image, 3, 5), rgbText(bandColour(kRed, kYellow, 63))) << height;
        EXPECT_EQ(pixelAt(image, 3, 4), rgbText(qRgb(1, 2, 3))) << height;
        EXPECT_EQ(pixelAt(image, 3, 5 + height), rgbText(qRgb(1, 2, 3))) << height;
        EXPECT_EQ(pixelAt(image, 6, 5 + height / 2), rgbText(qRgb(1, 2, 3))) << height;
        for (int y = 0; y < height; ++y)
            ASSERT_EQ(pixelAt(image, 4, 5 + y), rgbText(gradientRow(kRed, kYellow, 0, height, y)))
                << height << " row " << y;
    }
    QImage plain = blankImage(4, 4);
    {
        DrawContext dc(plain);
        gradientFill(dc, kGreen, kGreen, {0, 0, 4, 3});
    }
    EXPECT_EQ(pixelAt(plain, 1, 0), rgbText(kGreen));
    EXPECT_EQ(pixelAt(plain, 1, 2), rgbText(kGreen));
}

struct GraphFixture : ::testing::Test {
    PixelRect g{10, 10, 10 + 420, 10 + 300};
    QImage image = blankImage(460, 340);
    std::unique_ptr<LoudnessGraph> graph = std::make_unique<LoudnessGraph>();
    ServiceSlot slot;
    std::vector<DrawnText> texts;
    PixelRect p;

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
        p = graph->plotRect();
    }
    int h() const { return p.height(); }
    double pixelsPerLU() const { return static_cast<double>(h()) / 27.0; }
    int rowOf(double lufs) const { return scale::rowBelow(lufs, -14.0, pixelsPerLU()); }

    // Navy, or the grid colour on a grid line.
    QRgb background(int x, int y) const {
        for (int i = 1; i < 6; ++i)
            if (x == scale::tickPosition(p.left, p.width(), 6, i) && y >= p.top + 1 &&
                y < p.bottom - 4)
                return kGrid;
        for (int i = 1; i < 9; ++i)
            if (y == scale::tickPosition(p.top, h(), 9, i) && x >= p.left + 5 && x < p.right - 1)
                return kGrid;
        return kPlot;
    }
    // The history image's colour at plot row y when nothing masks it.
    QRgb coloured(int y) const {
        const int high = rowOf(-22.0);
        const int low = rowOf(-24.0);
        if (y < high)
            return gradientRow(kYellow, kRed, 0, high, y);
        if (y < low)
            return kGreen;
        return gradientRow(kRed, kYellow, low, h(), y);
    }
    // Columns in the middle of each time division, clear of grid and ticks.
    std::vector<int> columns() const {
        std::vector<int> xs;
        for (int k = 0; k < 6; ++k)
            xs.push_back(scale::tickPosition(p.left, p.width(), 12, 2 * k + 1));
        return xs;
    }
    bool onTargetLine(int y) const {
        const int t = p.top + rowOf(-23.0);
        return y == t || y == t - 1;
    }
    // Checks every plot row below `firstColouredRow` shows the ORed colours and
    // every row above it the bare background.
    void expectColumn(int x, int firstColouredRow) {
        for (int y = p.top + 1; y < p.bottom - 1; ++y) {
            if (onTargetLine(y))
                continue;
            const int row = y - p.top;
            const QRgb expected =
                row >= firstColouredRow ? background(x, y) | coloured(row) : background(x, y);
            ASSERT_EQ(pixelAt(image, x, y), rgbText(expected)) << "x=" << x << " row " << row;
        }
    }
};

TEST_F(GraphFixture, PlotLiesInsideTheGraphWithRoomForTitlesAndScales) {
    draw();
    EXPECT_GT(p.left, g.left + 20);
    EXPECT_LT(p.right, g.right - 20);
    EXPECT_EQ(p.top, g.top + 4);
    EXPECT_LT(p.bottom, g.bottom - 18);
    EXPECT_GT(p.height(), 200);
}

TEST_F(GraphFixture, SamplesAtTheTopShowBandAndGradientsOredWithTheBackground) {
    fillHistory(300, 0); // 0 LUFS: clamped to the top of the scale
    draw();
    for (int x : columns())
        expectColumn(x, 1);
}

TEST_F(GraphFixture, CurveMasksEverythingAboveItInclusive) {
    fillHistory(300, 300); // -30.0 LUFS
    draw();
    for (int x : columns())
        expectColumn(x, rowOf(-30.0) + 1);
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
    for (int x : columns())
        expectColumn(x, h() + 1);
    // Frame rows and the target line are still drawn.
    const int x = columns()[2];
    EXPECT_EQ(pixelAt(image, x, p.top), rgbText(kWhite));
    EXPECT_EQ(pixelAt(image, x, p.bottom), rgbText(kWhite));
    EXPECT_EQ(pixelAt(image, x, p.top + rowOf(-23.0)), rgbText(kWhite));
}

INSTANTIATE_TEST_SUITE_P(Histories, GraphBare,
                         ::testing::Values(BareCase{"Empty", 0, 0}, BareCase{"OneSample", 1, 0},
                                           BareCase{"AllAt1000ClampedToTheBottom", 300, 1000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GraphFixture, NewestSampleIsAtTheRightEdge) {
    fillHistory(300, 0, 1000, 150); // the newest half at the top, the older at the bottom
    draw();
    const int w = p.width() + 1;
    const int d = p.left - 2;
    const int rightQuarter = d + w - w / 4;
    const int leftQuarter = d + w / 4;
    EXPECT_EQ(pixelAt(image, rightQuarter, p.top + h() / 2),
              rgbText(background(rightQuarter, p.top + h() / 2) | coloured(h() / 2)));
    EXPECT_EQ(pixelAt(image, leftQuarter, p.top + h() / 2),
              rgbText(background(leftQuarter, p.top + h() / 2)));
}

TEST_F(GraphFixture, MoreThan300SamplesDrawTheNewest300) {
    fillHistory(300, 250);
    draw();
    const QImage expected = image.copy();
    image.fill(qRgb(1, 2, 3));
    graph = std::make_unique<LoudnessGraph>();
    fillHistory(400, 250);
    draw();
    EXPECT_TRUE(image == expected);
}

struct LineCase {
    float integrated;
    bool drawn;
};

class GraphIntegratedLine : public GraphFixture, public ::testing::WithParamInterface<LineCase> {};

TEST_P(GraphIntegratedLine, IsDashedAndStrictlyInsideTheScale) {
    slot.integrated = GetParam().integrated;
    draw();
    int dashed = 0;
    for (int y = p.top; y <= p.bottom; ++y)
        if (image.pixel(p.left + 1, y) == kDash) // inside the first dash
            ++dashed;
    EXPECT_EQ(dashed, GetParam().drawn ? 1 : 0);
    if (!GetParam().drawn)
        return;
    const int y = p.top + rowOf(GetParam().integrated);
    for (int k = 0; k < p.width(); ++k)
        ASSERT_EQ(image.pixel(p.left + k, y) == kDash, k % 24 < 18) << "k=" << k;
}

INSTANTIATE_TEST_SUITE_P(Values, GraphIntegratedLine,
                         ::testing::Values(LineCase{-14.0f, false}, LineCase{-41.0f, false},
                                           LineCase{-14.1f, true}, LineCase{-40.9f, true},
                                           LineCase{-30.0f, true}, LineCase{100.0f, false}));

TEST_F(GraphFixture, TargetLineIsTwoPixelsNarrowAndOnePixelWide) {
    draw(0);
    const int x = columns()[1];
    const int y0 = p.top + rowOf(-23.0);
    EXPECT_EQ(pixelAt(image, x, y0), rgbText(kWhite));
    EXPECT_EQ(pixelAt(image, x, y0 - 1), rgbText(kWhite));
    EXPECT_EQ(pixelAt(image, x, y0 + 1), rgbText(background(x, y0 + 1)));

    image.fill(qRgb(1, 2, 3));
    draw(1); // wide range: -5 .. -59
    const int y1 = p.top + scale::rowBelow(-23.0, -5.0, h() / 54.0);
    EXPECT_EQ(pixelAt(image, x, y1), rgbText(kWhite));
    EXPECT_EQ(pixelAt(image, x, y1 - 1), rgbText(background(x, y1 - 1)));
}

TEST_F(GraphFixture, FrameIsTwoPixelsOnEachSide) {
    draw();
    const int x = columns()[3];
    const int y = p.top + h() / 3 + 1;
    EXPECT_EQ(pixelAt(image, x, p.top - 1), rgbText(kWhite));
    EXPECT_EQ(pixelAt(image, x, p.top - 2), rgbText(qRgb(1, 2, 3)));
    EXPECT_EQ(pixelAt(image, x, p.bottom - 1), rgbText(kWhite));
    EXPECT_EQ(pixelAt(image, p.left - 1, y), rgbText(kWhite));
    EXPECT_EQ(pixelAt(image, p.left, y), rgbText(kWhite));
    EXPECT_EQ(pixelAt(image, p.right - 1, y), rgbText(kWhite));
    EXPECT_EQ(pixelAt(image, p.right, y), rgbText(kWhite));
}

struct SideCase {
    bool absoluteUnits;
    const char* leftTitle;
    const char* rightTitle;
    const char* leftTop;  // first number of the left scale
    const char* rightTop; // first number of the right scale
};

class GraphSides : public GraphFixture, public ::testing::WithParamInterface<SideCase> {};

TEST_P(GraphSides, TitlesAndScalesFollowTheUnitFlag) {
    const SideCase& c = GetParam();
    draw(0, c.absoluteUnits);
    const DrawnText* left = findText(texts, QString::fromLatin1(c.leftTitle));
    const DrawnText* right = findText(texts, QString::fromLatin1(c.rightTitle));
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(left->escapement, 900);
    EXPECT_LT(left->x + left->extent.cy, p.left);
    EXPECT_GT(right->x, p.right);
    const DrawnText* leftTop = findText(texts, QString::fromLatin1(c.leftTop));
    const DrawnText* rightTop = findText(texts, QString::fromLatin1(c.rightTop));
    ASSERT_NE(leftTop, nullptr);
    ASSERT_NE(rightTop, nullptr);
    EXPECT_EQ(leftTop->x, p.left - leftTop->extent.cx - 4);
    EXPECT_EQ(leftTop->y, p.top); // moved down by half its height
    EXPECT_EQ(rightTop->x, p.right + 4);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, GraphSides,
    ::testing::Values(SideCase{false, "Loudness (LUFS)", "Loudness (LU)", "-14", "9"},
                      SideCase{true, "Loudness (LU)", "Loudness (LUFS)", "9", "-14"}));

TEST_F(GraphFixture, TimeScaleRunsFromMinus60ToNowBelowThePlot) {
    draw();
    const DrawnText* title = findText(texts, QStringLiteral("Time (s)"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->y, g.bottom - title->extent.cy - 4);
    const DrawnText* first = findText(texts, QStringLiteral("-60"));
    const DrawnText* last = nullptr;
    for (const DrawnText& t : texts)
        if (t.text == QStringLiteral("0") && t.y == p.bottom + 4)
            last = &t;
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(first->x, p.left);
    EXPECT_EQ(first->y, p.bottom + 4);
    const int lastTick = scale::tickPosition(p.left, p.width(), 6, 6);
    EXPECT_EQ(last->x, lastTick - last->extent.cx / 2 - last->extent.cx / 2);
    EXPECT_NEAR(lastTick, p.right, 1);
    for (const char* n : {"-50", "-40", "-30", "-20", "-10"})
        EXPECT_NE(findText(texts, QString::fromLatin1(n)), nullptr) << n;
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
TEST_F(GraphFixture, TimeNumbersNeverOverlapOnNarrowGraphs) {
    for (int width : {90, 120, 160, 420}) {
        g = {10, 10, 10 + width, 310};
        draw();
        std::vector<const DrawnText*> numbers;
        for (const DrawnText& t : texts)
            if (t.y == p.bottom + 4 && t.escapement == 0)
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
