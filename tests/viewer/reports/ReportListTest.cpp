/*
 * Tests the report list view and its model against a fake cell source that answers with its own
 * coordinates and logs each request. The fixture wires the fake into the model, sets tile index 7
 * and sizes the view to 500 x 300 pixels. Each test then sets an item count and reads model roles,
 * watches signals, clicks or grabs pixels. It checks what reached the source, the column layout,
 * selection handling and the colours of selected rows. Free tests cover the text decoding of
 * reports and the dark palette of a list built without the fixture.
 */
#include "viewer/reports/ReportListView.h"

#include <QApplication>
#include <QFont>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Every answered cell carries these colours, so tests can recognise them both in model roles and
// in grabbed pixels of unselected rows.
constexpr ColorRef kBack = colorRef(230, 255, 230);
constexpr ColorRef kText = colorRef(10, 140, 20);

// Answers every asked cell with its coordinates and records the request.
class FakeCells : public ReportCellSource {
  public:
    // One entry per reportCell call, so tests can check the tile index passed on and that nothing
    // was asked at all.
    struct Request {
        int tile, row, column;
    };
    // The text encodes the coordinates, e.g. row 2, column 2 gives "r2c2". Only the result column
    // is bold, and only unansweredRow reports itself as unanswered.
    ReportCell reportCell(int tileIndex, int row, int column) const override {
        requests.push_back({tileIndex, row, column});
        ReportCell cell;
        cell.answered = row != unansweredRow;
        cell.text = "r" + std::to_string(row) + "c" + std::to_string(column);
        cell.textColor = kText;
        cell.backColor = kBack;
        cell.bold = column == kResultColumn;
        return cell;
    }
    // Mutable because reportCell is const but must still log.
    mutable std::vector<Request> requests;
    // -1 matches no row, so by default every row is answered.
    int unansweredRow = -1;
};

class ReportListTest : public ::testing::Test {
  protected:
    // Tile 7 is what later tests expect in the logged requests and in listClicked's first
    // argument.
    ReportListTest() {
        view.listModel().setCellSource(&cells);
        view.listModel().setTileIndex(7);
        view.setGeometry(0, 0, 500, 300);
    }
    QVariant cell(int row, int column, int role) const {
        const ReportListModel& m = view.listModel();
        return m.data(m.index(row, column), role);
    }

    FakeCells cells;
    ReportListView view;
};

