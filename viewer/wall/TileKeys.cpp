#include "viewer/wall/TileKeys.h"

namespace tilegrid {

int neighbour(Shape shape, int count, int from, Direction direction) {
    if (count <= 0 || shape.columns <= 0)
        return -1;
    if (from < 0 || from >= count)
        return 0;
    const int row = from / shape.columns, column = from % shape.columns;
    int to = from;
    switch (direction) {
    case Direction::Left:
        to = column > 0 ? from - 1 : from;
        break;
    case Direction::Right:
        to = column + 1 < shape.columns ? from + 1 : from;
        break;
    case Direction::Up:
        to = row > 0 ? from - shape.columns : from;
        break;
    case Direction::Down:
        to = from + shape.columns;
        break;
    }
    // A short last row has no tile below some of the columns above it.
    return to < count ? to : from;
}

} // namespace tilegrid
