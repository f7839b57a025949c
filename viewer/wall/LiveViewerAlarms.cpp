// The alarms on the wall: the copy of the engine's list, the strip above the
// tiles, acknowledging by click, key and command, and the alarm sound.
#include "viewer/wall/LiveViewer.h"

#include "viewer/wall/ScaleMath.h"
#include "viewer/wall/TileGrid.h"
#include "viewer/wall/ViewerHost.h"

#include <QKeyEvent>

// Time for the mute and the sound gate: the engine's wall clock when alarms are set up, otherwise
// epoch milliseconds, so muting still works without an engine.
std::int64_t CLiveViewer::wallNow() const {
    const WallAlarms* wall = host.wallAlarms();
    return wall ? wall->wallClock() : epochMilliseconds();
}

// Returns true only when the copy changed. The flash phase follows the engine clock on every call,
// changed or not.
bool CLiveViewer::refreshAlarms() {
    WallAlarms* wall = host.wallAlarms();
    if (!wall)
        return false;
    const std::int64_t now = wall->engineClock();
    alarmFlashOn = tilealarm::flashPhaseOn(now);
    if (!alarms.refresh(wall->engine, now, wall->wallClock()))
        return false;
    // A selected alarm that left the list is dropped, so keys and painting never look for a line
    // that is gone.
    if (selectedAlarmId != 0 && !alarms.find(selectedAlarmId))
        selectedAlarmId = 0;
    return true;
}

void CLiveViewer::pollAlarms() {
    // Taken before the refresh, so a flip of the flash phase can be seen below.
    const bool flashOn = alarmFlashOn;
    const bool changed = refreshAlarms();
    // Once per copy that found a new raise, however many raised in it.
    if (alarms.takeNewRaise() && host.alarmSoundOn() && alarmSound.shouldPlay(wallNow()))
        host.playAlarmSound();
    // The live view repaints ten times a second anyway; the report view
    // only once, too slow for the flash.
    if (changed || (flashOn != alarmFlashOn && alarms.anyUnacknowledged()))
        update();
}

const TileAlarmMark& CLiveViewer::alarmMarkFor(int serviceIndex) const {
    // Without an engine every service asks for index -1, whatever its own index.
    return alarms.markFor(host.wallAlarms() ? serviceIndex : -1);
}

// The text size of the wall's tiles, as they would be without the strip.
double CLiveViewer::wallTextScale() const {
    // Cells are measured from the whole viewer. For example, 1920x1080 with 4 tiles in 2x2 gives
    // 960x540 cells, at the DPI scale.
    const auto shape = tilegrid::shapeFor(effectiveTileCount());
    if (!shape)
        return 1.0;
    return scale::textScale(width() / shape->columns, height() / shape->rows, dpiScale());
}

void CLiveViewer::layoutAlarmStrip() {
    // Refreshed first, so the line count matches the newest list.
    refreshAlarms();
    const bool stripAbove = isNoDataBarShown() || isNetworkWaitShown();
    // The strip sits below the "No data" bar or the network-wait text when either is shown.
    alarmStripTop = stripAbove ? noDataBarHeight() : 0;
    alarmTextScale = wallTextScale();
    // With no engine the count is 0, which gives the strip no height.
    const int count = host.wallAlarms() ? static_cast<int>(alarms.rows().size()) : 0;
    alarmShape =
        alarmStrip.shape(count, isAlarmSoundMuted(), height() - alarmStripTop, alarmTextScale);
}

void CLiveViewer::paintAlarmStrip(DrawContext& dc) {
    // A height of 0 means the strip is hidden. Nothing is painted, and alarmStripRect is empty.
    if (alarmShape.height() == 0)
        return;
    alarmStrip.paint(dc, alarmStripTop, width(), alarmShape, alarms.rows(),
                     {selectedAlarmId, alarmMuteText()}, alarmTextScale);
}

PixelRect CLiveViewer::alarmStripRect() const {
    if (alarmShape.height() == 0)
        return {};
    return {0, alarmStripTop, width(), alarmStripTop + alarmShape.height()};
}

PixelRect CLiveViewer::alarmAcknowledgeBox(int line) {
    return alarmStrip.acknowledgeBox(alarmStripTop, width(), alarmShape, line, alarmTextScale);
}

