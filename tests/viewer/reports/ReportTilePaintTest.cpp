/*
 * Tests for how a report tile paints and how it places its list. A fixture fills a 400 x 300 image
 * with a marker colour and paints one tile into it through a DrawContext that records every text
 * drawn. The tests then sample pixels and texts to check the background, the bevels, the selection
 * frame, the header flash phases, the value-box colour, name cutting, the stale note and text
 * contrast. A second group gives the tile a real parent widget and a scripted cell source, and
 * checks that the ReportListView's column widths fit its viewport across screen sizes, grid
 * layouts and Result lengths. The last tests cover repeated placement, tiles too small for a list,
 * and painting after the parent widget is destroyed.
 */
#include "core/reports/ReportTileRules.h"
#include "viewer/reports/ReportListView.h"
#include "viewer/reports/ReportTile.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QStyle>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

const QRgb kTileBack = qRgb(20, 40, 68);
const QRgb kSelectedBack = qRgb(68, 40, 68);
const QRgb kMagenta = qRgb(255, 0, 255);
const QRgb kGrey128 = qRgb(128, 128, 128);
const QRgb kGrey192 = qRgb(192, 192, 192);
const QRgb kHeaderBack = qRgb(220, 220, 252);
const QRgb kHeaderFlash = qRgb(0, 162, 232);
// The image is filled with this before every fixture paint, so a pixel still this colour was never
// drawn by the tile; it must differ from every colour the tile paints.
const QRgb kUntouched = qRgb(1, 1, 1);

// The verdict colours the value box can use. The cases below expect green for in range and for not
// running, red for out of range, and dark for no value; the name text is also checked against
// kDark.
const QRgb kGreen = qRgb(0, 100, 0);
const QRgb kRed = qRgb(170, 0, 0);
const QRgb kDark = qRgb(1, 2, 32);

// Tile at (20, 10)-(380, 290) in a 400 x 300 frame. Header bar: x 25..374,
// y 15..36; value box: x 245..374.
constexpr PixelRect kTile{20, 10, 380, 290};
// The header is the tile inset by 5 on the left, top and right (20 + 5 = 25, 10 + 5 = 15, 380 - 5
// = 375). The value box is the header's last 130 pixels (375 - 130 = 245). Right and bottom edges
// are exclusive.
constexpr PixelRect kHeader{25, 15, 375, 37};
constexpr PixelRect kValueBox{245, 15, 375, 37};

class ReportTilePaintTest : public ::testing::Test {
  protected:
    ReportTilePaintTest() : image(400, 300, QImage::Format_RGB32) {
        viewer.resize(400, 300);
        image.fill(kUntouched);
        // Target and loudness are equal, so by default the service sits on target and is running.
        slot.running = true;
        slot.serviceName = "Service";
        slot.target = -23.0f;
        slot.serviceLoudness = -23.0f;
        // Flashing is on by default so that the flash-phase test sees the phases; the flashing-off
        // test turns it off itself.
        options.flashWhenRecordingStarted = true;
    }

    // Clears the recorded texts on each call, so nameText() and the contrast test see only the
    // latest paint. The time defaults to 100000 ms and the fixture's slot and options are passed
    // as they stand.
    ReportTile::PaintResult paint(bool selected = false, std::uint32_t now = 100000) {
        texts.clear();
        DrawContext dc(image);
        dc.recordTexts(&texts);
        return tile.paint(dc, kTile, selected, slot, now, options, 4);
    }
    // The header's name text: the one drawn at the tile's left + 10.
    const DrawnText* nameText() const {
        // Picks the text by its x position alone and returns the first match, or null if the name
        // was not drawn.
        for (const DrawnText& t : texts)
            if (t.x == kTile.left + 10)
                return &t;
        return nullptr;
    }
    std::vector<DrawnText> texts;
    // ORs in full alpha so the pixel compares equal to qRgb constants, which carry alpha 0xff.
    QRgb at(int x, int y) const { return image.pixel(x, y) | 0xff000000u; }

