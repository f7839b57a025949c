/*
 * Converts Unix times to ISO 8601 UTC text and reads such text back into Unix seconds. Formatting
 * floors the seconds to whole days and splits them into a March-based civil date. Years 0 to 9999
 * fill a fixed template by hand, and any other year goes through snprintf. Parsing moves one
 * cursor through digits and expect, which advance only on a match, then checks the ranges and
 * applies any zone offset before turning the date back into days.
 */
#include "core/loudnesslog/LogTime.h"

#include <chrono>
#include <cstdio>

namespace loudnesslog {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count as months of the previous year, so each leap day falls at the end
    // of its counting year.
    y -= m <= 2;
    // Rounds down for negative years, so every era covers 400 whole years.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Days since March 1. For example m=1, d=1 gives (153*10+2)/5 = 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Traced for 1970-01-01: y=1969, era=4, yoe=369, doy=306, doe=135080, and 584388+135080-719468
    // = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month, day;
};

Civil civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // Adds one year back for January and February, undoing the March-based year.
    return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

// Rounds toward minus infinity. For example floorDiv(-1, 86400) = -1, so one second before 1970 is
// 1969-12-31T23:59:59.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

std::string formatWide(std::int64_t seconds, int millis);

// Value must be 0 to 99.
void two(char* at, int value) {
    at[0] = static_cast<char>('0' + value / 10);
    at[1] = static_cast<char>('0' + value % 10);
}

std::string format(std::int64_t seconds, int millis) {
    const std::int64_t days = floorDiv(seconds, 86400);
    const Civil c = civilFromDays(days);
    // Only four-digit, non-negative years fit the fixed template.
    if (c.year >= 0 && c.year <= 9999) {
        // Exports write one of these per row: no printf.
        const int rest = static_cast<int>(seconds - days * 86400);
        char text[] = "0000-00-00T00:00:00.000Z";
        const int year = static_cast<int>(c.year);
        two(text, year / 100);
        two(text + 2, year % 100);
        two(text + 5, static_cast<int>(c.month));
        two(text + 8, static_cast<int>(c.day));
        two(text + 11, rest / 3600);
        two(text + 14, rest / 60 % 60);
        two(text + 17, rest % 60);
        // Negative millis selects the seconds-only text: the first 19 characters and a Z.
        if (millis < 0)
            return std::string(text, 19) + "Z";
        // For example 250 writes '2', then "50".
        text[20] = static_cast<char>('0' + millis / 100);
        two(text + 21, millis % 100);
        return std::string(text, 24);
    }
    return formatWide(seconds, millis);
}

// %04lld pads to four digits, but it also prints longer years and a minus sign.
std::string formatWide(std::int64_t seconds, int millis) {
    const std::int64_t days = floorDiv(seconds, 86400);
    const std::int64_t rest = seconds - days * 86400;
    const Civil c = civilFromDays(days);
    char text[80];
    if (millis < 0)
        std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02d:%02d:%02dZ",
                      static_cast<long long>(c.year), c.month, c.day, static_cast<int>(rest / 3600),
                      static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
    else
        std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02d:%02d:%02d.%03dZ",
                      static_cast<long long>(c.year), c.month, c.day, static_cast<int>(rest / 3600),
                      static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60), millis);
    return text;
}

// Reads exactly `width` digits at `pos`.
bool digits(std::string_view text, std::size_t& pos, int width, int& out) {
    // Fails without moving pos when fewer than width characters remain.
    if (pos + static_cast<std::size_t>(width) > text.size())
        return false;
    int value = 0;
    for (int k = 0; k < width; ++k) {
        const char c = text[pos + static_cast<std::size_t>(k)];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    pos += static_cast<std::size_t>(width);
    out = value;
    return true;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c)
        return false;
    ++pos;
    return true;
}

unsigned daysInMonth(int year, int month) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // For example 1900 is not a leap year, but 2000 is.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // month must be 1 to 12. The caller's month test runs first through short-circuit evaluation.
    return month == 2 && leap ? 29 : kDays[month - 1];
}

} // namespace

std::string isoSeconds(std::int64_t unixSeconds) {
    return format(unixSeconds, -1);
}

std::string isoMilliseconds(std::int64_t unixMs) {
    // Flooring keeps millis within 0 to 999. For example -1 ms gives seconds -1 and millis 999.
    const std::int64_t seconds = floorDiv(unixMs, 1000);
    return format(seconds, static_cast<int>(unixMs - seconds * 1000));
}

std::optional<std::int64_t> parseIsoTime(std::string_view text) {
    std::size_t pos = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!digits(text, pos, 4, year) || !expect(text, pos, '-') || !digits(text, pos, 2, month) ||
        !expect(text, pos, '-') || !digits(text, pos, 2, day))
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || static_cast<unsigned>(day) > daysInMonth(year, month))
        return std::nullopt;
    int offsetMinutes = 0;
    // A date alone means midnight UTC.
    if (pos < text.size()) {
        if (!(expect(text, pos, 'T') || expect(text, pos, ' ')) || !digits(text, pos, 2, hour) ||
            !expect(text, pos, ':') || !digits(text, pos, 2, minute))
            return std::nullopt;
        // The comma expression steps past ':' and then requires two digits.
        if (pos < text.size() && text[pos] == ':' && (++pos, !digits(text, pos, 2, second)))
            return std::nullopt;
        // A second of 60 is refused.
        if (hour > 23 || minute > 59 || second > 59)
            return std::nullopt;
        if (pos < text.size()) {
            const char zone = text[pos++];
            if (zone == 'Z' || zone == 'z') {
                // UTC
            } else if (zone == '+' || zone == '-') {
                int oh = 0, om = 0;
                if (!digits(text, pos, 2, oh) || !expect(text, pos, ':') ||
                    !digits(text, pos, 2, om) || oh > 23 || om > 59)
                    return std::nullopt;
                // The local time is ahead by a plus offset. For example 12:00+02:00 subtracts 120
                // minutes, giving 10:00 UTC.
                offsetMinutes = (zone == '+' ? 1 : -1) * (oh * 60 + om);
            } else {
                return std::nullopt;
            }
        }
    }
    // Any trailing text, such as fractional seconds, rejects the whole text.
    if (pos != text.size())
        return std::nullopt;
    return daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
           hour * 3600 + minute * 60 + second - offsetMinutes * 60;
}

// Milliseconds since 1970 by the system clock.
std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace loudnesslog
