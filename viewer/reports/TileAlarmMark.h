#pragma once

#include "core/alarms/AlarmTypes.h"
#include "viewer/platform/DrawContext.h"

#include <QString>

#include <cstdint>

// What a tile shows of its service's alarms: a border in the level's colour,
// flashing while one of them is unacknowledged and steady once all are, and
// the rule in the title. Shared by the live and the report tiles (the wall
// builds on the report tiles, so it lives with them).
struct TileAlarmMark {
    bool shown = false; // an alarm of the service is on the list
    AlarmLevel level = AlarmLevel::Warning;
    AlarmRule rule = AlarmRule::Loudness;
    bool unacknowledged = false; // the border flashes
    int others = 0;              // further alarms of the service on the list

    bool operator==(const TileAlarmMark&) const = default;
};

namespace tilealarm {

// Readable on the dark tiles and apart from the recording flash (light blue)
// and the selection frame (magenta).
inline constexpr QRgb kWarningColor = qRgb(255, 176, 0);
inline constexpr QRgb kAlarmColor = qRgb(255, 40, 40);
// The flash: on for half a second, off for half a second.
inline constexpr std::int64_t kFlashPhaseMs = 500;
// The border covers a tile's margin: the selection frame inside it stays seen.
inline constexpr int kBorderWidth = 3;

QRgb levelColor(AlarmLevel level);
// The flash phase at `nowMs` of a steady clock: true in the first half of
// each second.
bool flashPhaseOn(std::int64_t nowMs);
// "ALARM: silence", "warning: loudness"; " +2" when two more are on the list.
QString titleText(const TileAlarmMark& mark);
// The border along the inside of r's edges, `width` px thick, when the mark
// is shown and its phase is on (always for an acknowledged one).
void drawBorder(DrawContext& dc, const PixelRect& r, const TileAlarmMark& mark, bool flashOn,
                int width);

} // namespace tilealarm