    // Pixels of `color` inside the value box, within its bevel.
    int countInValueBox(QRgb color) const {
        int n = 0;
        // Covers y 16..35 and x 246..373, which skips the one-pixel bevel ring around the box.
        for (int y = kValueBox.top + 1; y < kValueBox.bottom - 1; ++y)
            for (int x = kValueBox.left + 1; x < kValueBox.right - 1; ++x)
                n += at(x, y) == color;
        return n;
    }

    QWidget viewer;
    // Index 3, checked later through list()->tileIndex(); no cell source is given.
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
    // The bevel sits two pixels inside both exclusive edges: left + 2 = 22 and right - 3 = 377.
    EXPECT_EQ(at(kTile.right - 3, midY), kGrey192);
    EXPECT_EQ(at(200, kTile.bottom - 3), kGrey192);
    EXPECT_EQ(at(kTile.right - 3, kTile.top + 2), kGrey192);
    EXPECT_EQ(at(kTile.left + 2, kTile.bottom - 3), kGrey192);
    // Header bar and the value box in its right 130 pixels, both bevelled.
    EXPECT_EQ(at(kHeader.left, kHeader.top + 10), kGrey128);
    // Row 34 is header fill, row 36 is the header's lower bevel, and row 37 is already tile
    // background.
    EXPECT_EQ(at(kHeader.left + 2, kHeader.bottom - 3), kHeaderBack);
    EXPECT_EQ(at(kHeader.left + 2, kHeader.bottom - 1), kGrey192);
    EXPECT_EQ(at(kHeader.left + 2, kHeader.bottom), kTileBack);
    EXPECT_EQ(at(kHeader.right - 1, kHeader.top + 10), kGrey192);
    // Pixel 244 is still header fill, so the value box's own bevel starts exactly at 245.
    EXPECT_EQ(at(kValueBox.left - 1, kValueBox.bottom - 3), kHeaderBack);
    EXPECT_EQ(at(kValueBox.left, kValueBox.top + 10), kGrey128);
    EXPECT_EQ(at(kValueBox.left + 1, kValueBox.bottom - 3), kHeaderBack);
}

TEST_F(ReportTilePaintTest, SelectedTileHasItsBackgroundAndMagentaFrame) {
    paint(true);
    EXPECT_EQ(at(kTile.left, kTile.top), kSelectedBack);
    // The magenta frame is one pixel wide, at left + 3 = 23, right - 4 = 376 and bottom - 4 = 286.
    // It lies inside the grey bevel, and the selected background follows it at left + 4.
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
    // The cases straddle each phase boundary: 999 is still on, 1000 is off, 3999 is off, 4000 is
    // on. Only 6000 asks for the stamp to be cleared.
    for (const Case c : {Case{0, true, false}, Case{999, true, false}, Case{1000, false, false},
                         Case{2500, true, false}, Case{3999, false, false}, Case{4000, true, false},
                         Case{5500, false, false}, Case{6000, false, true}}) {
        SCOPED_TRACE(c.elapsed);
        // Reassigned every iteration, so each case starts from the same stamp whatever the case
        // before it returned.
        slot.recordingStartTick = stamp;
        const ReportTile::PaintResult result = paint(false, stamp + c.elapsed);
        EXPECT_EQ(at(kHeader.left + 2, kHeader.bottom - 3),
                  c.highlighted ? kHeaderFlash : kHeaderBack);
        EXPECT_EQ(at(kValueBox.left + 2, kValueBox.bottom - 3), kHeaderBack)
            << "the value box keeps its own background";
        EXPECT_EQ(result.clearRecordingStamp, c.clear);
        // The stamp the tile saw is reported in every phase, not only when clearing is asked for.
        EXPECT_EQ(result.seenStamp, stamp);
    }
}

