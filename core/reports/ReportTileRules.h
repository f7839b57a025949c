#pragma once

#include "core/reception/ServiceSlot.h"
#include "core/reports/ReportCells.h"

#include <cstdint>
#include <string>

// What a report tile's header shows, decided without any drawing.

// Flash of the header after a recording start: highlighted during 0-1 s,
// 2-3 s and 4-5 s after the stamp. A stamp that is over (6 s or more either
// way) or seen while flashing is off is to be cleared by the caller.
struct HeaderFlash {
    bool highlighted = false;
    bool clearStamp = false;
};
HeaderFlash headerFlash(std::uint32_t recordingStartTick, std::uint32_t now, bool flashEnabled);

// The value box: the loudness chosen by ServiceMeterMode against the target.
// Its colours keep at least 4.5:1 against the value box's own light
// background, which stays while the rest of the header flashes.
struct ValueBox {
    std::string text;
    ColorRef textColor = 0;
};
ValueBox valueBox(const ServiceSlot& slot, int serviceMeterMode);

// How long a tile has been without news when it is to be shown as stale (0:
// not stale). A running service is stale once its own status is
// `staleAfterMs` old; when the whole feed has been silent that long
// (`feedSilentMs`), every tile is, whatever its service last reported.
std::uint32_t tileStaleMs(const ServiceSlot& slot, std::uint32_t now, std::uint32_t staleAfterMs,
                          std::uint32_t feedSilentMs);

// The header's name: the service name cut as the live tile cuts it, marked
// when the service is not running, and noted when its data is `staleMs` old
// (0: not stale).
std::string headerName(const ServiceSlot& slot, std::uint32_t staleMs = 0);
