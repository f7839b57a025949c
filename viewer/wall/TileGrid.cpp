/*
 * Gives the rows and columns for each offered tile count, places tile k on that grid within the
 * client rectangle, and finds which tile holds a point.
 */
#include "viewer/wall/TileGrid.h"

#include <cmath>

namespace tilegrid {

std::optional<Shape> shapeFor(int tileCount) {
    switch (tileCount) {
    case 1:
        return Shape{1, 1};
    case 2:
        return Shape{2, 1};
    case 3:
        return Shape{3, 1};
    case 4:
        return Shape{2, 2};
    case 9:
        return Shape{3, 3};
    case 12:
        return Shape{4, 3};
    case 16:
        return Shape{4, 4};
    case 32:
        // Four rows of eight columns; on 1920 x 1080 this makes 240 x 270 px tiles.
        return Shape{4, 8};
    default:
        return std::nullopt;
    }
}

Rect tileRect(const Rect& client, Shape shape, int k) {
    const double height = client.bottom - client.top;
    const double width = client.right - client.left;
    // The row height is rounded to nearest, so 1000 px over 3 rows gives 333 px rows and the last
    // row ends 1 px short of the bottom.
    const int rowHeight = static_cast<int>(std::floor(height / shape.rows + 0.5));
    const int colWidth = static_cast<int>(std::floor(width / shape.columns + 0.5));
    const int row = k / shape.columns;
    const int column = k % shape.columns;
    Rect r;
    r.left = client.left + column * colWidth;
    // Only the last column is stretched to client.right, which absorbs the width remainder.
    r.right = column == shape.columns - 1 ? client.right : r.left + colWidth;
    r.top = client.top + row * rowHeight;
    r.bottom = r.top + rowHeight;
    return r;
}

int hitTest(const Rect* rects, int count, int x, int y) {
    for (int k = 0; k < count; ++k) {
        const Rect& r = rects[k];
        // Edge pixels are excluded, so a point on a border between tiles hits neither tile.
        if (x >= r.left + 1 && x <= r.right - 1 && y >= r.top + 1 && y <= r.bottom - 1)
            return k;
    }
    return -1;
}

} // namespace tilegrid
