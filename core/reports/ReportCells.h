#pragma once

#include "core/reception/ReportRow.h"
#include "core/reception/SlotTable.h"

#include <cstdint>
#include <string>

// Colours as 0x00BBGGRR, the layout of the colour settings.
using ColorRef = std::uint32_t;

constexpr ColorRef colorRef(int red, int green, int blue) {
    return static_cast<ColorRef>((red & 0xff) | (green & 0xff) << 8 | (blue & 0xff) << 16);
}

// The settings the report view reads, filled by the viewer from the settings record.
struct ReportViewOptions {
    int serviceMeterMode = 0;       // 1: programme loudness in the value box, else service loudness
    bool displayIntegrated = false; // Result shows the integrated value before the deviation
    bool handleMmlMsl = false;      // MML/MSL faults shown and counted as out of range
    bool flashWhenRecordingStarted = false;
    ColorRef colorOKBack = colorRef(230, 255, 230);
    ColorRef colorOKLabel = colorRef(0, 0, 0);
    ColorRef colorErrorBack = colorRef(255, 230, 230);
    ColorRef colorErrorLabel = colorRef(0, 0, 0);
    std::uint32_t staleAfterMs = 0; // a running service silent this long is stale; 0: never
    std::uint32_t feedSilentMs = 0; // how long no datagram of any kind has arrived
};

// Column numbers of a report list.
enum ReportColumn { kTimeColumn = 0, kEventIdColumn = 1, kNameColumn = 2, kResultColumn = 3 };

// What one cell of a report list shows. Unanswered cells stay as the list
// prepared them: empty, in its default colours.
struct ReportCell {
    bool answered = false;
    std::string text;
    ColorRef textColor = 0;
    ColorRef backColor = 0;
    bool bold = false;
};

// A loudness value set against the service's target and a tolerance.
struct LoudnessVerdict {
    std::string text; // "%.1f (+%.1f LU)" for a positive difference, else "%.1f (%.1f LU)"
    bool inRange = true;
};
LoudnessVerdict loudnessAgainstTarget(float value, float target, float tolerance);

// The answer for one cell. `row` is null when the list asks for a row the
// service does not have (any more); `live` supplies the programme loudness
// shown in the Result cell of a programme still being recorded.
ReportCell reportCell(const ReportRow* row, int column, const ServiceSlot& live,
                      const ReportViewOptions& options);

// The same, reading the row and the live values under the slot's lock. A
// service index outside the table or a negative row answers nothing.
ReportCell reportCell(const SlotTable& slots, int serviceIndex, int row, int column,
                      const ReportViewOptions& options);

// The Result text of a finished row: deviation (with the integrated value when
// displayed) and, with MML/MSL handling, the fault suffix; "- NA -" when a
// figure it shows cannot be true (see figures::). Such a row is drawn in
// neither the OK nor the error colours.
std::string finishedResultText(const ReportRow& row, const ReportViewOptions& options);
