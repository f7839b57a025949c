#pragma once

#include "core/reception/SlotTable.h"

#include <atomic>
#include <cstdint>

// Qt's keyword macro "slots" (when a Qt header came first) would swallow
// the member's name.
#undef slots

// The per-service state the viewer owns, kept outside its widget class.
struct LiveViewerState {
    SlotTable slots;
    // Announced by the measuring system; status datagrams are accepted for
    // indices up to and including it.
    std::atomic<std::int32_t> serviceCount{1};
};
