/*
 * Turns one report row and its service's live values into what a report list cell shows: its text,
 * text and back colours, and boldness. The table version of reportCell reads the row under the
 * slot's lock and passes it to the row version. That version picks colours from the row's state,
 * checked in order: unfinished, implausible, in range, out of range. It then picks the text by
 * column; the Result of an unfinished row shows the live programme loudness against the target
 * instead. The file also shortens the Time cell against today and shares a list's width among its
 * four columns.
 */
#include "core/reports/ReportCells.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace {

constexpr float kNoLoudness = -70.0f;
constexpr const char* kNoValue = "- NA -";
constexpr ColorRef kWhite = colorRef(255, 255, 255);
constexpr ColorRef kUnfinishedText = colorRef(10, 10, 80);
constexpr ColorRef kNoValueText = colorRef(1, 2, 32);
constexpr ColorRef kInRangeText = colorRef(10, 140, 20);
constexpr ColorRef kOutOfRangeText = colorRef(200, 20, 10);

// printf into a string of whatever length it needs, so that extreme values
// are never cut off.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
    char buffer[128];
    va_list args;
    va_start(args, pattern);
    va_list again;
    // The first vsnprintf uses up `args`, so a copy is kept for the second pass. A negative length
    // gives an empty string. A 200-character result gives length 200, which is not below 128, so
    // the string is resized to 200 and written again; the +1 leaves room for the terminator the
    // call always writes.
    va_copy(again, args);
    const int length = std::vsnprintf(buffer, sizeof buffer, pattern, args);
    va_end(args);
    std::string out;
    if (length < 0) {
        va_end(again);
        return out;
    }
    if (static_cast<std::size_t>(length) < sizeof buffer) {
        out.assign(buffer, static_cast<std::size_t>(length));
    } else {
        out.resize(static_cast<std::size_t>(length));
        std::vsnprintf(out.data(), out.size() + 1, pattern, again);
    }
    va_end(again);
    return out;
}

// A finished row whose figures cannot be true has no result to judge.
bool hasPlausibleResult(const ReportRow& row, const ReportViewOptions& options) {
    if (!figures::isPlausibleDeviation(row.luval))
        return false;
    if (options.displayIntegrated && !figures::isPlausibleLoudness(row.Integrated))
        return false;
    if (options.handleMmlMsl &&
        !(figures::isPlausibleDeviation(row.MMLval) && figures::isPlausibleDeviation(row.MSLval)))
        return false;
    return true;
}

// Only called on rows that passed hasPlausibleResult. With MML/MSL handling, any nonzero MML or
// MSL value puts the row out of range, whatever bIntegratedInRange says.
bool countsInRange(const ReportRow& row, const ReportViewOptions& options) {
    if (options.handleMmlMsl && (row.MMLval != 0.0f || row.MSLval != 0.0f))
        return false;
    return row.bIntegratedInRange;
}

// With luval 1.5 and Integrated -24.5 this gives "-24.5 (-1.5 LU)", and alone "+1.5 LU". A zero
// deviation alone is "0 LU", without a decimal.
std::string deviationText(const ReportRow& row, bool displayIntegrated) {
    const double lu = std::fabs(row.luval);
    // The measuring system's sign is the opposite of the one shown beside the
    // integrated value, and the same as the one shown alone.
    if (displayIntegrated) {
        if (row.luval == 0.0f)
            return format("%.1f (0.0 LU)", row.Integrated);
        if (row.luval > 0.0f)
            return format("%.1f (-%.1f LU)", row.Integrated, lu);
        return format("%.1f (+%.1f LU)", row.Integrated, lu);
    }
    if (row.luval == 0.0f)
        return "0 LU";
    if (row.luval > 0.0f)
        return format("+%.1f LU", lu);
    return format("-%.1f LU", lu);
}

// Only magnitudes are shown. MML -2.0 with MSL 0.5 gives " (MML 2.0 LU, MSL 0.5 LU)"; only one
// nonzero gives just its own part; none gives an empty suffix.
std::string faultSuffix(const ReportRow& row) {
    const bool mml = row.MMLval != 0.0f;
    const bool msl = row.MSLval != 0.0f;
    if (mml && msl)
        return format(" (MML %.1f LU, MSL %.1f LU)", std::fabs(row.MMLval), std::fabs(row.MSLval));
    std::string suffix;
    if (mml)
        suffix += format(" (MML %.1f LU)", std::fabs(row.MMLval));
    if (msl)
        suffix += format(" (MSL %.1f LU)", std::fabs(row.MSLval));
    return suffix;
}

// -70 is the marker for no programme loudness yet. The text colour set here replaces the
// unfinished colour set earlier in reportCell, and the cell is bold in both branches.
void answerLiveResult(ReportCell& cell, const ServiceSlot& live) {
    if (live.programLoudness == kNoLoudness ||
        !figures::isPlausibleLoudness(live.programLoudness) ||
        !figures::isPlausibleTarget(live.target)) {
        cell.text = kNoValue;
        cell.textColor = kNoValueText;
    } else {
        const LoudnessVerdict verdict =
            loudnessAgainstTarget(live.programLoudness, live.target, live.programTolerance);
        cell.text = verdict.text;
        cell.textColor = verdict.inRange ? kInRangeText : kOutOfRangeText;
    }
    cell.backColor = kWhite;
    cell.bold = true;
}

} // namespace

