// The drawing layer's platform rules: half-open fills, lines without their end
// point, 1 and 2 px pens, dashes, selection that hands back the previous
// object, text placement and rotation, and the copy and OR blits.
#include "tests/support/SkipRule.h"
#include "tests/viewer/wall/PixelTestSupport.h"

#include "viewer/platform/DrawContext.h"
#include "viewer/platform/Fonts.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <utility>

namespace {

// inked counts every pixel that differs from kBack as drawn; kInk differs from it in every
// channel, so a pixel painted with kInk can never be mistaken for background.
const QRgb kBack = qRgb(1, 2, 3);
const QRgb kInk = qRgb(200, 100, 50);

using Pixel = std::pair<int, int>;

// Every pixel of the image that is not the background.
std::set<Pixel> inked(const QImage& image) {
    // A std::set of (x, y) pairs keeps the pixels sorted and unique, so comparing two sets checks
    // exactly which pixels were touched, whatever order they were drawn in.
    std::set<Pixel> pixels;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != kBack)
                pixels.insert({x, y});
    return pixels;
}

// Half-open like the fills under test: block(2, 3, 7, 5) holds columns 2 to 6 of rows 3 and 4, ten
// pixels, and a block whose right is not past its left, or bottom past its top, is empty.
std::set<Pixel> block(int left, int top, int right, int bottom) {
    std::set<Pixel> pixels;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            pixels.insert({x, y});
    return pixels;
}

TEST(DrawContextFill, CoversLeftTopButNotRightBottom) {
    QImage image = blankImage(20, 20);
    {
        // The context lives only inside the braces, so the image is read after it is destroyed and
        // anything it finishes on destruction is already in the pixels.
        DrawContext dc(image);
        // Rectangles read as left, top, right, bottom: this one fills columns 2 to 6 and rows 3 to
        // 4, while column 7 and row 5 stay background.
        dc.fillRect({2, 3, 7, 5}, kInk);
    }
    EXPECT_EQ(inked(image), block(2, 3, 7, 5));
}

TEST(DrawContextFill, EmptyInvertedAndOutsideRectanglesDrawNothingOrAreClipped) {
    QImage image = blankImage(10, 10);
    {
        DrawContext dc(image);
        // Zero width, left equal to right: no pixel.
        dc.fillRect({5, 5, 5, 9}, kInk);
        // Right below left: the rectangle is not swapped round, so it draws nothing.
        dc.fillRect({8, 2, 3, 6}, kInk);
        // Wholly off the image: nothing is drawn.
        dc.fillRect({-50, -50, -40, -40}, kInk);
        // Only its corner, columns and rows 8 to 9, lies on the 10 x 10 image, and that corner is
        // the whole expected set.
        dc.fillRect({8, 8, 100, 100}, kInk);
    }
    EXPECT_EQ(inked(image), block(8, 8, 10, 10));
}

struct LineCase {
    const char* name;
    Pen pen;
    int x0, y0, x1, y1;
    // The exact pixel set the line must ink, no more and no fewer.
    std::set<Pixel> expected;
};

class DrawContextLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(DrawContextLine, CoversExactlyTheExpectedPixels) {
    const LineCase& c = GetParam();
    QImage image = blankImage(40, 40);
    {
        DrawContext dc(image);
        // The pen is selected by pointer; c.pen lives in the test parameter, so it outlives the
        // context.
        dc.selectPen(&c.pen);
        dc.moveTo(c.x0, c.y0);
        dc.lineTo(c.x1, c.y1);
    }
    EXPECT_EQ(inked(image), c.expected);
}

// One-pixel and two-pixel solid pens shared by the line cases.
const Pen kThin{kInk, 1, PenStyle::Solid};
const Pen kWide{kInk, 2, PenStyle::Solid};

