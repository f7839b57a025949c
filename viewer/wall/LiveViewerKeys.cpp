// The tile selection by keyboard: the arrow keys move it, Shift+F10 and the
// Menu key open the menu of the selected tile.
#include "viewer/wall/LiveViewer.h"

#include "viewer/wall/TileKeys.h"

#include <QKeyEvent>
#include <QMenu>

namespace {

// Only the four arrows map. Any other key gives nullopt, and handleSelectionKey declines it.
std::optional<tilegrid::Direction> arrowDirection(int key) {
    switch (key) {
    case Qt::Key_Left:
        return tilegrid::Direction::Left;
    case Qt::Key_Right:
        return tilegrid::Direction::Right;
    case Qt::Key_Up:
        return tilegrid::Direction::Up;
    case Qt::Key_Down:
        return tilegrid::Direction::Down;
    default:
        return std::nullopt;
    }
}

} // namespace

bool CLiveViewer::handleSelectionKey(const QKeyEvent& key) {
    // Shift alone: Ctrl+Shift+F10 is not taken.
    if (key.key() == Qt::Key_F10 && key.modifiers() == Qt::ShiftModifier) {
        showTileMenuFromKeyboard();
        return true;
    }
    const auto direction = arrowDirection(key.key());
    if (!direction || (key.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    const int count = effectiveTileCount();
    const auto shape = tilegrid::shapeFor(count);
    // A count without a grid shape declines the arrows.
    if (!shape)
        return false;
    // The neighbour is found from the current selection, which is -1 when no tile is selected.
    selectTile(tilegrid::neighbour(*shape, count, selectedTile(), *direction));
    return true;
}

void CLiveViewer::showTileMenuFromKeyboard() {
    int k = selectedTile();
    // A selection outside the tiles in use, for example after the count shrank, falls back to tile
    // 0.
    if (k < 0 || k >= effectiveTileCount()) {
        k = 0;
        selectTile(k);
    }
    const TileRect& r = currentTable()[k].rect;
    const QPoint centre((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    std::unique_ptr<QMenu> menu = buildContextMenu();
    // exec blocks until the menu closes; the menu is destroyed on return.
    menu->exec(mapToGlobal(centre));
}
