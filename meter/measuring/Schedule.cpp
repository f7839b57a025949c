/*
 * Turns a CSV programme schedule into checked entries and answers when they start and stop. `load`
 * reads the file with a 4 MB cap and hands the text to `parse`. `parse` builds a new list and
 * moves it into `entries_` only when every line passed. `setServices` must come before `parse` for
 * service names to be checked. `due` lists the starts and stops inside a window, and `onAir` lists
 * what is already running. The events returned hold pointers into `entries_`, so they stay valid
 * only until the next successful parse replaces it.
 */
#include "meter/measuring/Schedule.h"

#include "core/files/TextNumbers.h"
#include "meter/measuring/SettingsFile.h"
#include "meter/measuring/TextTrim.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace meter {
namespace {

// Takes "HH:MM:SS" first, then "HH:MM" with seconds 0. `%n` and the check for '\0' refuse trailing
// text. For example, "12:30:15x" fails both forms, because the second form stops at offset 5,
// which holds ':'. `%2d` also takes one digit, so "7:05" is 07:05.
bool clockTime(const char* text, int& h, int& m, int& s) {
    int used = 0;
    s = 0;
    if (std::sscanf(text, "%2d:%2d:%2d%n", &h, &m, &s, &used) == 3 && text[used] == '\0')
        return h < 24 && m < 60 && s < 60 && h >= 0 && m >= 0 && s >= 0;
    used = 0;
    s = 0;
    if (std::sscanf(text, "%2d:%2d%n", &h, &m, &used) == 2 && text[used] == '\0')
        return h < 24 && m < 60 && h >= 0 && m >= 0;
    return false;
}

constexpr std::int64_t kDay = 86400;

// Local midnight of the day holding `t` (local epoch seconds).
std::int64_t midnight(std::int64_t t) {
    // A floored modulo, so times before 1970 still round down. For example, t = -1 gives ((-1 %
    // 86400) + 86400) % 86400 = 86399, so midnight is -86400.
    return t - ((t % kDay) + kDay) % kDay;
}

// The end of an entry's occurrence that starts at `start`.
std::int64_t occurrenceEnd(const ScheduleEntry& e, std::int64_t start) {
    if (!e.daily)
        return e.end;
    // A daily end at or before its start wraps to the next day. For example, 23:00 (82800) to
    // 01:00 (3600) lasts 3600 + 86400 - 82800 = 7200 seconds.
    return start + (e.end > e.start ? e.end - e.start : e.end + kDay - e.start);
}

constexpr std::size_t kMaxScheduleBytes = 4 * 1024 * 1024;

} // namespace

bool Schedule::knownService(const std::string& service) const {
    // With no service list, any name passes. Otherwise a service is known by an exact name or by
    // its 1-based number. With three services, "2" passes and "4" is refused.
    if (services_.empty())
        return true;
    for (const std::string& name : services_)
        if (name == service)
            return true;
    long long number = 0;
    return parseWholeInteger(service, 1, static_cast<long long>(services_.size()), number);
}

// A quote can open anywhere in a field and only toggles quoting, so a"b,c"d is one field, ab,cd.
// Each field is trimmed after unquoting, so spaces just inside quotes are lost too.
bool splitCsvLine(const std::string& line, std::vector<std::string>& fields) {
    fields.clear();
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.push_back(trim(field));
            field.clear();
        } else {
            field += c;
        }
    }
    fields.push_back(trim(field));
    return !quoted;
}

bool parseScheduleTime(const std::string& text, bool& daily, std::int64_t& seconds) {
    int h = 0, m = 0, s = 0;
    if (clockTime(text.c_str(), h, m, s)) {
        daily = true;
        seconds = h * 3600 + m * 60 + s;
        return true;
    }
    int year = 0, month = 0, day = 0, used = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &year, &month, &day, &used) != 3 || used != 10 ||
        text.size() < 12 || (text[10] != ' ' && text[10] != 'T') ||
        !clockTime(text.c_str() + 11, h, m, s) || month < 1 || month > 12 || day < 1 || day > 31 ||
        year < 1970)
        return false;
    // Local time written as if it were UTC: the schedule is compared with the
    // local clock read the same way, so no time zone enters.
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = h;
    t.tm_min = m;
    t.tm_sec = s;
    // timegm normalizes an out-of-range day into the next month. For example, 2023-02-31 becomes 3
    // March, so tm_mday reads 3, not 31.
    const std::time_t value = timegm(&t);
    if (t.tm_mday != day) // 31 February and the like
        return false;
    daily = false;
    seconds = static_cast<std::int64_t>(value);
    return true;
}