TEST_F(ReportTilePaintTest, FlashingOffClearsTheStampAtOnce) {
    options.flashWhenRecordingStarted = false;
    // A stamp only 100 ms old would be in the first flash phase if flashing were on.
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

// Lets gtest print a failing parameter by its label.
std::ostream& operator<<(std::ostream& os, const ValueColourCase& c) {
    return os << c.label;
}

class ValueBoxPaintTest : public ReportTilePaintTest,
                          public ::testing::WithParamInterface<ValueColourCase> {};

TEST_P(ValueBoxPaintTest, ValueTextInItsColourOnly) {
    const ValueColourCase& c = GetParam();
    slot.running = c.running;
    slot.serviceLoudness = c.serviceLoudness;
    // With target -23 and tolerance 1, -22.5 is 0.5 LU over (in range) and -26.0 is 3.0 LU under
    // (out of range).
    slot.serviceTolerance = 1.0f;
    paint();
    // The expected text comes from the free rule function valueBox, while the colour is checked on
    // painted pixels.
    EXPECT_EQ(valueBox(slot, options.serviceMeterMode).text, c.text);
    // The expected colour must cover more than 10 pixels inside the box, and the other two verdict
    // colours none.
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
    // Dark pixels left of the value box must lie in rows 16..36 and from x = 30 on. The count
    // above 10 proves the name was really drawn in kDark.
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
    // Each setter returns the previous selection, so getting the caller's font, pen and colour
    // back shows paint restored them.
    EXPECT_EQ(dc.selectFont(nullptr), &font);
    EXPECT_EQ(dc.selectPen(nullptr), &pen);
    EXPECT_EQ(dc.setTextColor(0), qRgb(9, 9, 9));
}

TEST_F(ReportTilePaintTest, PaintPlacesTheListBelowTheHeader) {
    // Before the first paint the list keeps its initial 100 x 100 geometry.
    EXPECT_EQ(tile.list()->geometry(), QRect(0, 0, 100, 100));
    EXPECT_EQ(tile.list()->tileIndex(), 3);
    paint();
    // After paint: x 25 and width 350 match the header, y 40 is 3 pixels below the header's bottom
    // at 37, and the height 245 ends 5 pixels above the tile's bottom (285 = 290 - 5).
    EXPECT_EQ(tile.list()->geometry(), QRect(25, 40, 350, 245));
    EXPECT_FALSE(tile.list()->isHidden());
}

// ---- Column widths over a whole viewer ----

// One service's list: a finished row of the day before, two of today, the
// last with the given Result text, long Event_ID and Name texts throughout.
class ColumnCells : public ReportCellSource {
  public:
    explicit ColumnCells(std::string result) : result_(std::move(result)) {}
    // The first argument is ignored, and row % 3 picks the date. Any column other than Time,
    // Event_ID and Name gets the Result text.
    ReportCell reportCell(int, int row, int column) const override {
        static const char* const kDates[] = {"2026-12-13 23:59:58", "2026-12-14 09:05:07",
                                             "2026-12-14 21:45:30"};
        ReportCell cell;
        cell.answered = true;
        cell.textColor = colorRef(0, 0, 0);
        cell.backColor = colorRef(230, 255, 230);
        switch (column) {
        case kTimeColumn:
            cell.text = kDates[row % 3];
            break;
        case kEventIdColumn:
            cell.text = "EV07-0000123456789";
            break;
        case kNameColumn:
            cell.text = "Evening news with the weather and the sports round-up";
            break;
        default:
            // Only row 2 carries the case's Result text; the other rows show "+0.4 LU".
            cell.text = row == 2 ? result_ : "+0.4 LU";
            break;
        }
        return cell;
    }

  private:
    std::string result_;
};

struct Screen {
    int width;
    int height;
};

// Only rows and columns size the tile; tiles is used only when printing.
struct Grid {
    int tiles;
    int rows;
    int columns;
};

struct ColumnCase {
    Screen screen;
    Grid grid;
    const char* result;
};

std::ostream& operator<<(std::ostream& os, const ColumnCase& c) {
    return os << c.grid.tiles << " tiles at " << c.screen.width << "x" << c.screen.height << ", "
              << c.result;
}

class ColumnFitTest : public ::testing::TestWithParam<ColumnCase> {};

// Result whole (the whole list when it is wider than that), Time in its
// compact form and whole when there is room after Result, no horizontal
// scroll bar, nothing beyond the list's right edge.
TEST_P(ColumnFitTest, ResultWholeTimeCompactNoHorizontalScrolling) {
    const ColumnCase& c = GetParam();
    QWidget viewer;
    viewer.resize(c.screen.width, c.screen.height);
    // Shown and, after processEvents below, laid out, so scroll bar visibility and viewport width
    // are real.
    viewer.show();
    ColumnCells cells(c.result);
    ReportTile tile(0, &viewer, &cells);
    // For example, 32 tiles on 1280 x 720 gives 1280 / 8 = 160 by 720 / 4 = 180.
    const int w = c.screen.width / c.grid.columns;
    const int h = c.screen.height / c.grid.rows;
    tile.placeList({0, 0, w, h});
    ReportListView& list = *tile.list();
    // With today set to 2026-12-14, the day-before row keeps its month and day while today's rows
    // show only the time.
    list.listModel().setToday({2026, 12, 14});
    list.applyItemCount(3);
    QApplication::processEvents();

    const auto shown = [&](int row, int column) {
        return list.model()->data(list.model()->index(row, column)).toString();
    };
    EXPECT_EQ(shown(0, kTimeColumn), "12-13 23:59:58");
    EXPECT_EQ(shown(1, kTimeColumn), "09:05:07");
    EXPECT_EQ(shown(2, kTimeColumn), "21:45:30");

    EXPECT_FALSE(list.horizontalScrollBar()->isVisible());
    // A maximum of 0 means the list has no horizontal scroll range at all.
    EXPECT_EQ(list.horizontalScrollBar()->maximum(), 0);
    const int viewport = list.viewport()->width();
    int total = 0;
    for (int column = 0; column < ReportListModel::kColumnCount; ++column)
        total += list.columnWidth(column);
    EXPECT_LE(total, viewport);

    // An item keeps the style's focus-frame margin and one pixel either side
    // of its text, and elides the text when it has less.
    const int margin =
        2 * (list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list) + 1);
    const QFontMetrics metrics(list.font());
    const int resultText = metrics.horizontalAdvance(QString::fromUtf8(c.result)) + margin;
    // If the Result text fits, its column must be at least that wide; if not, it takes exactly the
    // whole viewport.
    if (resultText <= viewport)
        EXPECT_GE(list.columnWidth(kResultColumn), resultText) << "viewport " << viewport;
    else
        EXPECT_EQ(list.columnWidth(kResultColumn), viewport) << "too wide for the list";
    const int timeText = metrics.horizontalAdvance(QStringLiteral("12-13 23:59:58")) + margin;
    // Time is checked only when there is room left after Result.
    if (list.columnWidth(kResultColumn) + timeText <= viewport)
        EXPECT_GE(list.columnWidth(kTimeColumn), timeText);
}

