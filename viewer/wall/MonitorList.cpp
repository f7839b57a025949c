/*
 * Fills a fixed table of monitors and answers point lookups and the bounding rectangle over it;
 * both readers clamp count to the table so a bad count cannot index outside it.
 */
#include "viewer/wall/MonitorList.h"

#include <algorithm>

namespace {

// A corrupt count must never index past the table.
int usableCount(const MonitorList& list) {
    return std::clamp<int>(list.count, 0, MonitorList::kMaxEntries);
}

} // namespace

bool MonitorList::add(const void* monitor, const ScreenRect& rect, const std::string& deviceName) {
    // A negative count is treated as full, so nothing is written at an invalid index.
    if (count < 0 || count >= kMaxEntries)
        return false;
    MonitorEntry& entry = entries[static_cast<std::size_t>(count)];
    entry.monitor = monitor;
    entry.dc = nullptr;
    entry.rect = rect;
    entry.deviceName = deviceName.substr(0, MonitorEntry::kDeviceNameWidth);
    ++count;
    return true;
}

int findMonitorAt(const MonitorList& list, std::int32_t x, std::int32_t y) {
    const int n = usableCount(list);
    for (int i = 0; i < n; ++i) {
        const ScreenRect& r = list.entries[static_cast<std::size_t>(i)].rect;
        // Edges follow ScreenRect's exclusive right and bottom, so a point on a shared edge
        // belongs only to the monitor to its right or below.
        if (r.left <= x && x < r.right && r.top <= y && y < r.bottom)
            return i;
    }
    return -1;
}

ScreenRect virtualScreenRect(const MonitorList& list) {
    ScreenRect result; // starts at the origin, which the union always holds
    const int n = usableCount(list);
    for (int i = 0; i < n; ++i) {
        const ScreenRect& r = list.entries[static_cast<std::size_t>(i)].rect;
        result.left = std::min(result.left, r.left);
        result.top = std::min(result.top, r.top);
        result.right = std::max(result.right, r.right);
        result.bottom = std::max(result.bottom, r.bottom);
    }
    return result;
}
