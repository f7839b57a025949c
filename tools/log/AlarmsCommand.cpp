#include "tools/log/AlarmsCommand.h"

#include "core/loudnesslog/CsvWriter.h"
#include "core/loudnesslog/LogTime.h"

#include <algorithm>
#include <vector>

namespace logtool {
namespace {

using namespace loudnesslog;

// The unit of the value each rule keeps.
std::string_view unitOf(const std::string& rule) {
    if (rule == "loudness" || rule == "silence")
        return "LUFS";
    if (rule == "peak")
        return "dB";
    if (rule == "programme")
        return "LU";
    if (rule == "stale" || rule == "no-data")
        return "s";
    return {};
}

std::string serviceNumber(const AlarmRow& a) {
    return a.service ? std::to_string(*a.service + 1) : std::string();
}

std::string byOf(const AlarmRow& a) {
    if (a.state != "acknowledged")
        return {};
    return a.byUser + "@" + a.byHost;
}

// The value as it means something: none for a rule that measures nothing.
std::optional<double> valueOf(const AlarmRow& a) {
    return unitOf(a.rule).empty() ? std::nullopt : a.value;
}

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
        csv.number(value, a.rule == "stale" || a.rule == "no-data" ? 0 : 1);
        csv.text(value ? unitOf(a.rule) : std::string_view());
        csv.text(a.detail).text(a.sourceAddress).text(a.logger).integer(a.episode);
        csv.endRecord();
    }
}

// One line per change, in the columns of the other text listings.
void writeText(const std::vector<AlarmRow>& rows, std::ostream& out) {
    for (const AlarmRow& a : rows) {
        const std::string service = a.service ? serviceNumber(a) : "-";
        out << isoSeconds(a.timeMs / 1000) << "  " << service << "  "
            << (a.service ? forTerminal(a.serviceName) : "(system)") << "  " << forTerminal(a.rule)
            << "  " << forTerminal(a.level) << "  " << forTerminal(a.state);
        if (const std::optional<double> value = valueOf(a))
            out << "  " << fixedNumber(*value, a.rule == "stale" || a.rule == "no-data" ? 0 : 1)
                << " " << unitOf(a.rule);
        if (!a.detail.empty())
            out << "  \"" << forTerminal(a.detail) << "\"";
        if (a.state == "acknowledged")
            out << "  by " << forTerminal(byOf(a));
        out << "\n";
    }
}

} // namespace

int listAlarms(LogStorage& storage, const Command& c, std::ostream& out, std::ostream& err) {
    std::vector<AlarmRow> rows;
    const std::optional<int> service =
        c.service >= 0 ? std::optional<int>(c.service) : std::nullopt;
    if (storage.alarms(c.from.value_or(0) * 1000, c.to.value_or(std::int64_t{1} << 40) * 1000,
                       service, rows) != SqlStatus::Ok) {
        err << "quelvox-log: cannot read the log: " << storage.lastError() << "\n";
        return kFailed;
    }
    if (c.source)
        std::erase_if(rows, [&](const AlarmRow& a) { return a.sourceAddress != *c.source; });
    if (c.format == "text")
        writeText(rows, out);
    else
        writeCsv(rows, out, c.csvRaw ? CsvCells::Raw : CsvCells::Neutralised);
    return kOk;
}

} // namespace logtool