// Builds 3 screens x 4 grids x 4 results = 48 cases.
std::vector<ColumnCase> columnCases() {
    const Screen screens[] = {{1280, 720}, {1920, 1080}, {3840, 2160}};
    const Grid grids[] = {{1, 1, 1}, {4, 2, 2}, {16, 4, 4}, {32, 4, 8}};
    const char* const results[] = {"+3.2 LU", "-23.0 (+3.2 LU)", "+3.2 LU (MML 1.2 LU, MSL 3.4 LU)",
                                   "-23.0 (-13.2 LU) (MML 11.2 LU, MSL 13.4 LU)"};
    std::vector<ColumnCase> cases;
    for (const Screen& screen : screens)
        for (const Grid& grid : grids)
            for (const char* result : results)
                cases.push_back({screen, grid, result});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Tiles, ColumnFitTest, ::testing::ValuesIn(columnCases()));

TEST(ReportTilePlacementTest, UnchangedPlacementLeavesTheUsersColumnAlone) {
    QWidget viewer;
    viewer.resize(800, 600);
    viewer.show();
    ReportTile tile(0, &viewer, nullptr);
    const PixelRect rect{0, 0, 400, 300};
    tile.placeList(rect);
    QApplication::processEvents();
    // Stands in for a user resizing the Name column between two placements with the same rect.
    tile.list()->setColumnWidth(kNameColumn, 111);
    tile.placeList(rect);
    EXPECT_EQ(tile.list()->columnWidth(kNameColumn), 111);
    // A new width fits the columns again.
    tile.placeList({0, 0, 500, 300});
    QApplication::processEvents();
    // Only a changed rect refits the columns, so the user's width is replaced.
    EXPECT_NE(tile.list()->columnWidth(kNameColumn), 111);
}