bool Schedule::parse(const std::string& text, std::string& error) {
    std::vector<ScheduleEntry> entries;
    std::string utf8 = text;
    if (!takeUtf8Text(utf8, error))
        return false;
    std::istringstream lines(utf8);
    std::string line;
    std::vector<std::string> fields;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        const std::string trimmed = trim(line);
        if (trimmed.empty() || trimmed[0] == '#')
            continue;
        if (!splitCsvLine(trimmed, fields)) {
            error = "line " + std::to_string(number) + ": unclosed quote";
            return false;
        }
        if (entries.empty() && number == 1 && !fields.empty() && fields[0] == "start")
            continue; // the column names
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
        if (fields.size() != 5)
            return fail("expected 5 fields: start, end, service, event id, programme name");
        ScheduleEntry e;
        e.line = number;
        bool endDaily = false;
        // Both times must be the same kind: two dates, or two times of day.
        if (!parseScheduleTime(fields[0], e.daily, e.start) ||
            !parseScheduleTime(fields[1], endDaily, e.end) || endDaily != e.daily)
            return fail("times are 'YYYY-MM-DD HH:MM[:SS]' or, daily, 'HH:MM[:SS]', both alike");
        if (!e.daily && e.end <= e.start)
            return fail("the end lies before the start");
        // Equal daily times would otherwise count as a 24-hour programme under the wrap in
        // occurrenceEnd.
        if (e.daily && e.end == e.start)
            return fail("the end equals the start");
        e.service = fields[2];
        e.eventId = fields[3];
        e.name = fields[4];
        if (e.service.empty() || e.eventId.empty() || e.name.empty())
            return fail("service, event id and programme name may not be empty");
        if (!isPrintableText(e.eventId) || !isPrintableText(e.name))
            return fail("a control character (a tab, a line break) in the event id or name");
        if (e.eventId.size() > kMaxEventIdBytes)
            return fail("the event id is longer than " + std::to_string(kMaxEventIdBytes) +
                        " bytes");
        if (e.name.size() > kMaxProgrammeNameBytes)
            return fail("the programme name is longer than " +
                        std::to_string(kMaxProgrammeNameBytes) + " bytes");
        // This check depends on the list given to setServices. With an empty list, every service
        // passes.
        if (!knownService(e.service))
            return fail("no service '" + shortened(e.service) + "' (a name or 1.." +
                        std::to_string(services_.size()) + ")");
        entries.push_back(std::move(e));
    }
    // Reached only if every line passed, so a refused line leaves the previous entries in place.
    entries_ = std::move(entries);
    return true;
}

bool Schedule::load(const std::string& path, std::string& error) {
    std::string text;
    if (!readSettingsFile(path, kMaxScheduleBytes, text, error))
        return false;
    if (!parse(text, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

std::vector<ScheduleEvent> Schedule::due(std::int64_t from, std::int64_t to) const {
    struct Timed {
        std::int64_t at;
        ScheduleEvent event;
    };
    std::vector<Timed> found;
    // The window is half-open, (from, to], so successive calls whose `from` is the previous `to`
    // report each boundary exactly once.
    from = std::max(from, to - 2 * kDay); // a clock jump never replays old days
    auto consider = [&](std::int64_t at, bool start, const ScheduleEntry& e) {
        if (at > from && at <= to)
            found.push_back({at, {start, &e, at}});
    };
    for (const ScheduleEntry& e : entries_) {
        if (!e.daily) {
            consider(e.start, true, e);
            consider(e.end, false, e);
            continue;
        }
        // An end before the start falls on the next day, so it gets one day added.
        const std::int64_t end = e.end > e.start ? e.end : e.end + kDay;
        // Every day whose occurrence could fall in the interval.
        for (std::int64_t day = midnight(from) - kDay; day <= midnight(to); day += kDay) {
            consider(day + e.start, true, e);
            consider(day + end, false, e);
        }
    }
    // Stable, so events of the same kind at the same second keep the file's line order.
    std::stable_sort(found.begin(), found.end(), [](const Timed& a, const Timed& b) {
        return a.at != b.at ? a.at < b.at : (!a.event.start && b.event.start);
    });
    std::vector<ScheduleEvent> events;
    for (const Timed& t : found)
        events.push_back(t.event);
    return events;
}

// Checks both the previous day's occurrence and the current day's. At 00:30, a programme from
// 23:00 to 01:00 matches through the previous day's 23:00 start. A dated entry matches when start
// <= at < end.
std::vector<ScheduleEvent> Schedule::onAir(std::int64_t at) const {
    std::vector<ScheduleEvent> found;
    for (const ScheduleEntry& e : entries_) {
        // A daily programme on air began today or, across midnight, yesterday.
        const std::vector<std::int64_t> starts =
            e.daily
                ? std::vector<std::int64_t>{midnight(at) - kDay + e.start, midnight(at) + e.start}
                : std::vector<std::int64_t>{e.start};
        for (const std::int64_t start : starts)
            if (start <= at && at < occurrenceEnd(e, start))
                found.push_back({true, &e, start});
    }
    return found;
}

} // namespace meter
