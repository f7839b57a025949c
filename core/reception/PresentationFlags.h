#pragma once

#include <atomic>
#include <cstdint>

// Written by the service-count datagram on the receive thread, read by the
// live view on every paint.
struct PresentationFlags {
    // 0: scales from target - 18 to target + 9; otherwise target - 36 to target + 18.
    std::atomic<std::int32_t> meterScaleMode{1};
    // 0: relative (LU) presentation; otherwise absolute (LUFS).
    std::atomic<std::int32_t> absoluteUnits{0};
};
