#include "core/reports/ReportTileRules.h"
#include "viewer/reports/ReportListView.h"
#include "viewer/reports/ReportTile.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace {

const QRgb kTileBack = qRgb(20, 40, 68);
const QRgb kSelectedBack = qRgb(68, 40, 68);
const QRgb kMagenta = qRgb(255, 0, 255);
const QRgb kGrey128 = qRgb(128, 128, 128);
const QRgb kGrey192 = qRgb(192, 192, 192);
const QRgb kHeaderBack = qRgb(220, 220, 252);
const QRgb kHeaderFlash = qRgb(0, 162, 232);
const QRgb kUntouched = qRgb(1, 1, 1);

const QRgb kGreen = qRgb(0, 100, 0);
const QRgb kRed = qRgb(170, 0, 0);
const QRgb kDark = qRgb(1, 2, 32);

// Tile at (20, 10)-(380, 290) in a 400 x 300 frame. Header bar: x 25..374,
// y 15..36; value box: x 245..374.
constexpr PixelRect kTile{20, 10, 380, 290};
constexpr PixelRect kHeader{25, 15, 375, 37};
constexpr PixelRect kValueBox{245, 15, 375, 37};

class ReportTilePaintTest : public ::testing::Test {
  protected:
    ReportTilePaintTest() : image(400, 300, QImage::Format_RGB32) {
        viewer.resize(400, 300);
        image.fill(kUntouched);
        slot.running = true;
        slot.serviceName = "Service";
        slot.target = -23.0f;
        slot.serviceLoudness = -23.0f;
        options.flashWhenRecordingStarted = true;
    }

    ReportTile::PaintResult paint(bool selected = false, std::uint32_t now = 100000) {
        texts.clear();
        DrawContext dc(image);
        dc.recordTexts(&texts);
        return tile.paint(dc, kTile, selected, slot, now, options, 4);
    }
    // The header's name text: the one drawn at the tile's left + 10.
    const DrawnText* nameText() const {
        for (const DrawnText& t : texts)
            if (t.x == kTile.left + 10)
                return &t;
        return nullptr;
    }
    std::vector<DrawnText> texts;
    QRgb at(int x, int y) const { return image.pixel(x, y) | 0xff000000u; }

    // Pixels of `color` inside the value box, within its bevel.
    int countInValueBox(QRgb color) const {
        int n = 0;
        for (int y = kValueBox.top + 1; y < kValueBox.bottom - 1; ++y)
            for (int x = kValueBox.left + 1; x < kValueBox.right - 1; ++x)
                n += at(x, y) == color;
        return n;
    }

    QWidget viewer;
    ReportTile tile{3, &viewer, nullptr};
    QImage image;
    ServiceSlot slot;
    ReportViewOptions options;
};

TEST_F(ReportTilePaintTest, BackgroundFramesAndHeaderOfAnUnselectedTile) {
    paint(false);
    const int midY = 150;
    EXPECT_EQ(at(kTile.left, kTile.top), kTileBack);
    EXPECT_EQ(at(kTile.left + 3, midY), kTileBack); // no selection frame
    EXPECT_EQ(at(kTile.right - 1, kTile.bottom - 1), kTileBack);
    // Nothing outside the tile.
    EXPECT_EQ(at(kTile.left - 1, midY), kUntouched);
    EXPECT_EQ(at(kTile.right, midY), kUntouched);
    EXPECT_EQ(at(200, kTile.bottom), kUntouched);
    // Bevel two pixels inside: top and left grey 128, bottom and right 192
    // including the corners they reach.
    EXPECT_EQ(at(kTile.left + 2, midY), kGrey128);
    EXPECT_EQ(at(200, kTile.top + 2), kGrey128);
    EXPECT_EQ(at(kTile.right - 3, midY), kGrey192);
    EXPECT_EQ(at(200, kTile.bottom - 3), kGrey192);
    EXPECT_EQ(at(kTile.right - 3, kTile.top + 2), kGrey192);
    EXPECT_EQ(at(kTile.left + 2, kTile.bottom - 3), kGrey192);
    // Header bar and the value box in its right 130 pixels, both bevelled.
    EXPECT_EQ(at(kHeader.left, kHeader.top + 10), kGrey128);
    EXPECT_EQ(at(kHeader.left + 2, kHeader.bottom - 3), kHeaderBack);
    EXPECT_EQ(at(kHeader.left + 2, kHeader.bottom - 1), kGrey192);
    EXPECT_EQ(at(kHeader.left + 2, kHeader.bottom), kTileBack);
    EXPECT_EQ(at(kHeader.right - 1, kHeader.top + 10), kGrey192);
    EXPECT_EQ(at(kValueBox.left - 1, kValueBox.bottom - 3), kHeaderBack);
    EXPECT_EQ(at(kValueBox.left, kValueBox.top + 10), kGrey128);
    EXPECT_EQ(at(kValueBox.left + 1, kValueBox.bottom - 3), kHeaderBack);
}