TEST_F(ReportListTest, ColumnsGridAndSelectionMode) {
    const char* titles[] = {"Time", "Event_ID", "Name", "Result"};
    const ReportListModel& m = view.listModel();
    ASSERT_EQ(m.columnCount(), 4);
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(m.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), titles[c]);
        EXPECT_EQ(m.headerData(c, Qt::Horizontal, Qt::TextAlignmentRole).toInt() &
                      Qt::AlignHorizontal_Mask,
                  Qt::AlignLeft);
    }
    // The columns share the list's width exactly: no horizontal scrolling.
    int total = 0;
    for (int c = 0; c < 4; ++c)
        total += view.columnWidth(c);
    EXPECT_EQ(total, view.viewport()->width());
    EXPECT_EQ(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_TRUE(view.showGrid());
    EXPECT_EQ(view.selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(view.selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(view.editTriggers(), QAbstractItemView::NoEditTriggers);
}

TEST_F(ReportListTest, CellsComeFromTheSourceWithTheirColoursAndBoldFlag) {
    view.listModel().setItemCount(3);
    // The fake's text "r2c2" shows that kNameColumn is column 2.
    EXPECT_EQ(cell(2, kNameColumn, Qt::DisplayRole).toString(), "r2c2");
    EXPECT_EQ(cell(2, kNameColumn, Qt::ForegroundRole).value<QBrush>().color(),
              QColor(10, 140, 20));
    EXPECT_EQ(cell(2, kNameColumn, Qt::BackgroundRole).value<QBrush>().color(),
              QColor(230, 255, 230));
    // A cell that is not bold gives no font role at all, rather than a non-bold font.
    EXPECT_FALSE(cell(2, kNameColumn, Qt::FontRole).isValid());
    EXPECT_TRUE(cell(2, kResultColumn, Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(cell(2, kNameColumn, Qt::TextAlignmentRole).toInt() & Qt::AlignHorizontal_Mask,
              Qt::AlignLeft);
    ASSERT_FALSE(cells.requests.empty());
    EXPECT_EQ(cells.requests.back().tile, 7);
}

TEST_F(ReportListTest, UnansweredCellsKeepTheListDefaults) {
    view.listModel().setItemCount(3);
    // Set after the count, which works because cells are asked only when a role is read.
    cells.unansweredRow = 1;
    for (int role : {Qt::DisplayRole, Qt::ForegroundRole, Qt::BackgroundRole, Qt::FontRole})
        EXPECT_FALSE(cell(1, kTimeColumn, role).isValid()) << role;
}

TEST_F(ReportListTest, TileIndexMinusOneAsksNothing) {
    view.listModel().setItemCount(3);
    view.listModel().setTileIndex(-1);
    // Cleared only after the setters, so any requests made by setItemCount or setTileIndex do not
    // count; grab then forces a full paint that must ask nothing either.
    cells.requests.clear();
    EXPECT_FALSE(cell(0, kTimeColumn, Qt::DisplayRole).isValid());
    view.show();
    QApplication::processEvents();
    view.grab();
    EXPECT_TRUE(cells.requests.empty());
}

TEST_F(ReportListTest, ItemCountIsSetFromOutsideOnly) {
    ReportListModel& m = view.listModel();
    EXPECT_EQ(m.rowCount(), 0);
    m.setItemCount(5);
    EXPECT_EQ(m.rowCount(), 5);
    // Rows at and beyond the count are never asked for.
    cells.requests.clear();
    // Row 5 is one past the last of 5 rows.
    EXPECT_FALSE(cell(5, kTimeColumn, Qt::DisplayRole).isValid());
    EXPECT_TRUE(cells.requests.empty());
    // A negative count is treated as zero rows.
    m.setItemCount(-3);
    EXPECT_EQ(m.rowCount(), 0);
}

TEST_F(ReportListTest, CountChangesKeepTheSelectionOfRemainingRowsAndRedrawTheRest) {
    ReportListModel& m = view.listModel();
    m.setItemCount(4);
    view.selectRow(2);
    // The spy starts after the selection, so it sees only the count change.
    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
    m.setItemCount(6);
    ASSERT_EQ(changed.count(), 1);
    // Going from 4 to 6 rows, the single dataChanged covers rows 0 to 3, the rows that already
    // existed.
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 0);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 3);
    EXPECT_EQ(view.selectionModel()->selectedRows().value(0).row(), 2);

    // Same count: a row replaced in place must still be asked again.
    changed.clear();
    m.setItemCount(6);
    ASSERT_EQ(changed.count(), 1);
    // With an unchanged count of 6, the range ends at row 5, the last row.
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 5);

    // A selected row that goes away leaves no row selected.
    m.setItemCount(1);
    EXPECT_TRUE(view.selectionModel()->selectedRows().isEmpty());
}

TEST_F(ReportListTest, ApplyItemCountShowsTheLastItem) {
    view.show();
    // 200 rows are far taller than the 300-pixel view, so this only passes if the view scrolls to
    // the end.
    view.applyItemCount(200);
    QApplication::processEvents();
    const QRect last = view.visualRect(view.listModel().index(199, 0));
    EXPECT_TRUE(view.viewport()->rect().contains(last)) << last.y();
}

TEST_F(ReportListTest, ClicksAnywhereInTheRowsAreaAreReported) {
    view.listModel().setItemCount(2);
    view.show();
    QSignalSpy clicks(&view, &ReportListView::listClicked);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(20, 5));
    // This click below the rows still counts, while the right click does not, which gives the
    // expected count of 2.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(20, 250)); // below the rows
    QTest::mouseClick(view.viewport(), Qt::RightButton, {}, QPoint(20, 5));
    ASSERT_EQ(clicks.count(), 2);
    // The first signal argument is the tile index set in the fixture.
    EXPECT_EQ(clicks[0][0].toInt(), 7);
    EXPECT_EQ(view.selectionModel()->selectedRows().value(0).row(), 0);
}

