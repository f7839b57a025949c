#pragma once

#include "core/settings/ViewerSettings.h"

#include <optional>

// Tile geometry of the viewer: the rows-and-columns table, the layout of the
// tiles over the client area and the hit test. Plain functions, no widget.
namespace tilegrid {

using Rect = TileRect;

struct Shape {
    int rows;
    int columns;
};

// Rows and columns of an offered tile count; nothing for any other count.
std::optional<Shape> shapeFor(int tileCount);

// Rectangle of tile k (row by row, left to right) within the client area.
// The last column absorbs the width remainder; the last row keeps the row
// height and may end a pixel short of or beyond the client bottom.
Rect tileRect(const Rect& client, Shape shape, int k);

// Index of the first of `count` tiles whose rectangle holds (x, y) without
// its outermost pixel ring; -1 when none does.
int hitTest(const Rect* rects, int count, int x, int y);

} // namespace tilegrid