TEST_F(ReportTilePaintTest, SelectedTileHasItsBackgroundAndMagentaFrame) {
    paint(true);
    EXPECT_EQ(at(kTile.left, kTile.top), kSelectedBack);
    EXPECT_EQ(at(kTile.left + 3, 150), kMagenta);
    EXPECT_EQ(at(200, kTile.bottom - 4), kMagenta);
    EXPECT_EQ(at(kTile.right - 4, 150), kMagenta);
    EXPECT_EQ(at(kTile.left + 4, 150), kSelectedBack);
    EXPECT_EQ(at(kTile.left + 2, 150), kGrey128);
}

// The header flashes during 0-1 s, 2-3 s and 4-5 s after the stamp; at 6 s
// the stamp is handed back for clearing.
TEST_F(ReportTilePaintTest, HeaderFlashPhasesByTick) {
    constexpr std::uint32_t stamp = 50000;
    struct Case {
        std::uint32_t elapsed;
        bool highlighted;
        bool clear;
    };
    for (const Case c : {Case{0, true, false}, Case{999, true, false}, Case{1000, false, false},
                         Case{2500, true, false}, Case{3999, false, false}, Case{4000, true, false},
                         Case{5500, false, false}, Case{6000, false, true}}) {
        SCOPED_TRACE(c.elapsed);
        slot.recordingStartTick = stamp;
        const ReportTile::PaintResult result = paint(false, stamp + c.elapsed);
        EXPECT_EQ(at(kHeader.left + 2, kHeader.bottom - 3),
                  c.highlighted ? kHeaderFlash : kHeaderBack);
        EXPECT_EQ(at(kValueBox.left + 2, kValueBox.bottom - 3), kHeaderBack)
            << "the value box keeps its own background";
        EXPECT_EQ(result.clearRecordingStamp, c.clear);
        EXPECT_EQ(result.seenStamp, stamp);
    }
}

TEST_F(ReportTilePaintTest, FlashingOffClearsTheStampAtOnce) {
    options.flashWhenRecordingStarted = false;
    slot.recordingStartTick = 99900;
    const ReportTile::PaintResult result = paint(false, 100000);
    EXPECT_EQ(at(kHeader.left + 2, kHeader.bottom - 3), kHeaderBack);
    EXPECT_TRUE(result.clearRecordingStamp);
    EXPECT_EQ(result.seenStamp, 99900u);
}

struct ValueColourCase {
    const char* label;
    bool running;
    float serviceLoudness;
    const char* text;
    QRgb color;
};

std::ostream& operator<<(std::ostream& os, const ValueColourCase& c) {
    return os << c.label;
}

class ValueBoxPaintTest : public ReportTilePaintTest,
                          public ::testing::WithParamInterface<ValueColourCase> {};