TEST(ReportTilePlacementTest, TileTooSmallForItsListGivesItNoArea) {
    QWidget viewer;
    viewer.resize(800, 600);
    ReportTile tile(0, &viewer, nullptr);
    tile.placeList({100, 100, 108, 120});
    // The list would start at x 105 and y 130, but 108 - 100 - 10 = -2 wide and 120 - 5 - 130 =
    // -15 high; both sizes end up as zero.
    EXPECT_EQ(tile.list()->geometry(), QRect(105, 130, 0, 0));
}

TEST(ReportTilePlacementTest, ListDestroyedWithTheViewerLeavesPaintingWorking) {
    auto viewer = std::make_unique<QWidget>();
    ReportTile tile(0, viewer.get(), nullptr);
    // Destroying the parent also destroys the list, and list() then reports null.
    viewer.reset();
    EXPECT_EQ(tile.list(), nullptr);
    QImage image(200, 100, QImage::Format_RGB32);
    DrawContext dc(image);
    // A default slot and default options are enough to paint the background.
    tile.paint(dc, {0, 0, 200, 100}, false, ServiceSlot{}, 1, {}, 4);
    EXPECT_EQ(image.pixel(0, 0) | 0xff000000u, kTileBack);
}

// A name too long for the header is cut with an ellipsis 8 px before the
// value box (left edge 245), and nothing of the tile lands outside it.
TEST_F(ReportTilePaintTest, LongNameIsCutBeforeTheValueBoxAndStaysInside) {
    // 99 of the wide letter W, far more than the header can hold.
    slot.serviceName = std::string(99, 'W');
    paint();
    const DrawnText* name = nameText();
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->text.endsWith(QChar(0x2026)));
    // The name must end at or before 245 - 8 = 237.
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
    // The last status arrived at 100000 and the stale delay is 3000 ms.
    slot.lastStatusTick = 100000;
    options.staleAfterMs = 3000;
    // 2999 ms since the last status is still below the delay, so there is no note.
    paint(false, 102999);
    ASSERT_NE(nameText(), nullptr);
    EXPECT_EQ(nameText()->text, QStringLiteral("Radio 1"));
    // 7500 ms since the last status shows as 7 s, so the seconds in the note are cut down, not
    // rounded.
    paint(false, 107500);
    ASSERT_NE(nameText(), nullptr);
    EXPECT_EQ(nameText()->text, QStringLiteral("Radio 1 [No data for 7 s]"));
}

// Every text of the header stays readable while it flashes: at least 4.5:1
// (WCAG contrast, relative luminance worked out here from sRGB) against the
// pixel behind it, in either flash phase, for each verdict colour. Green
// (10, 140, 20) on the flash's (0, 162, 232) was about 1.5:1.
double luminance(QRgb c) {
    // Converts an 8-bit sRGB channel to linear light, with the linear segment at or below 0.03928.
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double contrast(QRgb a, QRgb b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter luminance always goes on top, so the ratio is at least 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST_F(ReportTilePaintTest, HeaderTextsKeepFourAndAHalfToOneWhileFlashing) {
    constexpr std::uint32_t stamp = 50000;
    slot.recordingStartTick = stamp;
    slot.serviceTolerance = 1.0f;
    // The three loudness values give the green, red and dark verdicts, each painted in the
    // flash-on phase (500 ms) and the flash-off phase (1500 ms).
    for (const float loudness : {-22.5f, -26.0f, -70.0f})
        for (const std::uint32_t elapsed : {500u, 1500u}) { // flash on, off
            SCOPED_TRACE(std::to_string(loudness) + " at " + std::to_string(elapsed) + " ms");
            slot.serviceLoudness = loudness;
            paint(false, stamp + elapsed);
            // At least the name and the value text must have been drawn.
            ASSERT_GE(texts.size(), 2u);
            for (const DrawnText& t : texts) {
                // The background at the text's left edge, halfway down its cell.
                const QRgb back = at(t.x - 1, t.y + t.extent.cy / 2);
                EXPECT_GE(contrast(t.color | 0xff000000u, back), 4.5) << t.text.toStdString();
            }
        }
}

} // namespace