// A selected row is drawn in the selection colours, an unselected one in the
// cell's background colour.
TEST_F(ReportListTest, SelectedRowInSelectionColoursWithAndWithoutFocus) {
    QPalette palette = view.palette();
    palette.setColor(QPalette::Highlight, QColor(1, 2, 250));
    // Without focus, a selected row is expected in this Button colour; with focus, in Highlight.
    palette.setColor(QPalette::Button, QColor(90, 91, 92));
    view.setPalette(palette);
    view.listModel().setItemCount(3);
    view.selectRow(1);
    view.show();
    QApplication::processEvents();

    // A pixel right of the short texts in the "Name" column of each row.
    auto pixelOfRow = [&](int row) {
        const QRect r = view.visualRect(view.listModel().index(row, kNameColumn));
        const QImage image = view.viewport()->grab().toImage();
        // Ten pixels inside the cell's right edge, clear of the short "rNcM" text.
        return QColor(image.pixel(r.right() - 10, r.center().y()));
    };

    view.clearFocus();
    QApplication::processEvents();
    ASSERT_FALSE(view.hasFocus());
    EXPECT_EQ(pixelOfRow(1), QColor(90, 91, 92));
    EXPECT_EQ(pixelOfRow(0), QColor(230, 255, 230));

    view.activateWindow();
    QApplication::setActiveWindow(&view);
    view.setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(view.hasFocus());
    EXPECT_EQ(pixelOfRow(1), QColor(1, 2, 250));
    EXPECT_EQ(pixelOfRow(2), QColor(230, 255, 230));
}

TEST(ReportTextTest, Utf8OrLatin1) {
    EXPECT_EQ(reportText("Caf\xc3\xa9"), QString::fromUtf8("Caf\xc3\xa9"));
    EXPECT_EQ(reportText("Caf\xe9"), QString::fromLatin1("Caf\xe9"));
    // An embedded NUL is kept, so all 3 bytes give 3 characters.
    EXPECT_EQ(reportText(std::string_view("a\0b", 3)).size(), 3);
}

// The list on the dark wall: its empty area, header and scroll bars are dark
// (WCAG relative luminance below 0.05, worked out here from sRGB), their
// text light; the rows' own colours are the cells', untouched.
double luminance(const QColor& c) {
    // sRGB to linear light: values at or below 0.03928 are scaled linearly, larger ones go through
    // the 2.4 power curve. For white, every channel gives 1, so the weights sum to 1.0.
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

TEST(ReportListDark, EmptyAreaHeaderAndScrollBarsAreDark) {
    ReportListView list;
    // The widget, its viewport, the header and the vertical scroll bar are checked separately,
    // since each can hold its own palette.
    for (QWidget* part : {static_cast<QWidget*>(&list), list.viewport(),
                          static_cast<QWidget*>(list.horizontalHeader()),
                          static_cast<QWidget*>(list.verticalScrollBar())}) {
        const QPalette& p = part->palette();
        for (const QPalette::ColorRole role : {QPalette::Base, QPalette::Window, QPalette::Button})
            EXPECT_LT(luminance(p.color(QPalette::Active, role)), 0.05)
                << part->metaObject()->className() << " role " << role;
        for (const QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText})
            EXPECT_GT(luminance(p.color(QPalette::Active, role)), 0.6)
                << part->metaObject()->className() << " role " << role;
    }
}

} // namespace
