/*
 * Lists the alarm changes the loudness log keeps, as CSV or as aligned text, or hands them to a
 * PDF writer passed in by the caller. Both listAlarms and alarmsAsPdf fetch through read, so the
 * same options pick the same rows in every format. Small helpers turn one row into the cells that
 * both listings share: the service as the menus number it, who acknowledged, and a value with its
 * unit only when the rule measures something.
 */
#include "tools/log/AlarmsCommand.h"

#include "core/alarms/AlarmEvents.h"
#include "core/loudnesslog/CsvWriter.h"
#include "core/loudnesslog/LogTime.h"
#include "pdfreport/AlarmsPdf.h"

#include <algorithm>
#include <vector>

namespace logtool {
namespace {

using namespace loudnesslog;

// The rule as the engine knows it; none for a name it does not know.
std::optional<AlarmRule> ruleOf(const AlarmRow& a) {
    return ruleFromName(a.rule);
}

std::string serviceNumber(const AlarmRow& a) {
    // The log keeps the 0-based service index, so 0 gives "1" and 31 gives "32". A row without a
    // service, the system's no-data alarm, gives an empty cell.
    return a.service ? std::to_string(*a.service + 1) : std::string();
}

std::string byOf(const AlarmRow& a) {
    // Only an acknowledgement has a who. Raised and cleared rows leave the cell empty, even when
    // byUser and byHost hold text.
    if (a.state != "acknowledged")
        return {};
    return a.byUser + "@" + a.byHost;
}

// The value as it means something: none for a rule that measures nothing.
std::optional<double> valueOf(const AlarmRow& a) {
    const std::optional<AlarmRule> rule = ruleOf(a);
    // A known rule whose unit is empty measures nothing, so its value is dropped even when one was
    // logged. A rule the engine does not know keeps whatever value the row has.
    return rule && valueUnit(*rule).empty() ? std::nullopt : a.value;
}

std::string_view unitOf(const AlarmRow& a) {
    const std::optional<AlarmRule> rule = ruleOf(a);
    // The unit needs both a known rule and a value. An unknown rule gives an empty unit even when
    // the row has a value.
    return rule && a.value ? valueUnit(*rule) : std::string_view();
}

int decimalsOf(const AlarmRow& a) {
    // stale and no-data values are written with no decimals; every other rule gets one.
    return a.rule == "stale" || a.rule == "no-data" ? 0 : 1;
}

// The header has thirteen columns. Each record below must write exactly thirteen cells in the same
// order, or every later column shifts.
void writeCsv(const std::vector<AlarmRow>& rows, std::ostream& out, CsvCells cells) {
    CsvWriter csv(out, cells);
    for (const char* column : {"time", "service", "service_name", "rule", "level", "state", "by",
                               "value", "unit", "detail", "source", "logger", "id"})
        csv.text(column);
    csv.endRecord();
    for (const AlarmRow& a : rows) {
        csv.text(isoMilliseconds(a.timeMs)).text(serviceNumber(a)).text(a.serviceName);
        csv.text(a.rule).text(a.level).text(a.state).text(byOf(a));
        const std::optional<double> value = valueOf(a);
        csv.number(value, decimalsOf(a));
        // The unit is blanked along with a dropped value, so a unit never stands in a row without
        // its number.
        csv.text(value ? unitOf(a) : std::string_view());
        // The episode number fills the id column.
        csv.text(a.detail).text(a.sourceAddress).text(a.logger).integer(a.episode);
        csv.endRecord();
    }
}

// One line per change, in the columns of the other text listings.
void writeText(const std::vector<AlarmRow>& rows, std::ostream& out) {
    for (const AlarmRow& a : rows) {
        // Text has no empty cells: a missing service shows as "-" and "(system)", which keeps the
        // two-space separated fields countable.
        const std::string service = a.service ? serviceNumber(a) : "-";
        out << isoSeconds(a.timeMs / 1000) << "  " << service << "  "
            << (a.service ? forTerminal(a.serviceName) : "(system)") << "  " << forTerminal(a.rule)
            << "  " << forTerminal(a.level) << "  " << forTerminal(a.state);
        // Only a known rule with a kept value prints a value; valueText formats it per rule and
        // takes a float.
        if (const std::optional<AlarmRule> rule = ruleOf(a); rule && valueOf(a))
            out << "  " << valueText(*rule, static_cast<float>(*a.value));
        if (!a.detail.empty())
            out << "  \"" << forTerminal(a.detail) << "\"";
        if (a.state == "acknowledged")
            out << "  by " << forTerminal(byOf(a));
        out << "\n";
    }
}

// The rows the options ask for; false (and told) when the log cannot say.
bool read(LogStorage& storage, const Command& c, std::vector<AlarmRow>& rows, std::ostream& err) {
    const std::optional<int> service =
        c.service >= 0 ? std::optional<int>(c.service) : std::nullopt;
    // The command's times are seconds and the log's are milliseconds. An open start is 0, and an
    // open end is 2^40 seconds, about 34,800 years ahead, so it covers everything kept.
    if (storage.alarms(c.from.value_or(0) * 1000, c.to.value_or(std::int64_t{1} << 40) * 1000,
                       service, rows) != SqlStatus::Ok) {
        err << "quelvox-log: cannot read the log: " << storage.lastError() << "\n";
        return false;
    }
    // The source filter runs in memory after the query, because storage.alarms takes no source.
    if (c.source)
        std::erase_if(rows, [&](const AlarmRow& a) { return a.sourceAddress != *c.source; });
    return true;
}

} // namespace

int listAlarms(LogStorage& storage, const Command& c, std::ostream& out, std::ostream& err) {
    std::vector<AlarmRow> rows;
    if (!read(storage, c, rows, err))
        return kFailed;
    // Any format but text is written as CSV here; --csv-raw chooses raw cells over neutralised
    // ones.
    if (c.format == "text")
        writeText(rows, out);
    else
        writeCsv(rows, out, c.csvRaw ? CsvCells::Raw : CsvCells::Neutralised);
    return kOk;
}

int alarmsAsPdf(LogStorage& storage, const Command& c, const AlarmsPdfWriter& pdf,
                std::ostream& err) {
    // The writer is a callable that is empty when the build has no PDF support; this is checked
    // before the log is read.
    if (!pdf) {
        err << "quelvox-log: this build cannot write PDF\n";
        return kFailed;
    }
    AlarmsPdfRequest request;
    if (!read(storage, c, request.alarms, err))
        return kFailed;
    const std::int64_t now = nowMs() / 1000;
    // Without --from, the period starts at the second of the first row returned. With no rows at
    // all, it starts now.
    request.fromSecond =
        c.from.value_or(request.alarms.empty() ? now : request.alarms.front().timeMs / 1000);
    request.toSecond = c.to.value_or(now);
    // The label counts services as the menus do: index 4 reads "service 5".
    request.services =
        c.service >= 0 ? "service " + std::to_string(c.service + 1) : std::string("all services");
    if (c.source)
        request.services += " of " + *c.source;
    request.outputPath = c.output;
    std::string error;
    if (!pdf(request, error)) {
        err << "quelvox-log: " << error << "\n";
        return kFailed;
    }
    return kOk;
}

} // namespace logtool
