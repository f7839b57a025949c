#pragma once

#include "viewer/wall/TileGrid.h"

// Moving the tile selection with the arrow keys. Plain functions, no widget.
namespace tilegrid {

enum class Direction { Left, Right, Up, Down };

// The tile the selection moves to from tile `from` of `count` tiles laid out
// as `shape` (row by row): the neighbour in `direction`, or `from` itself at
// the grid's edge. With no tile selected (from outside 0..count-1) the
// first tile.
int neighbour(Shape shape, int count, int from, Direction direction);

} // namespace tilegrid