// The tolerance is inclusive. Value -21.0 against target -23.0 with tolerance 1.0 gives diff 2.0,
// text "-21.0 (+2.0 LU)", out of range. A negative diff carries its own minus sign, and a zero
// diff shows "(0.0 LU)".
LoudnessVerdict loudnessAgainstTarget(float value, float target, float tolerance) {
    const float diff = value - target;
    LoudnessVerdict verdict;
    verdict.inRange = tolerance >= std::fabs(diff);
    verdict.text = diff > 0.0f ? format("%.1f (+%.1f LU)", value, diff)
                               : format("%.1f (%.1f LU)", value, diff);
    return verdict;
}

// Uses the same plausibility test as the colour choice in reportCell, so "- NA -" always comes
// with the no-value colour.
std::string finishedResultText(const ReportRow& row, const ReportViewOptions& options) {
    if (!hasPlausibleResult(row, options))
        return kNoValue;
    std::string text = deviationText(row, options.displayIntegrated);
    if (options.handleMmlMsl)
        text += faultSuffix(row);
    return text;
}

ReportCell reportCell(const ReportRow* row, int column, const ServiceSlot& live,
                      const ReportViewOptions& options) {
    ReportCell cell;
    // A null row leaves the cell unanswered, so the list keeps its own defaults.
    if (row == nullptr)
        return cell;
    cell.answered = true;
    if (!row->bIsFinished) {
        cell.textColor = kUnfinishedText;
        cell.backColor = kWhite;
    } else if (!hasPlausibleResult(*row, options)) {
        // Neither OK nor an error: nothing can be said of figures that cannot be true.
        cell.textColor = kNoValueText;
        cell.backColor = kWhite;
    } else if (countsInRange(*row, options)) {
        cell.textColor = options.colorOKLabel;
        cell.backColor = options.colorOKBack;
    } else {
        cell.textColor = options.colorErrorLabel;
        cell.backColor = options.colorErrorBack;
    }
    // Colours are fixed before the column is looked at. An unknown column gives an answered cell
    // with those colours and empty text.
    switch (column) {
    case kTimeColumn:
        cell.text = row->date;
        break;
    case kEventIdColumn:
        cell.text = row->EventID;
        break;
    case kNameColumn:
        cell.text = row->name;
        break;
    case kResultColumn:
        // `live` is read only for an unfinished row's Result cell.
        if (row->bIsFinished)
            cell.text = finishedResultText(*row, options);
        else
            answerLiveResult(cell, live);
        break;
    default:
        break;
    }
    return cell;
}

ReportCell reportCell(const SlotTable& slots, int serviceIndex, int row, int column,
                      const ReportViewOptions& options) {
    if (!SlotTable::isValidIndex(serviceIndex) || row < 0)
        return {};
    return slots.read(serviceIndex, [&](const ServiceSlot& slot) {
        const auto index = static_cast<std::size_t>(row);
        // A row past the end of the list gives null, and so an unanswered cell.
        const ReportRow* found = index < slot.reportRows.size() ? &slot.reportRows[index] : nullptr;
        return reportCell(found, column, slot, options);
    });
}

namespace {

struct ReportTime {
    CalendarDay day;
    std::string_view clock; // "HH:MM:SS"
};

bool isDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

int number(std::string_view digits) {
    int value = 0;
    for (const char c : digits)
        value = value * 10 + (c - '0');
    return value;
}

bool isDateSeparator(char c) {
    return c == '-' || c == '/' || c == '.';
}

// "YYYY-MM-DD HH:MM:SS", with nothing before or after it.
bool parseReportTime(std::string_view text, ReportTime& out) {
    // The text must be exactly 19 characters, with the second date separator the same as the
    // first; fields are checked at fixed positions.
    if (text.size() != 19 || !isDateSeparator(text[4]) || text[7] != text[4] ||
        (text[10] != ' ' && text[10] != 'T') || text[13] != ':' || text[16] != ':')
        return false;
    for (const std::size_t at : {0u, 5u, 8u, 11u, 14u, 17u})
        if (!isDigits(text.substr(at, at == 0 ? 4 : 2)))
            return false;
    out.day = {number(text.substr(0, 4)), number(text.substr(5, 2)), number(text.substr(8, 2))};
    // `clock` points into the caller's text, so it lives only as long as that text;
    // compactReportTime copies it at once.
    out.clock = text.substr(11);
    // Only the month and day ranges are checked, not whether the day exists in that month.
    return out.day.month >= 1 && out.day.month <= 12 && out.day.day >= 1 && out.day.day <= 31;
}

} // namespace

std::string compactReportTime(std::string_view date, const CalendarDay& today) {
    ReportTime time;
    if (!parseReportTime(date, time))
        return std::string(date);
    const std::string clock(time.clock);
    // The shorter forms are always rebuilt with '-' and a space, even when the input used '/', '.'
    // or 'T'.
    if (time.day.year != today.year)
        return format("%04d-%02d-%02d %s", time.day.year, time.day.month, time.day.day,
                      clock.c_str());
    if (time.day.month != today.month || time.day.day != today.day)
        return format("%02d-%02d %s", time.day.month, time.day.day, clock.c_str());
    return clock;
}

// For example, with 500 available and needs of result 150, time 120, eventId 100 and name 200, 230
// is left after result and time. Since 100 + 200 exceeds 230, Event_ID gets min(100, 76) = 76 and
// Name gets 154. Negative inputs count as 0.
ReportColumnWidths fitReportColumns(int available, const ReportColumnWidths& needed) {
    ReportColumnWidths out;
    int rest = std::max(available, 0);
    out.result = std::clamp(needed.result, 0, rest);
    rest -= out.result;
    out.time = std::clamp(needed.time, 0, rest);
    rest -= out.time;
    const int eventId = std::max(needed.eventId, 0);
    out.eventId =
        eventId + std::max(needed.name, 0) <= rest ? eventId : std::min(eventId, rest / 3);
    out.name = rest - out.eventId;
    return out;
}
