/*
 * Tests the tile wall's grid helpers: shapeFor turns a tile count into rows and columns or no
 * shape, tileRect places tile k row by row in a client rectangle, hitTest finds the tile under a
 * point, and neighbour moves a selection by arrow direction. The layout tests recompute each
 * rectangle from a rounded row height and column width and compare it edge by edge. The neighbour
 * test takes its grid from shapeFor, so it also relies on the shapes checked above.
 */
#include "viewer/wall/TileGrid.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using tilegrid::Rect;

// A tile count and the rows and columns shapeFor must give it.
struct LayoutCase {
    int count;
    int rows;
    int columns;
};

class TileLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// A client of 1001 x 603 divides evenly by none of the column or row counts,
// so it shows the rounding, the widened last column and the unstretched last row.
TEST_P(TileLayoutTest, TilesCoverTheClientRowByRow) {
    const LayoutCase c = GetParam();
    const auto shape = tilegrid::shapeFor(c.count);
    ASSERT_TRUE(shape);
    EXPECT_EQ(shape->rows, c.rows);
    EXPECT_EQ(shape->columns, c.columns);

    const Rect client{0, 0, 1001, 603};
    // Rounded to the nearest pixel: 4 rows give 603 / 4 = 150.75, so 151; 8 columns give 1001 / 8
    // = 125.125, so 125.
    const int rowHeight = static_cast<int>(603.0 / c.rows + 0.5);
    const int colWidth = static_cast<int>(1001.0 / c.columns + 0.5);
    for (int k = 0; k < c.count; ++k) {
        const Rect r = tilegrid::tileRect(client, *shape, k);
        const int row = k / c.columns, column = k % c.columns;
        EXPECT_EQ(r.left, column * colWidth) << k;
        // Only the last column is stretched to the client's right edge: with 8 columns it runs
        // from 875 to 1001.
        EXPECT_EQ(r.right, column == c.columns - 1 ? 1001 : (column + 1) * colWidth) << k;
        EXPECT_EQ(r.top, row * rowHeight) << k;
        // The last row keeps the full row height even past the client, so 4 rows of 151 end at
        // 604, not 603.
        EXPECT_EQ(r.bottom, r.top + rowHeight) << k;
    }
}

// The counts that have a layout; 32 tiles are 4 rows of 8.
INSTANTIATE_TEST_SUITE_P(EveryCount, TileLayoutTest,
                         ::testing::Values(LayoutCase{1, 1, 1}, LayoutCase{2, 2, 1},
                                           LayoutCase{3, 3, 1}, LayoutCase{4, 2, 2},
                                           LayoutCase{9, 3, 3}, LayoutCase{12, 4, 3},
                                           LayoutCase{16, 4, 4}, LayoutCase{32, 4, 8}));

TEST(TileLayout, LastRowKeepsTheRowHeightPastOrShortOfTheBottom) {
    // 3 rows over 100 px: 33 each, ends at 99 (short); over 101: 34 (33.67 rounded), ends at 102.
    EXPECT_EQ(tilegrid::tileRect({0, 0, 50, 100}, {3, 1}, 2).bottom, 99);
    EXPECT_EQ(tilegrid::tileRect({0, 0, 50, 101}, {3, 1}, 2).bottom, 102);
    // 8 columns over 1001: 125 each, the last one runs to 1001.
    EXPECT_EQ(tilegrid::tileRect({0, 0, 1001, 100}, {4, 8}, 7), (Rect{875, 0, 1001, 25}));
}

TEST(TileLayout, CountsWithoutALayoutHaveNoShape) {
    // Counts between and around the listed ones, and 0 and -1, must give no shape.
    for (int count : {0, 5, 8, 10, 17, 31, 33, -1})
        EXPECT_FALSE(tilegrid::shapeFor(count)) << count;
}

TEST(HitTest, OuterPixelRingOfATileDoesNotCount) {
    // Two tiles side by side sharing the edge x = 100.
    const std::vector<Rect> rects{{0, 0, 100, 50}, {100, 0, 200, 50}};
    struct Case {
        int x, y, expected;
    };
    // A point counts only strictly inside a tile: x = 100 lies on neither tile, while x = 99 and
    // 101 do; y = 0 and 50 miss both.
    for (const Case& c :
         {Case{50, 25, 0}, Case{0, 25, -1}, Case{1, 1, 0}, Case{99, 49, 0}, Case{100, 25, -1},
          Case{101, 25, 1}, Case{199, 49, 1}, Case{200, 25, -1}, Case{50, 0, -1}, Case{50, 50, -1}})
        EXPECT_EQ(tilegrid::hitTest(rects.data(), 2, c.x, c.y), c.expected) << c.x << "," << c.y;
}

} // namespace

#include "viewer/wall/TileKeys.h"

namespace {

using tilegrid::Direction;

struct NeighbourCase {
    int count; // tiles of the grid, row by row
    int from;
    Direction direction;
    int to;
};

// Grids: 4 tiles are 2 x 2 (0 1 / 2 3); 9 are 3 x 3; 3 tiles are one column.
TEST(TileKeysTest, ArrowsMoveToTheNeighbourAndStopAtTheEdge) {
    // A move past the grid's edge keeps the tile; a start of -1 or 16 (past the last of 16 tiles)
    // goes to tile 0.
    const NeighbourCase cases[] = {
        {4, 0, Direction::Right, 1},
        {4, 1, Direction::Right, 1},
        {4, 1, Direction::Down, 3},
        {4, 3, Direction::Left, 2},
        {4, 2, Direction::Left, 2},
        {4, 2, Direction::Up, 0},
        {4, 0, Direction::Up, 0},
        {4, 3, Direction::Down, 3},
        {9, 4, Direction::Up, 1},
        {9, 4, Direction::Down, 7},
        {9, 4, Direction::Left, 3},
        {9, 4, Direction::Right, 5},
        {9, 5, Direction::Right, 5},
        {9, 6, Direction::Left, 6},
        {3, 0, Direction::Down, 1},
        {3, 2, Direction::Right, 2},
        {3, 1, Direction::Left, 1},
        {3, 1, Direction::Up, 0},
        {3, 2, Direction::Down, 2},
        {1, 0, Direction::Right, 0},
        // Nothing selected: the first tile, whichever arrow.
        {4, -1, Direction::Left, 0},
        {9, -1, Direction::Down, 0},
        {16, 16, Direction::Up, 0},
    };
    for (const NeighbourCase& c : cases) {
        const auto shape = tilegrid::shapeFor(c.count);
        ASSERT_TRUE(shape) << c.count;
        EXPECT_EQ(tilegrid::neighbour(*shape, c.count, c.from, c.direction), c.to)
            << c.count << " tiles, from " << c.from << " direction "
            << static_cast<int>(c.direction);
    }
}

} // namespace
