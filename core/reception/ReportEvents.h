#pragma once

#include "core/reception/ReceptionHooks.h"
#include "core/reception/SlotTable.h"

#include <span>
#include <string_view>

// A list holds at most this many rows after an event (one more than the trim limit).
inline constexpr std::size_t kReportTrimAbove = 50;

// Applies one report event to a service's list: 8 fields of a report result
// (finished) or 3 fields of a recording start. The caller has checked the
// index and the field count.
void applyReportEvent(SlotTable& slots, int serviceIndex, std::span<const std::string_view> fields,
                      bool finished, ReceptionHooks& hooks);

// Builds the row of an event without touching any list.
ReportRow buildReportRow(std::span<const std::string_view> fields, bool finished);
