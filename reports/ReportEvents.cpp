/*
 * Turns the text fields of a report event into a report row and stores it in one service's list in
 * the slot table. The change is bracketed by the hooks' before and after notifications.
 */
#include "reports/ReportEvents.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

// The C library's conversions need a zero-ended text; the fields point into
// the receive buffer, so each numeric field is copied first.
float toFloat(std::string_view field) {
    // Text that does not parse gives 0, because strtod and atoi return 0 when nothing converts.
    std::string text(field);
    return static_cast<float>(std::strtod(text.c_str(), nullptr));
}

int toInt(std::string_view field) {
    std::string text(field);
    return std::atoi(text.c_str());
}

} // namespace

// The span is indexed without a size check. Callers must pass at least three fields, or eight when
// the event is finished.
ReportRow buildReportRow(std::span<const std::string_view> fields, bool finished) {
    ReportRow row;
    row.bIsFinished = finished;
    row.date.assign(fields[0]);
    row.EventID.assign(fields[1]);
    row.name.assign(fields[2]);
    if (finished) {
        row.Integrated = toFloat(fields[3]);
        row.luval = toFloat(fields[4]);
        row.bIntegratedInRange = toInt(fields[5]) != 0;
        row.MMLval = toFloat(fields[6]);
        row.MSLval = toFloat(fields[7]);
    }
    return row;
}

void applyReportEvent(SlotTable& slots, int serviceIndex, std::span<const std::string_view> fields,
                      bool finished, ReceptionHooks& hooks) {
    hooks.reportListChanging(serviceIndex);
    ReportRow row = buildReportRow(fields, finished);
    slots.modify(serviceIndex, [&row](ServiceSlot& slot) {
        auto& rows = slot.reportRows;
        // Trimming happens before unfinished rows are dropped, so a list over the limit loses its
        // oldest row. After the erase, only the newest row can be unfinished: each event replaces
        // a pending unfinished row for the service.
        if (rows.size() > kReportTrimAbove)
            rows.erase(rows.begin());
        std::erase_if(rows, [](const ReportRow& r) { return !r.bIsFinished; });
        rows.push_back(std::move(row));
    });
    hooks.reportListChanged(serviceIndex);
}
