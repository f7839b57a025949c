#pragma once

#include "core/reception/ReportRow.h"
#include "core/reception/SlotTable.h"

#include <cstdint>
#include <string>
#include <string_view>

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

// A calendar day, as the viewer's local clock gives it.
struct CalendarDay {
    int year = 0;
    int month = 0; // 1..12
    int day = 0;   // 1..31
};

// The Time cell as a report list shows it: "HH:MM:SS" for a report of
// `today`, "MM-DD HH:MM:SS" for another day of this year, the whole
// "YYYY-MM-DD HH:MM:SS" for another year. The measuring system writes
// "YYYY-MM-DD HH:MM:SS" (a 'T', '/' or '.' in place of the separators is
// read too); any other text is shown as it came.
std::string compactReportTime(std::string_view date, const CalendarDay& today);

// Widths in pixels of the four columns of a report list.
struct ReportColumnWidths {
    int time = 0;
    int eventId = 0;
    int name = 0;
    int result = 0;
};

// Fits the columns into a list `available` pixels wide, given the width each
// column needs to show its widest text whole. Result comes first and is only
// cut when the list is narrower than it; Time comes next; Event_ID and Name
// share the rest, Event_ID taking at most a third of it when both cannot be
// whole. The widths add up to `available` (Name takes what is spare).
ReportColumnWidths fitReportColumns(int available, const ReportColumnWidths& needed);