// The cases fix which end each direction keeps: a line drops its end point, so leftward from 8 to
// 2 inks columns 3 to 8 while rightward from 2 to 8 inks 2 to 7. The 2 px pen adds its second row
// above a horizontal line and its second column left of a vertical one, and a zero-length line
// inks nothing.
INSTANTIATE_TEST_SUITE_P(
    Rules, DrawContextLine,
    ::testing::Values(
        LineCase{"RightwardExcludesEnd", kThin, 2, 5, 8, 5, block(2, 5, 8, 6)},
        LineCase{"LeftwardIncludesStartExcludesEnd", kThin, 8, 5, 2, 5, block(3, 5, 9, 6)},
        LineCase{"DownwardExcludesEnd", kThin, 4, 1, 4, 6, block(4, 1, 5, 6)},
        LineCase{"UpwardIncludesStartExcludesEnd", kThin, 4, 6, 4, 1, block(4, 2, 5, 7)},
        LineCase{"ZeroLengthDrawsNothing", kThin, 4, 4, 4, 4, {}},
        LineCase{"WideHorizontalAddsRowAbove", kWide, 2, 5, 8, 5, block(2, 4, 8, 6)},
        LineCase{"WideVerticalAddsColumnLeft", kWide, 4, 1, 4, 6, block(3, 1, 5, 6)},
        LineCase{"DiagonalExcludesEnd", kThin, 0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The dash pattern repeats every 24 px, 18 inked then 6 blank, counted from the line's start: on
// this 50 px line columns 0 to 17, 24 to 41 and 48 to 49 are inked.
TEST(DrawContextLine, DashedPenDraws18PixelsThenLeaves6FromTheStart) {
    QImage image = blankImage(60, 3);
    const Pen dashed{kInk, 1, PenStyle::Dash};
    {
        DrawContext dc(image);
        dc.selectPen(&dashed);
        dc.moveTo(0, 1);
        dc.lineTo(50, 1);
    }
    for (int x = 0; x < 60; ++x) {
        // x < 50 because the end point is never drawn; x % 24 < 18 is the inked part of each
        // period, e.g. x = 20 gives 20, blank, and x = 30 gives 6, inked.
        const bool expected = x < 50 && x % 24 < 18;
        EXPECT_EQ(image.pixel(x, 1) == kInk, expected) << "x=" << x;
    }
}

TEST(DrawContextLine, MoveToLineToChainsFromTheLastEndPoint) {
    QImage image = blankImage(20, 20);
    {
        DrawContext dc(image);
        dc.selectPen(&kThin);
        dc.moveTo(2, 2);
        dc.lineTo(6, 2);
        // lineTo starts from where the previous lineTo ended, (6, 2), with no moveTo between them.
        dc.lineTo(6, 5);
    }
    std::set<Pixel> expected = block(2, 2, 6, 3);
    // The first segment leaves out (6, 2), its end; the second starts there and covers it, so the
    // corner is inked once: columns 2 to 5 of row 2 plus rows 2 to 4 of column 6.
    expected.merge(block(6, 2, 7, 5));
    EXPECT_EQ(inked(image), expected);
}

TEST(DrawContextSelection, ReturnsWhatItReplacesSoCallersRestore) {
    QImage image = blankImage(4, 4);
    DrawContext dc(image);
    const Font a("Tahoma", -9, 400);
    const Font b("Tahoma", -9, 700);
    // A fresh context has no font selected, so the first selection hands back nullptr.
    EXPECT_EQ(dc.selectFont(&a), nullptr);
    // Each select returns the object it replaced, here the font a.
    EXPECT_EQ(dc.selectFont(&b), &a);
    {
        // FontScope selects a for the block and on leaving puts back the font that was selected
        // before, b, as the check after the block shows.
        FontScope scope(dc, a);
        // Selecting the font that is already selected returns that same font.
        EXPECT_EQ(dc.selectFont(&a), &a);
    }
    // nullptr deselects and returns b, which the scope restored.
    EXPECT_EQ(dc.selectFont(nullptr), &b);

    const Pen p1{kInk, 1, PenStyle::Solid};
    EXPECT_EQ(dc.selectPen(&p1), nullptr);
    {
        // PenScope works the same way: kWide inside the block, p1 again after it.
        PenScope scope(dc, kWide);
        EXPECT_EQ(dc.selectPen(&kWide), &kWide);
    }
    EXPECT_EQ(dc.selectPen(nullptr), &p1);
    // The text colour starts black, and setTextColor, like the selects, returns the value it
    // replaces.
    EXPECT_EQ(dc.setTextColor(kInk), qRgb(0, 0, 0));
    EXPECT_EQ(dc.setTextColor(kBack), kInk);
}

TEST(DrawContextText, IsPlacedByItsTopLeftWithinItsMeasuredCell) {
    QImage image = blankImage(120, 40);
    const Font font("Tahoma", -12, 700);
    TextExtent extent;
    {
        DrawContext dc(image);
        dc.selectFont(&font);
        dc.setTextColor(kInk);
        // Measured with the same font that draws it, before the drawing.
        extent = dc.textExtent(QStringLiteral("Mgy"));
        dc.textOut(10, 8, QStringLiteral("Mgy"));
    }
    ASSERT_GT(extent.cx, 0);
    // The extent's height is the font's whole cell, not the ink height of these letters.
    EXPECT_EQ(extent.cy, font.cellHeight());
    const std::set<Pixel> pixels = inked(image);
    ASSERT_FALSE(pixels.empty());
    for (const auto& [x, y] : pixels) {
        EXPECT_GE(x, 10);
        // One column beyond the measured advance is allowed, for ink that overhangs the advance by
        // a pixel.
        EXPECT_LT(x, 10 + extent.cx + 1);
        EXPECT_GE(y, 8);
        EXPECT_LT(y, 8 + extent.cy);
    }
}

TEST(DrawContextText, EscapementOf900ReadsUpwardFromItsPoint) {
    QImage image = blankImage(60, 140);
    // The fourth argument, 900, is the escapement; the positive height 12 is a cell height, as the
    // font tests below check.
    const Font rotated("Arial", 12, 500, 900);
    TextExtent extent;
    {
        DrawContext dc(image);
        dc.selectFont(&rotated);
        dc.setTextColor(kInk);
        extent = dc.textExtent(QStringLiteral("Loudness (LU)"));
        dc.textOut(20, 120, QStringLiteral("Loudness (LU)"));
    }
    // The cell's top faces left: it spans x .. x + cy and runs up from y.
    const std::set<Pixel> pixels = inked(image);
    ASSERT_FALSE(pixels.empty());
    for (const auto& [x, y] : pixels) {
        EXPECT_GE(x, 20);
        // Rotated, the cell height cy runs across: ink lies in columns 20 up to 20 + cy.
        EXPECT_LT(x, 20 + extent.cy);
        // The length cx runs upward: rows from 120 up to 120 - cx, with one row of slack.
        EXPECT_GT(y, 120 - extent.cx - 1);
        EXPECT_LE(y, 120);
    }
}

TEST(DrawContextText, IsRecordedAsStringWithPositionColourAndAngle) {
    QImage image = blankImage(100, 40);
    const Font font("Tahoma", -9, 400, 900);
    std::vector<DrawnText> texts;
    DrawContext dc(image);
    // From here on each textOut appends one DrawnText to texts.
    dc.recordTexts(&texts);
    dc.selectFont(&font);
    dc.setTextColor(kInk);
    dc.textOut(5, 30, QStringLiteral("-14"));
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, QStringLiteral("-14"));
    EXPECT_EQ(texts[0].x, 5);
    EXPECT_EQ(texts[0].y, 30);
    EXPECT_EQ(texts[0].color, kInk);
    // The escapement comes from the selected font; textOut is not given it.
    EXPECT_EQ(texts[0].escapement, 900);
    // The recorded extent is the same measure textExtent gives for the string.
    EXPECT_EQ(texts[0].extent.cx, dc.textExtent(QStringLiteral("-14")).cx);
}

TEST(DrawContextBlit, CopyReplacesAndOrCombinesBitwise) {
    Bitmap source;
    // ensureSize reports true when it sizes the bitmap to 3 x 2; asked again for the same size it
    // reports false.
    ASSERT_TRUE(source.ensureSize(3, 2));
    EXPECT_FALSE(source.ensureSize(3, 2)); // kept while the size stays
    source.image().fill(qRgb(0x0f, 0xf0, 0x11));
    QImage image = blankImage(10, 10, qRgb(0x30, 0x03, 0x22));
    {
        DrawContext dc(image);
        // Copy replaces the 3 x 2 block at columns 1 to 3, rows 1 to 2, with the source colour.
        dc.blit(1, 1, source, BlitMode::Copy);
        // Or combines each channel bitwise: 0x0f | 0x30 = 0x3f, 0xf0 | 0x03 = 0xf3, 0x11 | 0x22 =
        // 0x33.
        dc.blit(5, 5, source, BlitMode::Or);
        dc.blit(9, 9, source, BlitMode::Or); // clipped at the image edge
    }
    EXPECT_EQ(pixelAt(image, 1, 1), rgbText(qRgb(0x0f, 0xf0, 0x11)));
    EXPECT_EQ(pixelAt(image, 3, 2), rgbText(qRgb(0x0f, 0xf0, 0x11)));
    // Column 4 is just right of the copied block and keeps the ground colour.
    EXPECT_EQ(pixelAt(image, 4, 1), rgbText(qRgb(0x30, 0x03, 0x22)));
    EXPECT_EQ(pixelAt(image, 7, 6), rgbText(qRgb(0x3f, 0xf3, 0x33)));
    // Row 7 is just below the ORed block at rows 5 to 6.
    EXPECT_EQ(pixelAt(image, 5, 7), rgbText(qRgb(0x30, 0x03, 0x22)));
    // Only (9, 9) of the last blit lies on the image, and it carries the ORed colour.
    EXPECT_EQ(pixelAt(image, 9, 9), rgbText(qRgb(0x3f, 0xf3, 0x33)));
}

TEST(DrawContextHangingQuad, FillsFromRowZeroDownToTheEdgeInclusive) {
    QImage image = blankImage(12, 12);
    {
        DrawContext dc(image);
        // The arguments read as two column, depth points, (8, 2) and (2, 8); each column between
        // them is filled from row 0 down to the edge joining them, the edge row included.
        dc.fillHangingQuad(8, 2, 2, 8, kInk);
        dc.fillHangingQuad(10, 5, 10, 3, kInk); // zero width: the deeper end
    }
    for (int x = 0; x < 12; ++x) {
        int depth = -1;
        for (int y = 0; y < 12; ++y)
            if (image.pixel(x, y) == kInk)
                depth = y;
        int expected = -1;
        // Columns 2 to 8 lie under the slope: column 5 has depth 8 - 3 = 5; columns 0, 1, 9 and 11
        // keep depth -1, nothing drawn.
        if (x >= 2 && x <= 8)
            expected = 8 - (x - 2); // 45 degrees: the far side of the column
        if (x == 2)
            expected = 8;
        if (x == 10)
            expected = 5;
        EXPECT_EQ(depth, expected) << "x=" << x;
        // Every row from 0 to the depth must be inked, so the fill has no gaps above the edge.
        for (int y = 0; y <= depth; ++y)
            ASSERT_EQ(image.pixel(x, y), kInk) << "hole at " << x << "," << y;
    }
}

// Below each column's depth a pixel takes its row's colour ORed in; at and
// above it the pixel stays. Depth -1: the whole column; the height: none.
TEST(DrawContextOrBelow, OrsEachRowsColourUnderTheDepthOnly) {
    const QRgb ground = qRgb(0x10, 0x20, 0x40);
    QImage image = blankImage(6, 4, ground);
    {
        DrawContext dc(image);
        const std::vector<int> depths{-1, 0, 1, 3, 2};
        const std::vector<QRgb> rows{qRgb(1, 0, 0), qRgb(2, 0, 0), qRgb(0, 4, 0), qRgb(0, 0, 8)};
        // Column 1 has depth -1, so all four rows get their colour ORed in: row 3 gives 64 | 8 =
        // 72 in blue. Column 5, depth 2, changes row 3 only; column 4, depth 3, changes nothing in
        // a 4-row image; column 0 lies left of the start and is untouched.
        dc.orBelowDepths(1, 0, depths, rows); // columns 1 to 5
    }
    const char* expected[4][6] = {
        {"16,32,64", "17,32,64", "16,32,64", "16,32,64", "16,32,64", "16,32,64"},
        {"16,32,64", "18,32,64", "18,32,64", "16,32,64", "16,32,64", "16,32,64"},
        {"16,32,64", "16,36,64", "16,36,64", "16,36,64", "16,32,64", "16,32,64"},
        {"16,32,64", "16,32,72", "16,32,72", "16,32,72", "16,32,64", "16,32,72"},
    };
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(pixelAt(image, x, y), expected[y][x]) << x << "," << y;
}

// Names from the network in scripts the tile's Latin face has no glyphs for
// are drawn by fallback faces. Their strokes must look as heavy as the
// face's own at that size (a bold request once emboldened a CJK face with
// no bold of its own beside thin Latin), and their ink must stay inside the
// text's cell (a taller CJK face hung below the title bar).
struct ForeignTextCase {
    const char* name;
    const char* text;
    const char* family; // a face that draws it, which must be installed
};

class DrawContextForeignText
    : public ::testing::TestWithParam<std::tuple<ForeignTextCase, int>> {};

// The mean stroke width: for each ink pixel the shorter of its horizontal
// and vertical runs of ink (a stem is crossed across, a bar from above).
double meanStroke(const QImage& image) {
    // Bounds checked, so a run stops at the image edge instead of reading outside it.
    auto ink = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < image.width() && y < image.height() &&
               image.pixel(x, y) != kBack;
    };
    // Length of the unbroken ink run through (x, y) along (dx, dy), counting the pixel itself and
    // stepping out both ways.
    auto run = [&](int x, int y, int dx, int dy) {
        int n = 1;
        for (int i = 1; ink(x - i * dx, y - i * dy); ++i)
            ++n;
        for (int i = 1; ink(x + i * dx, y + i * dy); ++i)
            ++n;
        return n;
    };
    long total = 0;
    int pixels = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (ink(x, y)) {
                // For a pixel in a 2 px wide, 10 px tall stem the horizontal run is 2 and the
                // vertical 10, so it adds 2.
                total += std::min(run(x, y, 1, 0), run(x, y, 0, 1));
                ++pixels;
            }
    // An image without ink gives 0 rather than dividing by zero.
    return pixels == 0 ? 0.0 : static_cast<double>(total) / pixels;
}

QImage drawn(const Font& font, const QString& text, int top) {
    QImage image = blankImage(400, 120);
    DrawContext dc(image);
    dc.selectFont(&font);
    dc.setTextColor(kInk);
    dc.textOut(4, top, text);
    dc.selectFont(nullptr);
    return image;
}

TEST_P(DrawContextForeignText, KeepsTheLatinWeightAndStaysInsideItsCell) {
    const auto& [c, pixelSize] = GetParam();
    // Without a face that draws the script, or Tahoma itself, the strokes compared below would
    // come from other faces.
    if (!QFontDatabase::hasFamily(QString::fromLatin1(c.family)))
        QUELVOX_SKIP_OUTSIDE_CI(std::string(c.family) + " is not installed");
    if (fonts::resolveFamily("Tahoma") != QStringLiteral("Tahoma"))
        QUELVOX_SKIP_OUTSIDE_CI("fonts-wine is not installed");
    // A negative height asks for an em of that many pixels, as the Fonts tests below check for
    // -12.
    const Font title("Tahoma", -pixelSize, 700);
    const int top = 30;
    const QImage foreign = drawn(title, QString::fromUtf8(c.text), top);
    // A Latin string of mostly straight stems gives the face's own stroke width at this size and
    // weight.
    const QImage latin = drawn(title, QStringLiteral("Illinois hull mill"), top);

    // The fallback face's own regular at that size: no lighter is possible.
    QFont plain(QString::fromLatin1(c.family));
    plain.setPixelSize(pixelSize);
    // No antialiasing: meanStroke counts every non-background pixel as ink, so grey edge pixels
    // would lengthen every run.
    plain.setStyleStrategy(QFont::NoAntialias);
    QImage plainImage = blankImage(400, 120);
    {
        QPainter p(&plainImage);
        p.setFont(plain);
        p.setPen(QColor::fromRgb(kInk));
        // drawText places the baseline at y, so adding the pixel size puts the glyphs roughly
        // where textOut's top-left placement would.
        p.drawText(4, top + pixelSize, QString::fromUtf8(c.text));
    }
    const double stroke = meanStroke(foreign);
    const double latinStroke = meanStroke(latin);
    const double lightest = meanStroke(plainImage);
    // The foreign strokes may not exceed the larger of 1.4 times the Latin width and 1.15 times
    // the fallback's own regular: with Latin 2.0 and regular 2.6 the limit is max(2.8, 2.99) =
    // 2.99.
    EXPECT_LE(stroke, std::max(latinStroke * 1.4, lightest * 1.15))
        << "strokes " << stroke << " against " << latinStroke << " in Latin, " << lightest
        << " in the fallback face's regular";
    // A text measured as fitting a width is not cut to it: the title's fit
    // measures and cuts in the same weight as it draws.
    {
        QImage scratch = blankImage(10, 10);
        DrawContext dc(scratch);
        dc.selectFont(&title);
        const QString whole = QString::fromUtf8(c.text);
        // Given exactly its measured width and no tail, fitText must return the text whole.
        EXPECT_EQ(dc.fitText(whole, QString(), dc.textExtent(whole).cx), whole);
        dc.selectFont(nullptr);
    }
    // Both start at top; the checks then require every ink row to lie from top to top + cellHeight
    // - 1.
    int highest = top;
    int lowest = top;
    for (const auto& [x, y] : inked(foreign)) {
        highest = std::min(highest, y);
        lowest = std::max(lowest, y);
    }
    EXPECT_GE(highest, top) << "cell " << top << " to " << top + title.cellHeight();
    EXPECT_LT(lowest, top + title.cellHeight()) << "cell " << top << " to "
                                                 << top + title.cellHeight();
}

// Two scripts at four pixel sizes: eight cases, named like Cjk_15px.
INSTANTIATE_TEST_SUITE_P(
    Scripts, DrawContextForeignText,
    ::testing::Combine(
        ::testing::Values(ForeignTextCase{"Greek", "Ελληνικά Νέα", "DejaVu Sans"},
                          ForeignTextCase{"Cjk", "日本語ニュース漢字", "WenQuanYi Micro Hei"}),
        ::testing::Values(12, 15, 18, 24)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" +
               std::to_string(std::get<1>(info.param)) + "px";
    });

TEST(Fonts, ArialResolvesToLiberationSansWhenInstalled) {
    if (!QFontDatabase::hasFamily(QStringLiteral("Liberation Sans")))
        QUELVOX_SKIP_OUTSIDE_CI("fonts-liberation is not installed");
    // Arial is mapped to Liberation Sans when that family is installed.
    EXPECT_EQ(fonts::resolveFamily("Arial"), QStringLiteral("Liberation Sans"));
}

TEST(Fonts, TahomaIsRegisteredFromTheWineFontsWhenPresent) {
    if (!QFile::exists(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf")))
        QUELVOX_SKIP_OUTSIDE_CI("fonts-wine is not installed");
    EXPECT_EQ(fonts::resolveFamily("Tahoma"), QStringLiteral("Tahoma"));
}

TEST(Fonts, UnknownFaceFallsBackToTheDefaultFamily) {
    // A family that does not exist resolves to some other, non-empty family.
    const QString family = fonts::resolveFamily("No Such Face 1234");
    EXPECT_FALSE(family.isEmpty());
    EXPECT_NE(family, QStringLiteral("No Such Face 1234"));
}

TEST(Fonts, NegativeHeightIsTheEmAndPositiveTheCell) {
    // -12 sets the em to 12 px, and weight 700 maps to QFont::Bold.
    const QFont character = fonts::makeFont("Tahoma", -12, 700);
    EXPECT_EQ(character.pixelSize(), 12);
    EXPECT_EQ(character.weight(), QFont::Bold);
    for (int cell : {12, 20, 33}) {
        const Font font("Arial", cell, 500);
        // A positive height is the whole cell; the font's cell may differ from it by one pixel
        // after rounding.
        EXPECT_NEAR(font.cellHeight(), cell, 1) << "cell " << cell;
    }
}

// Sizes and ascents from Tahoma's tables, worked out by hand: 2048 units per
// em, usWinAscent 2049, usWinDescent 423 (cell 2472 units). Its typographic
// ascent (1566) would give a 12 px em a 9 px ascent and a 12 px cell a 12 px
// em: text 2-3 px too high and the time title 20 % too large.
struct TahomaCase {
    int height;
    int em;     // pixel size
    int ascent; // round(2049 * em / 2048)
    int cell;   // round(2472 * em / 2048)
};

class TahomaMetrics : public ::testing::TestWithParam<TahomaCase> {};

TEST_P(TahomaMetrics, EmAscentAndCellFollowTheWindowsMetrics) {
    if (!QFile::exists(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf")))
        QUELVOX_SKIP_OUTSIDE_CI("fonts-wine is not installed");
    const TahomaCase& c = GetParam();
    const Font font("Tahoma", c.height, 400);
    // For -9: ascent round(2049 x 9 / 2048) = round(9.004) = 9 and cell round(2472 x 9 / 2048) =
    // round(10.86) = 11.
    EXPECT_EQ(font.qfont().pixelSize(), c.em);
    EXPECT_EQ(font.ascent(), c.ascent);
    EXPECT_EQ(font.cellHeight(), c.cell);
}

INSTANTIATE_TEST_SUITE_P(Heights, TahomaMetrics,
                         ::testing::Values(TahomaCase{-9, 9, 9, 11}, TahomaCase{-12, 12, 12, 14},
                                           TahomaCase{-16, 16, 16, 19},
                                           // cell 12: em = 12 * 2048 / 2472 = 9.94 -> 10
                                           TahomaCase{12, 10, 10, 12}));

// The baseline lies `ascent` rows below the point given: a capital H of a
// 12 px Tahoma drawn at y = 20 has its lowest row at 20 + 12 - 1 = 31 and its
// top at 20 + 12 - 9 = 23 (cap height 1500 of 2048 units is 8.8 px, hinted
// to 9 rows).
TEST(DrawContextText, CapitalSitsOnTheWindowsBaseline) {
    if (!QFile::exists(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf")))
        QUELVOX_SKIP_OUTSIDE_CI("fonts-wine is not installed");
    QImage image = blankImage(40, 60);
    const Font font("Tahoma", -12, 400);
    {
        DrawContext dc(image);
        dc.selectFont(&font);
        dc.setTextColor(kInk);
        dc.textOut(10, 20, QStringLiteral("H"));
    }
    int top = 1000;
    int bottom = -1;
    for (const auto& [x, y] : inked(image)) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    EXPECT_EQ(bottom, 31);
    EXPECT_EQ(top, 23);
}

// Each drawing operation, once with the clip narrowed to a small rectangle:
// nothing may change outside it, and each must draw inside it.
struct ClipCase {
    const char* name;
    // Called with a context whose text colour is kInk and whose clip is narrowed.
    std::function<void(DrawContext&)> draw;
};

class DrawContextClip : public ::testing::TestWithParam<ClipCase> {};

TEST_P(DrawContextClip, NothingChangesOutsideTheClip) {
    // Left, top, right, bottom: a 20 x 13 clip well inside the 50 x 50 image.
    const PixelRect clip{10, 12, 30, 25};
    QImage image = blankImage(50, 50);
    {
        DrawContext dc(image);
        dc.setTextColor(kInk);
        // The scope narrows the clip for the draw and puts it back at the closing brace.
        ClipScope scope(dc, clip);
        GetParam().draw(dc);
    }
    const std::set<Pixel> pixels = inked(image);
    // Each operation must ink something inside, so one that draws nothing at all cannot pass.
    EXPECT_FALSE(pixels.empty()) << "nothing drawn inside the clip";
    for (const auto& [x, y] : pixels) {
        EXPECT_GE(x, clip.left) << x << "," << y;
        EXPECT_LT(x, clip.right) << x << "," << y;
        EXPECT_GE(y, clip.top) << x << "," << y;
        EXPECT_LT(y, clip.bottom) << x << "," << y;
    }
}

const Pen kWidePen{kInk, 2, PenStyle::Solid};

INSTANTIATE_TEST_SUITE_P(
    Operations, DrawContextClip,
    ::testing::Values(ClipCase{"Fill",
                               [](DrawContext& dc) {
                                   // The fill covers the whole image; only the clip limits it.
                                   dc.fillRect({0, 0, 50, 50}, kInk);
                               }},
                      ClipCase{"Lines",
                               [](DrawContext& dc) {
                                   dc.selectPen(&kWidePen);
                                   dc.moveTo(0, 0);
                                   // Three segments crossing the clip on every side, drawn with
                                   // the 2 px pen so its extra row and column are clipped too.
                                   dc.lineTo(49, 40);
                                   dc.lineTo(0, 40);
                                   dc.lineTo(20, 0);
                                   dc.selectPen(nullptr);
                               }},
                      ClipCase{"Text",
                               [](DrawContext& dc) {
                                   const Font big("Tahoma", -30, 700);
                                   dc.selectFont(&big);
                                   // Big bold text starting left of and above the clip runs past
                                   // its right and bottom edges.
                                   dc.textOut(0, 5, QStringLiteral("WWWWWW"));
                                   dc.selectFont(nullptr);
                               }},
                      ClipCase{"RotatedText",
                               [](DrawContext& dc) {
                                   const Font upward("Arial", 30, 500, 900);
                                   dc.selectFont(&upward);
                                   // Upward text from (5, 49) runs across the clip's left, bottom
                                   // and top edges.
                                   dc.textOut(5, 49, QStringLiteral("Loudness"));
                                   dc.selectFont(nullptr);
                               }},
                      ClipCase{"HangingQuad",
                               [](DrawContext& dc) { dc.fillHangingQuad(0, 45, 49, 5, kInk); }},
                      ClipCase{"OrBelowDepths",
                               [](DrawContext& dc) {
                                   // Sixty columns of depth -1 starting at (-5, -5): every pixel
                                   // of the columns ORs kInk in, off the image as well as on.
                                   const std::vector<int> depths(60, -1);
                                   const std::vector<QRgb> rows(60, kInk);
                                   dc.orBelowDepths(-5, -5, depths, rows);
                               }},
                      ClipCase{"Blit",
                               [](DrawContext& dc) {
                                   Bitmap source;
                                   // 60 x 60 at (-5, -5) covers the whole 50 x 50 image and
                                   // beyond.
                                   source.ensureSize(60, 60);
                                   source.image().fill(kInk);
                                   dc.blit(-5, -5, source, BlitMode::Copy);
                               }}),
    [](const ::testing::TestParamInfo<ClipCase>& info) { return info.param.name; });

TEST(DrawContextClip, ScopesNestByNarrowingAndPutTheClipBack) {
    QImage image = blankImage(50, 50);
    DrawContext dc(image);
    // Without a scope the clip is the whole image.
    EXPECT_EQ(dc.clip(), (PixelRect{0, 0, 50, 50}));
    {
        ClipScope outer(dc, {5, 5, 40, 40});
        {
            ClipScope inner(dc, {20, -10, 100, 30}); // cannot widen the outer clip
            // The inner clip is the intersection: left 20, top max(-10, 5) = 5, right min(100, 40)
            // = 40, bottom 30.
            EXPECT_EQ(dc.clip(), (PixelRect{20, 5, 40, 30}));
        }
        // Leaving the inner scope restores the outer clip, not the whole image.
        EXPECT_EQ(dc.clip(), (PixelRect{5, 5, 40, 40}));
    }
    EXPECT_EQ(dc.clip(), (PixelRect{0, 0, 50, 50}));
}

// Dimming halves each channel, inside the rectangle and the clip only.
TEST(DrawContextDim, HalvesTheChannelsInsideOnly) {
    QImage image = blankImage(20, 20, qRgb(201, 100, 51));
    {
        DrawContext dc(image);
        ClipScope clip(dc, {0, 0, 10, 20});
        // Only the overlap of rectangle and clip, columns 5 to 9 and rows 5 to 14, is dimmed.
        dc.dim({5, 5, 15, 15});
    }
    // Halving truncates: 201 / 2 = 100 and 51 / 2 = 25.
    EXPECT_EQ(pixelAt(image, 5, 5), "100,50,25");
    EXPECT_EQ(pixelAt(image, 9, 14), "100,50,25");
    EXPECT_EQ(pixelAt(image, 10, 10), "201,100,51"); // outside the clip
    EXPECT_EQ(pixelAt(image, 4, 10), "201,100,51");  // outside the rectangle
    // Row 15 is the rectangle's bottom edge, outside by the half-open rule.
    EXPECT_EQ(pixelAt(image, 7, 15), "201,100,51");
}

} // namespace

namespace {

// Fitting a name and its note into a width: whole when it fits, the name cut
// with an ellipsis before the note, then the note itself cut, then nothing.
TEST(DrawContextFit, CutsTheHeadFirstThenTheTail) {
    QImage image = blankImage(10, 10);
    DrawContext dc(image);
    const Font font("Tahoma", -12, 700);
    dc.selectFont(&font);
    const QString head = QStringLiteral("A long programme name");
    const QString tail = QStringLiteral(" [No data for 4 s]");
    const QChar ellipsis(0x2026);
    // The width the name and note take uncut.
    const int whole = dc.textExtent(head + tail).cx;
    // The narrowest width that still keeps the whole note: an ellipsis and the tail.
    const int tailOnly = dc.textExtent(QString(ellipsis) + tail).cx;
    // Given exactly the whole width, nothing is cut.
    EXPECT_EQ(dc.fitText(head, tail, whole), head + tail);
    // From one pixel short down to tailOnly, the name is cut and the result ends in the ellipsis
    // and the full note, within the width.
    for (int width : {whole - 1, whole / 2 + tailOnly / 2, tailOnly}) {
        const QString fitted = dc.fitText(head, tail, width);
        EXPECT_TRUE(fitted.endsWith(QString(ellipsis) + tail)) << width;
        EXPECT_LE(dc.textExtent(fitted).cx, width) << width;
    }
    // One pixel narrower than tailOnly: the name goes entirely and the note is cut; its leading
    // space is dropped, so the result starts with [No.
    const QString noteCut = dc.fitText(head, tail, tailOnly - 1);
    EXPECT_FALSE(noteCut.isEmpty());
    EXPECT_TRUE(noteCut.startsWith(QStringLiteral("[No"))) << noteCut.toStdString();
    EXPECT_LE(dc.textExtent(noteCut).cx, tailOnly - 1);
    // At 1 px nothing fits, with or without a note, and fitText returns an empty string rather
    // than a lone ellipsis.
    EXPECT_TRUE(dc.fitText(head, tail, 1).isEmpty());
    EXPECT_TRUE(dc.fitText(head, QString(), 1).isEmpty());
}

} // namespace
