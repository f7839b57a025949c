/*
 * Writes the log's programme results and loudness rows as CSV through `CsvWriter`. `sourcesFor`
 * lists the senders a query covers, narrowed to one address when one is named. `writeResultsCsv`
 * reads every programme row for those senders before writing anything. `writeLoudnessCsv` streams
 * second or minute rows through storage callbacks, so rows read before a failing read are already
 * written. Both flush the stream and report a write failure through `error`.
 */
#include "core/loudnesslog/LogExport.h"

#include "core/loudnesslog/CsvWriter.h"
#include "core/loudnesslog/LogTime.h"

namespace loudnesslog {
namespace {

std::optional<double> loudness(const std::optional<std::int16_t>& tenthsValue) {
    // Stored tenths become LU(FS): -231 gives -23.1; an absent value stays absent and becomes an
    // empty cell.
    return tenthsValue ? std::optional<double>(fromTenths(*tenthsValue)) : std::nullopt;
}

// A service as the wall's menus and tiles count it, 1 to 32; the log keeps
// the datagrams' index, 0 to 31.
int shownService(int index) {
    // Index 0 is shown as service 1, index 31 as 32.
    return index + 1;
}

} // namespace

bool resultIsOk(const ProgrammeRow& r) {
    // A missing fault value counts as 0, meaning no fault; a missing in-range flag counts as
    // false.
    return r.inRange.value_or(false) && r.maxMomentaryFault.value_or(0.0) <= 0.0 &&
           r.maxShortTermFault.value_or(0.0) <= 0.0;
}

SqlStatus sourcesFor(LogStorage& storage, const std::optional<std::string>& source,
                     std::vector<SourceInfo>& out) {
    const SqlStatus status = storage.sources(out);
    // The list is filtered even when the read failed; an unknown address leaves it empty with Ok
    // status.
    if (source)
        std::erase_if(out, [&](const SourceInfo& s) { return s.address != *source; });
    return status;
}

bool writeResultsCsv(LogStorage& storage, const ExportQuery& query, std::ostream& out,
                     std::string& error, bool header, CsvCells cells) {
    // Results are few: all are read before anything is written, so a read
    // that fails leaves no header that looks like an empty answer.
    std::vector<SourceInfo> sources;
    std::vector<ProgrammeRow> rows;
    SqlStatus status = sourcesFor(storage, query.source, sources);
    // Stops at the first sender whose read fails; the status check after the loop then discards
    // everything collected.
    for (auto s = sources.begin(); status == SqlStatus::Ok && s != sources.end(); ++s) {
        std::vector<ProgrammeRow> ofSource;
        // Programme times are in milliseconds while the query is in seconds; the period is
        // [fromSecond, toSecond).
        status = storage.programmes(s->id, query.service, query.fromSecond * 1000,
                                    query.toSecond * 1000, ofSource);
        rows.insert(rows.end(), ofSource.begin(), ofSource.end());
    }
    if (status != SqlStatus::Ok) {
        error = storage.lastError();
        return false;
    }
    CsvWriter csv(out, cells);
    if (header) {
        for (const char* column :
             {"source", "service", "service_name", "received_utc", "kind", "date", "event_id",
              "programme", "integrated_lufs", "deviation_lu", "in_range", "max_momentary_fault_lu",
              "max_short_term_fault_lu"})
            csv.text(column);
        csv.endRecord();
    }
    for (const ProgrammeRow& p : rows) {
        csv.text(p.sourceAddress).integer(shownService(p.service)).text(p.serviceName);
        // A finished record is a result; any other record is a recording start.
        csv.text(isoMilliseconds(p.receivedMs)).text(p.finished ? "result" : "start");
        csv.text(p.date).text(p.eventId).text(p.name);
        csv.number(p.integrated).number(p.deviation);
        // True gives 1, false gives 0 and a missing flag gives an empty cell.
        if (p.inRange)
            csv.integer(*p.inRange ? 1 : 0);
        else
            csv.empty();
        csv.number(p.maxMomentaryFault).number(p.maxShortTermFault);
        csv.endRecord();
    }
    // Flushing before the state check makes a buffered write error show up here.
    out.flush();
    if (!out) {
        error = "cannot write the output";
        return false;
    }
    return true;
}

bool writeLoudnessCsv(LogStorage& storage, const ExportQuery& query, Resolution resolution,
                      std::ostream& out, std::string& error, bool header, CsvCells cells) {
    // The header is written only after the sender list was read, so a failed read writes nothing.
    CsvWriter csv(out, cells);
    std::vector<SourceInfo> sources;
    SqlStatus status = sourcesFor(storage, query.source, sources);
    if (status != SqlStatus::Ok) {
        error = storage.lastError();
        return false;
    }
    if (resolution == Resolution::Seconds) {
        if (header) {
            for (const char* column :
                 {"source", "service", "time_utc", "running", "momentary_max_lufs",
                  "momentary_min_lufs", "integrated_lufs", "loudness_range_lu", "target_lufs"})
                csv.text(column);
            // Adds one column per channel slot, channel_1_max_db up to channel_8_max_db.
            for (int c = 1; c <= kChannelSlots; ++c)
                csv.text("channel_" + std::to_string(c) + "_max_db");
            csv.endRecord();
        }
        for (const SourceInfo& source : sources) {
            // Each row is written from inside the read callback, so the output grows while the
            // database is read.
            status = storage.seconds(
                source.id, query.service, query.fromSecond, query.toSecond,
                [&](const SecondRow& r) {
                    csv.text(source.address).integer(shownService(r.service));
                    csv.text(isoSeconds(r.second)).integer(r.running);
                    csv.number(loudness(r.momentaryMax));
                    csv.number(loudness(r.momentaryMin));
                    csv.number(loudness(r.integrated));
                    csv.number(loudness(r.loudnessRange));
                    // The target has no absent state, so this column always has a value.
                    csv.number(fromTenths(r.target));
                    for (std::size_t c = 0; c < kChannelSlots; ++c) {
                        // Each stored byte is a signed count of half dB: 0xEC is -20, written as
                        // -10.0. Channels beyond the stored bytes get empty cells, so every row
                        // has the same number of columns.
                        if (c < r.channelMax.size())
                            csv.number(static_cast<signed char>(r.channelMax[c]) / 2.0);
                        else
                            csv.empty();
                    }
                    csv.endRecord();
                });
            // Leaving the loop keeps the failing status for the shared check after both branches.
            if (status != SqlStatus::Ok)
                break;
        }
    } else {
        if (header) {
            for (const char* column :
                 {"source", "service", "time_utc", "momentary_min_lufs", "momentary_max_lufs",
                  "momentary_mean_lufs", "integrated_lufs", "loudness_range_lu", "target_lufs"})
                csv.text(column);
            csv.endRecord();
        }
        for (const SourceInfo& source : sources) {
            status = storage.minutes(source.id, query.service, query.fromSecond, query.toSecond,
                                     [&](const MinuteRow& r) {
                                         csv.text(source.address).integer(shownService(r.service));
                                         csv.text(isoSeconds(r.minute));
                                         csv.number(loudness(r.momentaryMin));
                                         csv.number(loudness(r.momentaryMax));
                                         csv.number(loudness(r.momentaryMean));
                                         csv.number(loudness(r.integrated));
                                         csv.number(loudness(r.loudnessRange));
                                         csv.number(fromTenths(r.target));
                                         csv.endRecord();
                                     });
            if (status != SqlStatus::Ok)
                break;
        }
    }
    // Rows written before the failure stay in `out`; the caller learns of the failure only through
    // the return value.
    if (status != SqlStatus::Ok) {
        error = storage.lastError();
        return false;
    }
    out.flush();
    if (!out) {
        error = "cannot write the output";
        return false;
    }
    return true;
}

} // namespace loudnesslog