bool CLiveViewer::acknowledgeAlarm(std::uint64_t id) {
    WallAlarms* wall = host.wallAlarms();
    if (!wall || !wall->engine.acknowledge(id, wall->actor))
        return false;
    // Polled at once, so the copy and the strip show the acknowledgement without waiting for the
    // next timer tick.
    pollAlarms();
    return true;
}

int CLiveViewer::acknowledgeAllAlarms() {
    WallAlarms* wall = host.wallAlarms();
    if (!wall)
        return 0;
    const int count = wall->engine.acknowledgeAll(wall->actor);
    // Polled even when nothing was acknowledged. The engine's count is returned as it is.
    pollAlarms();
    return count;
}

bool CLiveViewer::isAlarmSoundMuted() const {
    return alarmSound.isMuted(wallNow());
}

void CLiveViewer::toggleAlarmMute() {
    if (isAlarmSoundMuted())
        alarmSound.unmute();
    else
        alarmSound.mute(wallNow());
    // Repaints so the strip's mute text appears or goes away.
    update();
}

QString CLiveViewer::alarmMuteText() const {
    if (!isAlarmSoundMuted())
        return {};
    return QStringLiteral("Sound muted until ") + wallTimeText(alarmSound.mutedUntil(), false);
}

bool CLiveViewer::handleAlarmClick(const QPoint& p) {
    const PixelRect band = alarmStripRect();
    // A click above or below the band is not taken, so mousePressEvent clears both selections
    // instead.
    if (band.isEmpty() || p.y() < band.top || p.y() >= band.bottom)
        return false;
    const AlarmStrip::Hit hit = alarmStrip.hitTest(p.x(), p.y(), alarmStripTop, width(), alarmShape,
                                                   alarms.rows(), alarmTextScale);
    // Index -1 clears the tiles but not selectedAlarmId; the lines below set that themselves.
    selectTile(-1);
    if (hit.line < 0) {
        selectedAlarmId = 0;
        return true;
    }
    const std::uint64_t id = alarms.rows()[static_cast<std::size_t>(hit.line)].alarm.id;
    selectedAlarmId = id;
    // A click on the box selects the line first, then acknowledges it.
    if (hit.acknowledge)
        acknowledgeAlarm(id);
    update();
    return true;
}

namespace {
// -1 when the id is 0 or no longer in the rows.
int lineOf(const std::vector<AlarmWatch::Row>& rows, std::uint64_t id) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].alarm.id == id)
            return static_cast<int>(i);
    return -1;
}
} // namespace

bool CLiveViewer::handleAlarmKey(const QKeyEvent& key) {
    // Any modifier but the keypad's makes the key go on to the tile keys. So does a strip with no
    // lines.
    if ((key.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || alarmShape.lines == 0)
        return false;
    const auto& rows = alarms.rows();
    const int line = lineOf(rows, selectedAlarmId);
    const int k = key.key();
    if (line < 0) {
        // Up from the top row of tiles goes into the strip, to its newest line.
        const auto shape = tilegrid::shapeFor(effectiveTileCount());
        const int tile = selectedTile();
        // Only the top row qualifies: in a 3x3 grid, tiles 0 to 2.
        if (k != Qt::Key_Up || !shape || tile < 0 || tile >= shape->columns)
            return false;
        selectTile(-1);
        selectedAlarmId = rows.front().alarm.id;
        update();
        return true;
    }
    if (k == Qt::Key_Return || k == Qt::Key_Enter) {
        // The selection stays on the id. refreshAlarms drops it if the row goes.
        acknowledgeAlarm(selectedAlarmId);
        return true;
    }
    if (k == Qt::Key_Up || k == Qt::Key_Down) {
        const int to = line + (k == Qt::Key_Up ? -1 : 1);
        if (to >= std::min(alarmShape.lines, static_cast<int>(rows.size()))) {
            selectedAlarmId = 0;
            selectTile(0); // down out of the strip: the first tile
        } else {
            selectedAlarmId = rows[static_cast<std::size_t>(std::max(to, 0))].alarm.id;
        }
        update();
        return true;
    }
    return false;
}
