/*
 * Turns the text fields of a report event into a ReportRow and appends it to one service's list,
 * inside one locked step on that slot. The report hooks are called before and after the change, so
 * the program can follow the list as it changes.
 */
#include "core/reception/ReportEvents.h"

#include "core/files/TextNumbers.h"

#include <algorithm>
#include <string>

namespace {

// Converted as the C library does, but with "." as the decimal point whatever
// the process locale.
float toFloat(std::string_view field) {
    return static_cast<float>(textToDouble(field));
}

} // namespace

ReportRow buildReportRow(std::span<const std::string_view> fields, bool finished) {
    ReportRow row;
    row.bIsFinished = finished;
    row.date.assign(fields[0]);
    row.EventID.assign(fields[1]);
    row.name.assign(fields[2]);
    // Only a finished result carries the measured fields 3 to 7. A recording start keeps the
    // kNoValue defaults from ReportRow.
    if (finished) {
        row.Integrated = toFloat(fields[3]);
        row.luval = toFloat(fields[4]);
        row.bIntegratedInRange = textToInt(fields[5]) != 0;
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
        // With more than 50 rows, the oldest row is dropped. Any unfinished rows are then removed,
        // so a pending start is replaced by whatever arrives next. For example, 51 rows become 50,
        // and then 51 again once the new row is pushed.
        if (rows.size() > kReportTrimAbove)
            rows.erase(rows.begin());
        std::erase_if(rows, [](const ReportRow& r) { return !r.bIsFinished; });
        rows.push_back(std::move(row));
    });
    hooks.reportListChanged(serviceIndex);
}
