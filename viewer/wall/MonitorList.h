#pragma once

#include <array>
#include <cstdint>
#include <string>

// A rectangle in virtual-screen pixels; right and bottom are exclusive.
struct ScreenRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    bool operator==(const ScreenRect&) const = default;
};

// One display monitor as the platform enumerated it.
struct MonitorEntry {
    static constexpr std::size_t kDeviceNameWidth = 32; // characters, end mark excluded

    const void* monitor = nullptr; // the platform's handle of the monitor
    const void* dc = nullptr;      // always none: monitors are enumerated without a context
    ScreenRect rect;
    std::string deviceName;
};

// The display monitors of the desktop; further monitors beyond 16 are ignored.
struct MonitorList {
    static constexpr int kMaxEntries = 16;

    std::int32_t count = 0;
    std::array<MonitorEntry, kMaxEntries> entries{};

    // Stores the monitor in the next free entry, its device name cut to 32
    // characters; false (and nothing stored) when the list is full.
    bool add(const void* monitor, const ScreenRect& rect, const std::string& deviceName);
};

// Index of the first listed monitor with left <= x < right and
// top <= y < bottom; -1 when none holds the point.
int findMonitorAt(const MonitorList& list, std::int32_t x, std::int32_t y);

// The smallest rectangle that holds every listed monitor and the origin.
ScreenRect virtualScreenRect(const MonitorList& list);