TEST_P(ValueBoxPaintTest, ValueTextInItsColourOnly) {
    const ValueColourCase& c = GetParam();
    slot.running = c.running;
    slot.serviceLoudness = c.serviceLoudness;
    slot.serviceTolerance = 1.0f;
    paint();
    EXPECT_EQ(valueBox(slot, options.serviceMeterMode).text, c.text);
    for (QRgb color : {kGreen, kRed, kDark}) {
        if (color == c.color)
            EXPECT_GT(countInValueBox(color), 10);
        else
            EXPECT_EQ(countInValueBox(color), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tiles, ValueBoxPaintTest,
    ::testing::Values(ValueColourCase{"in_range", true, -22.5f, "-22.5 (+0.5 LU)", kGreen},
                      ValueColourCase{"out_of_range", true, -26.0f, "-26.0 (-3.0 LU)", kRed},
                      ValueColourCase{"no_value", true, -70.0f, "- NA -", kDark},
                      ValueColourCase{"not_running", false, -30.0f, "- NA -", kGreen}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ReportTilePaintTest, NameTextStaysInTheHeaderLeftOfTheValueBox) {
    slot.running = false;
    slot.serviceName = "Radio";
    paint();
    EXPECT_EQ(headerName(slot), "Radio [Not Running...]");
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < kValueBox.left; ++x)
            if (at(x, y) == kDark) {
                ++dark;
                EXPECT_TRUE(y >= kTile.top + 6 && y < kHeader.bottom && x >= kTile.left + 10)
                    << x << "," << y;
            }
    EXPECT_GT(dark, 10);
}

TEST_F(ReportTilePaintTest, FontPenAndTextColourAreRestored) {
    DrawContext dc(image);
    const Font font("Tahoma", -11, 400);
    const Pen pen{qRgb(3, 4, 5), 1, PenStyle::Solid};
    dc.selectFont(&font);
    dc.selectPen(&pen);
    dc.setTextColor(qRgb(9, 9, 9));
    tile.paint(dc, kTile, true, slot, 1000, options, 4);
    EXPECT_EQ(dc.selectFont(nullptr), &font);
    EXPECT_EQ(dc.selectPen(nullptr), &pen);
    EXPECT_EQ(dc.setTextColor(0), qRgb(9, 9, 9));
}

TEST_F(ReportTilePaintTest, PaintPlacesTheListBelowTheHeader) {
    EXPECT_EQ(tile.nameColumnWidth(), -1);
    EXPECT_EQ(tile.list()->geometry(), QRect(0, 0, 100, 100));
    EXPECT_EQ(tile.list()->tileIndex(), 3);
    paint();
    EXPECT_EQ(tile.list()->geometry(), QRect(25, 40, 350, 245));
    EXPECT_EQ(tile.nameColumnWidth(), 400);
}

// ---- Column widths over a whole viewer ----

struct WidthCase {
    int tiles;
    int columns; // of the grid
    int rows;
    bool handleMmlMsl;
    int nameWidth;
};

std::ostream& operator<<(std::ostream& os, const WidthCase& c) {
    return os << c.tiles << (c.handleMmlMsl ? " with MML/MSL" : "");
}

class ColumnWidthTest : public ::testing::TestWithParam<WidthCase> {};

TEST_P(ColumnWidthTest, NameColumnByTileCountAndLastColumnFillsTheList) {
    const WidthCase& c = GetParam();
    QWidget viewer;
    viewer.resize(1600, 1000);
    viewer.show();
    ReportTile tile(0, &viewer, nullptr);
    const int w = 1600 / c.columns;
    const int h = 1000 / c.rows;
    const PixelRect rect{w, h, 2 * w, 2 * h}; // the second tile of the second row
    tile.placeList(rect, c.tiles, c.handleMmlMsl);
    QApplication::processEvents();

    ReportListView& list = *tile.list();
    EXPECT_TRUE(list.isVisible());
    EXPECT_EQ(list.geometry(), QRect(w + 5, h + 30, w - 10, h - 35));
    EXPECT_EQ(tile.nameColumnWidth(), c.nameWidth);
    EXPECT_EQ(list.columnWidth(0), 60);
    EXPECT_EQ(list.columnWidth(1), 70);
    EXPECT_EQ(list.columnWidth(2), c.nameWidth);
    // The last column fills the rest, but never shrinks below its first width.
    const int rest = list.viewport()->width() - (60 + 70 + c.nameWidth);
    EXPECT_EQ(list.columnWidth(3), std::max(rest, 60)) << rest;
}

INSTANTIATE_TEST_SUITE_P(
    Tiles, ColumnWidthTest,
    ::testing::Values(WidthCase{1, 1, 1, false, 800}, WidthCase{1, 1, 1, true, 700},
                      WidthCase{4, 2, 2, false, 400}, WidthCase{4, 2, 2, true, 400},
                      WidthCase{9, 3, 3, false, 400}, WidthCase{9, 3, 3, true, 250},
                      WidthCase{16, 4, 4, false, 230}, WidthCase{16, 4, 4, true, 230}));

TEST(ReportTilePlacementTest, UnchangedPlacementLeavesTheUsersColumnAlone) {
    QWidget viewer;
    viewer.resize(800, 600);
    ReportTile tile(0, &viewer, nullptr);
    const PixelRect rect{0, 0, 400, 300};
    tile.placeList(rect, 4, false);
    tile.list()->setColumnWidth(kNameColumn, 111);
    tile.placeList(rect, 4, false);
    EXPECT_EQ(tile.list()->columnWidth(kNameColumn), 111);
    // A change of MML/MSL handling alone places it again.
    tile.placeList(rect, 9, true);
    EXPECT_EQ(tile.list()->columnWidth(kNameColumn), 250);
}

TEST(ReportTilePlacementTest, TileTooSmallForItsListGivesItNoArea) {
    QWidget viewer;
    viewer.resize(800, 600);
    ReportTile tile(0, &viewer, nullptr);
    tile.placeList({100, 100, 108, 120}, 32, false);
    EXPECT_EQ(tile.list()->geometry(), QRect(105, 130, 0, 0));
}

TEST(ReportTilePlacementTest, ListDestroyedWithTheViewerLeavesPaintingWorking) {
    auto viewer = std::make_unique<QWidget>();
    ReportTile tile(0, viewer.get(), nullptr);
    viewer.reset();
    EXPECT_EQ(tile.list(), nullptr);
    QImage image(200, 100, QImage::Format_RGB32);
    DrawContext dc(image);
    tile.paint(dc, {0, 0, 200, 100}, false, ServiceSlot{}, 1, {}, 4);
    EXPECT_EQ(image.pixel(0, 0) | 0xff000000u, kTileBack);
}

// A name too long for the header is cut with an ellipsis 8 px before the
// value box (left edge 245), and nothing of the tile lands outside it.
TEST_F(ReportTilePaintTest, LongNameIsCutBeforeTheValueBoxAndStaysInside) {
    slot.serviceName = std::string(99, 'W');
    paint();
    const DrawnText* name = nameText();
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->text.endsWith(QChar(0x2026)));
    EXPECT_LE(name->x + name->extent.cx, kValueBox.left - 8);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
            if (x < kTile.left || x >= kTile.right || y < kTile.top || y >= kTile.bottom)
                ASSERT_EQ(at(x, y), kUntouched | 0xff000000u) << x << "," << y;
}

// A running service silent for the stale delay says so in its header.
TEST_F(ReportTilePaintTest, StaleServiceNotesItsSilenceInTheHeader) {
    slot.serviceName = "Radio 1";
    slot.statusReceived = true;
    slot.lastStatusTick = 100000;
    options.staleAfterMs = 3000;
    paint(false, 102999);
    ASSERT_NE(nameText(), nullptr);
    EXPECT_EQ(nameText()->text, QStringLiteral("Radio 1"));
    paint(false, 107500);
    ASSERT_NE(nameText(), nullptr);
    EXPECT_EQ(nameText()->text, QStringLiteral("Radio 1 [No data for 7 s]"));
}

// Every text of the header stays readable while it flashes: at least 4.5:1
// (WCAG contrast, relative luminance worked out here from sRGB) against the
// pixel behind it, in either flash phase, for each verdict colour. Green
// (10, 140, 20) on the flash's (0, 162, 232) was about 1.5:1.
double luminance(QRgb c) {
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double contrast(QRgb a, QRgb b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST_F(ReportTilePaintTest, HeaderTextsKeepFourAndAHalfToOneWhileFlashing) {
    constexpr std::uint32_t stamp = 50000;
    slot.recordingStartTick = stamp;
    slot.serviceTolerance = 1.0f;
    for (const float loudness : {-22.5f, -26.0f, -70.0f})
        for (const std::uint32_t elapsed : {500u, 1500u}) { // flash on, off
            SCOPED_TRACE(std::to_string(loudness) + " at " + std::to_string(elapsed) + " ms");
            slot.serviceLoudness = loudness;
            paint(false, stamp + elapsed);
            ASSERT_GE(texts.size(), 2u);
            for (const DrawnText& t : texts) {
                // The background at the text's left edge, halfway down its cell.
                const QRgb back = at(t.x - 1, t.y + t.extent.cy / 2);
                EXPECT_GE(contrast(t.color | 0xff000000u, back), 4.5) << t.text.toStdString();
            }
        }
}

} // namespace
