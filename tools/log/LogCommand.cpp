/*
 * Runs the quelvox-log command line. parseCommand turns the arguments into a Command and rejects
 * bad values and combinations. runCommand then prints help or the version, or works out the
 * database to use (targetOf) and opens it: read-only for every command but prune. It then checks
 * that a named source exists and runs the command, either as a PDF through a writer passed in or
 * as a listing or CSV export. Listings go through Output, which is either standard output or an
 * atomic file that is committed only when the command finished whole. forTerminal is applied to
 * logged network text before it reaches a terminal.
 */
#include "tools/log/LogCommand.h"

#include "core/files/AtomicOutput.h"
#include "core/files/FileSystem.h"
#include "core/files/TextNumbers.h"
#include "core/locations/DataFolders.h"
#include "core/loudnesslog/CsvWriter.h"
#include "core/loudnesslog/LogExport.h"
#include "core/loudnesslog/LogStorage.h"
#include "core/loudnesslog/LogTime.h"
#include "core/settings/ViewerSettings.h"
#include "core/version/ProgramVersion.h"
#include "pdfreport/PdfReport.h"
#include "tools/log/AlarmsCommand.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace logtool {
namespace {

using namespace loudnesslog;

// Only these words are command names. Only the first one is taken; a second one is rejected as an
// unknown argument.
const std::set<std::string> kCommands = {"sources", "services", "results", "loudness",
                                         "events",  "prune",    "check",   "alarms"};

// parseWholeInteger keeps the value within low..high. The bounds passed here (1 to 32, 1 to 36500)
// fit an int, so the cast cannot overflow.
bool toInt(const std::string& text, int low, int high, int& out) {
    long long value = 0;
    if (!parseWholeInteger(text, low, high, value))
        return false;
    out = static_cast<int>(value);
    return true;
}

// DataFolders::inOneFolder is given a folder that ends in '/': "/srv/q" becomes "/srv/q/", a path
// already ending in '/' is left alone, and "" stays "".
std::string withSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir;
}

// The database and retention a command uses: --database wins; else the
// settings (LogDatabase) of the data folder given with --data-dir, or of the
// folders the viewer itself uses when none is given; else the SQLite file
// there.
struct Target {
    std::string database;
    std::string sqlitePath;
    Retention retention;
    // These are the PDF's OK background, OK label, error background and error label colours, in
    // that order. Only the data folder's settings replace these defaults, so they stand whenever
    // --database is given.
    int colors[4] = {15138790, 0, 15132415, 0};
};

// The settings are read only when --database is absent. The retention overrides apply in both
// cases; with --database they start from Retention's own defaults.
Target targetOf(const Command& c) {
    Target t;
    if (c.database.empty()) {
        const DataFolders folders = c.dataDirectory.empty()
                                        ? resolveDataFolders(FolderInputs::fromProcess({}))
                                        : DataFolders::inOneFolder(withSlash(c.dataDirectory));
        CViewerSettings settings;
        settings.LoadSettings(folders.configDir);
        t.database = settings.LogDatabase;
        // The SQLite path is always the data folder's default. openStorage uses it only when the
        // settings name no LogDatabase.
        t.sqlitePath = defaultLogPath(folders.dataDir);
        t.retention = Retention{settings.LogDetailDays, settings.LogKeepDays};
        t.colors[0] = settings.colorOKBack;
        t.colors[1] = settings.colorOKLabel;
        t.colors[2] = settings.colorErrorBack;
        t.colors[3] = settings.colorErrorLabel;
    }
    // --database also clears the SQLite path, so nothing falls back to a data folder's file.
    if (!c.database.empty()) {
        t.database = c.database;
        t.sqlitePath.clear();
    }
    if (c.detailDays)
        t.retention.detailDays = *c.detailDays;
    if (c.keepDays)
        t.retention.keepDays = *c.keepDays;
    return t;
}

// Every command but prune only reads: the log is opened read-only and is
// never created, migrated or changed. Prune writes, into a log that exists.
std::unique_ptr<LogStorage> openStorage(const Target& target, bool write, std::ostream& err) {
    std::string error;
    // This picks the file that must already exist. With no database named it is the data folder's
    // SQLite path. A PostgreSQL connection has no file. Any other database name is taken as an
    // SQLite file path.
    const std::string file = target.database.empty()                 ? target.sqlitePath
                             : isPostgresConnection(target.database) ? std::string()
                                                                     : target.database;
    // The check comes before any open, so a wrong path gets a message that points to --data-dir
    // and --database.
    if (!file.empty() && !std::filesystem::exists(file)) {
        // Most often the log is in another data folder (the demo's, a --data-dir run).
        err << "quelvox-log: no loudness log at " << file
            << " (use --data-dir DIR to read the log of another data folder, or --database)\n";
        return nullptr;
    }
    if (!write) {
        auto storage = openLogForReading(target.database, target.sqlitePath, error);
        if (!storage)
            err << "quelvox-log: cannot read the log: " << error << "\n";
        return storage;
    }
    // Prune opens a connection (third argument true) and must also pass prepare before it writes.
    auto connection = openLogConnection(target.database, target.sqlitePath, true, error);
    if (!connection) {
        err << "quelvox-log: cannot open the log: " << error << "\n";
        return nullptr;
    }
    auto storage = std::make_unique<LogStorage>(std::move(connection));
    if (storage->prepare(error) != LogStorage::OpenResult::Ok) {
        err << "quelvox-log: " << error << "\n";
        return nullptr;
    }
    return storage;
}

// Standard output, or a file that appears whole or not at all (a failed
// export never leaves half a file under the wanted name).
class Output {
  public:
    // An empty path means standard output. Otherwise the AtomicOutput is made here, and good()
    // reports whether it opened.
    Output(const std::string& path, std::ostream& standard) : standard_(standard) {
        if (!path.empty())
            file_ = std::make_unique<AtomicOutput>(path);
    }
    std::ostream& stream() { return file_ ? file_->stream() : standard_; }
    bool good() const { return file_ ? file_->isOpen() : static_cast<bool>(standard_); }
    // A write has failed already (a full disk): nothing more is worth doing.
    bool failed() const { return file_ ? file_->error() != 0 : !standard_; }
    // Why a file could not be written ("" for standard output).
    std::string reason() const { return file_ ? ": " + fileErrorText(file_->error()) : ""; }
    // For a file, commit publishes it under the wanted name. For standard output, commit flushes
    // and reports the stream's state.
    bool commit() {
        if (file_)
            return file_->commit();
        standard_.flush();
        return static_cast<bool>(standard_);
    }

  private:
    std::ostream& standard_;
    std::unique_ptr<AtomicOutput> file_;
};

// The defaults fill only a missing --from or --to. The source stays unset and the service stays -1
// when not given. All times are seconds.
ExportQuery queryOf(const Command& c, std::int64_t defaultFrom, std::int64_t defaultTo) {
    return ExportQuery{c.source, c.service, c.from.value_or(defaultFrom), c.to.value_or(defaultTo)};
}

CsvCells cellsOf(const Command& c) {
    return c.csvRaw ? CsvCells::Raw : CsvCells::Neutralised;
}

} // namespace

// A database error ends the command with its reason, never with an empty
// answer that looks like a valid one.
// A text from the network as a terminal shows it: UTF-8, with every control
// character (C0, DEL, C1) as '?', so a name cannot move the cursor, clear
// the screen, retitle the window or break the table's lines.
std::string forTerminal(std::string_view bytes) {
    // asUtf8 runs first so that the byte checks below see UTF-8. A C1 control is encoded as 0xC2
    // followed by 0x80 to 0x9F, so both bytes become a single '?'; for example "\xC2\x9B" becomes
    // "?". Every other byte at or above 0x80 is copied.
    const std::string utf8 = asUtf8(bytes);
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // This range includes tab, CR and LF, so a name cannot add a line to the listing.
        if (c < 0x20 || c == 0x7f) {
            out += '?';
        } else if (c == 0xc2 && i + 1 < utf8.size() &&
                   static_cast<unsigned char>(utf8[i + 1]) < 0xa0) {
            out += '?'; // U+0080 to U+009F
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

namespace {

int readFailed(LogStorage& storage, std::ostream& err) {
    err << "quelvox-log: cannot read the log: " << storage.lastError() << "\n";
    return kFailed;
}

int listSources(LogStorage& storage, std::ostream& out, std::ostream& err, bool csvFormat,
                CsvCells cells) {
    std::vector<SourceInfo> sources;
    if (storage.sources(sources) != SqlStatus::Ok)
        return readFailed(storage, err);
    // The writer is made in both modes but is used only for CSV; text goes straight to out.
    CsvWriter csv(out, cells);
    if (csvFormat) {
        csv.text("source").text("first_seen_utc");
        csv.endRecord();
    }
    for (const SourceInfo& s : sources) {
        if (csvFormat) {
            csv.text(s.address).text(isoMilliseconds(s.firstSeenMs));
            csv.endRecord();
        } else {
            out << s.address << "  first seen " << isoSeconds(s.firstSeenMs / 1000) << "\n";
        }
    }
    return kOk;
}

int listServices(LogStorage& storage, std::ostream& out, std::ostream& err, bool csvFormat,
                 CsvCells cells) {
    std::vector<ServiceInfo> services;
    if (storage.services(services) != SqlStatus::Ok)
        return readFailed(storage, err);
    CsvWriter csv(out, cells);
    if (csvFormat) {
        csv.text("source").text("service").text("name").text("name_seen_utc");
        csv.endRecord();
    }
    for (const ServiceInfo& s : services) {
        if (csvFormat) {
            // Service numbers are written 1 to 32, as everywhere else in the output.
            csv.text(s.sourceAddress)
                .integer(s.service + 1)
                .text(s.name)
                .text(isoMilliseconds(s.updatedMs));
            csv.endRecord();
        } else {
            out << s.sourceAddress << "  " << s.service + 1 << "  " << forTerminal(s.name) << "\n";
        }
    }
    return kOk;
}

int listEvents(LogStorage& storage, const Command& c, std::ostream& out, std::ostream& err) {
    std::vector<EventRow> events;
    // Events take no source or service filter, only the period; the open ends are the same 0 and
    // 2^40 seconds as for alarms.
    if (storage.events(c.from.value_or(0) * 1000, c.to.value_or(std::int64_t{1} << 40) * 1000,
                       events) != SqlStatus::Ok)
        return readFailed(storage, err);
    CsvWriter csv(out, cellsOf(c));
    csv.text("time_utc").text("source").text("event").text("value").text("logger");
    csv.endRecord();
    for (const EventRow& e : events) {
        csv.text(isoMilliseconds(e.timeMs))
            .text(e.sourceAddress)
            .text(e.kind)
            .integer(e.value)
            .text(e.logger);
        csv.endRecord();
    }
    return kOk;
}

int resultsAsText(LogStorage& storage, const ExportQuery& q, std::ostream& out, std::ostream& err) {
    std::vector<SourceInfo> sources;
    // sourcesFor picks the sources that q.source names. Each one is queried for the service's
    // starts and results within the period.
    if (sourcesFor(storage, q.source, sources) != SqlStatus::Ok)
        return readFailed(storage, err);
    for (const SourceInfo& s : sources) {
        std::vector<ProgrammeRow> rows;
        if (storage.programmes(s.id, q.service, q.fromSecond * 1000, q.toSecond * 1000, rows) !=
            SqlStatus::Ok)
            return readFailed(storage, err);
        for (const ProgrammeRow& p : rows) {
            // "start " is padded to the width of "result" so that the columns after it line up.
            out << isoSeconds(p.receivedMs / 1000) << "  " << s.address << "  " << p.service + 1
                << "  " << (p.finished ? "result" : "start ") << "  " << forTerminal(p.date) << "  "
                << forTerminal(p.eventId) << "  " << forTerminal(p.name);
            if (p.finished)
                out << "  " << fixedNumber(p.integrated.value_or(0), 1) << " LUFS  "
                    << (resultIsOk(p) ? "OK" : "error");
            out << "\n";
        }
    }
    return kOk;
}

int prune(LogStorage& storage, const Target& target, std::ostream& out, std::ostream& err) {
    PruneCounts counts;
    // sane() is applied before pruning, so the day counts printed below are the ones actually
    // used.
    const Retention r = target.retention.sane();
    if (storage.prune(nowMs(), r, &counts) != SqlStatus::Ok) {
        err << "quelvox-log: pruning failed: " << storage.lastError() << "\n";
        return kFailed;
    }
    out << "kept seconds for " << r.detailDays << " days, minutes, results and events for "
        << r.keepDays << " days\n"
        << "seconds removed: " << counts.secondsRemoved << "\nminutes made: " << counts.minutesMade
        << "\nminutes removed: " << counts.minutesRemoved
        << "\nresults and starts removed: " << counts.programmesRemoved
        << "\nevents removed: " << counts.eventsRemoved << "\n";
    return kOk;
}

// A named sender must be one the log knows: an unknown one is a question
// that cannot be answered, not an empty answer.
int checkSource(LogStorage& storage, const Command& c, std::ostream& err) {
    // Without --source there is nothing to check.
    if (!c.source)
        return kOk;
    std::vector<SourceInfo> sources;
    if (storage.sources(sources) != SqlStatus::Ok)
        return readFailed(storage, err);
    std::string known;
    for (const SourceInfo& s : sources) {
        if (s.address == *c.source)
            return kOk;
        // This collects the log's addresses, comma-separated, so the message can list what would
        // have matched.
        known += (known.empty() ? "" : ", ") + s.address;
    }
    err << "quelvox-log: the log has no source " << *c.source
        << (known.empty() ? std::string(" (it has none)") : " (it has " + known + ")") << "\n";
    return kFailed;
}

// The loudness period with its defaults (the last 24 hours) filled in must
// not be empty: --to before the default start or --from after now ask for
// nothing.
bool loudnessPeriod(const Command& c, std::int64_t now, ExportQuery& q, std::ostream& err) {
    // Without --from or --to and with now = N, the period runs from N-86400 to N. A --to earlier
    // than N-86400 with no --from, or a --from after N with no --to, gives to ≤ from. runCommand
    // then returns a usage error before opening the log.
    q = queryOf(c, now - 86400, now);
    if (q.toSecond > q.fromSecond)
        return true;
    err << "quelvox-log: the period " << isoSeconds(q.fromSecond) << " to "
        << isoSeconds(q.toSecond)
        << " is empty (without --from it starts 24 hours ago, without --to it ends now); give "
           "both --from and --to\n";
    return false;
}

// The period of results' PDF: what their text and CSV cover, everything
// kept unless --from or --to say otherwise. An open end is the day of the
// oldest (newest) kept result, so the report has no pages for the years
// before the log began. False when the log could not be read.
bool resultsPeriod(LogStorage& storage, const Command& c, std::int64_t now, ExportQuery& q,
                   std::ostream& err) {
    // First the results are scanned within whatever bounds were given (0 to 2^40 when both are
    // open). This finds the oldest and newest result.
    q = queryOf(c, 0, std::int64_t{1} << 40);
    if (c.from && c.to)
        return true;
    const auto failed = [&] {
        readFailed(storage, err);
        return false;
    };
    std::vector<SourceInfo> sources;
    if (sourcesFor(storage, q.source, sources) != SqlStatus::Ok)
        return failed();
    std::optional<std::int64_t> oldest, newest;
    for (const SourceInfo& s : sources) {
        std::vector<ProgrammeRow> rows;
        if (storage.programmes(s.id, q.service, q.fromSecond * 1000, q.toSecond * 1000, rows) !=
            SqlStatus::Ok)
            return failed();
        for (const ProgrammeRow& r : rows) {
            const std::int64_t second = r.receivedMs / 1000;
            oldest = std::min(oldest.value_or(second), second);
            newest = std::max(newest.value_or(second), second);
        }
    }
    constexpr std::int64_t kDay = 86400;
    if (!c.from)
        q.fromSecond = oldest ? *oldest / kDay * kDay : std::min(now, q.toSecond) - kDay;
    if (!c.to)
        q.toSecond = newest ? *newest / kDay * kDay + kDay : std::max(now, q.fromSecond + kDay);
    return true;
}

} // namespace

std::string helpText(const std::string& command) {
    static const std::map<std::string, std::string> kHelp = {
        {"sources", "quelvox-log sources: the senders (address) the log has heard.\n"},
        {"services", "quelvox-log services: every service of every sender, with its last name.\n"},
        {"results", "quelvox-log results --service N [--source ADDR] [--from TIME] [--to TIME]\n"
                    "                    [--format csv|text|pdf]\n"
                    "  The programme results and recording starts of one service, oldest first.\n"
                    "  N is the service as the wall numbers it, 1 to 32. Without --from and\n"
                    "  --to: everything kept. PDF: the pages of the loudness report, titled\n"
                    "  Programme results, over the days from the oldest to the newest result.\n"},
        {"loudness", "quelvox-log loudness --service N [--source ADDR] [--from TIME] [--to TIME]\n"
                     "                     [--resolution seconds|minutes] [--format csv|pdf]\n"
                     "  The loudness of one service per second (kept for LogDetailDays) or per\n"
                     "  minute; N is the service as the wall numbers it, 1 to 32. Without\n"
                     "  --from and --to: the last 24 hours. PDF: the compliance\n"
                     "  report, a page per day with the loudness plot and the results (more\n"
                     "  pages when they do not fit; a day without data says so), each page with\n"
                     "  the summary of OK and error results, when it was made and its number.\n"},
        {"events",
         "quelvox-log events [--from TIME] [--to TIME]: service counts and link events.\n"},
        {"prune", "quelvox-log prune [--detail-days N] [--keep-days N]\n"
                  "  Makes minutes of seconds older than the detail days and removes what is\n"
                  "  older than the keep days (defaults: the data folder's settings, else 7\n"
                  "  and 400). The program does this by itself every hour.\n"},
        {"check", "quelvox-log check: integrity, schema version and content of the log.\n"},
        {"alarms", "quelvox-log alarms [--service N] [--source ADDR] [--from TIME] [--to TIME]\n"
                   "                   [--format csv|text|pdf]\n"
                   "  Every alarm raised, acknowledged (with who) and cleared, oldest first;\n"
                   "  services 1 to 32, none for the system's no-data alarm. Without --from\n"
                   "  and --to: everything kept. PDF: the alarms section of the compliance\n"
                   "  report, a table over as many pages as it needs.\n"},
    };
    // A known command name gives that command's help. Any other name, including none, gives the
    // general text.
    if (auto it = kHelp.find(command); it != kHelp.end())
        return it->second;
    return R"(quelvox-log: reads the loudness log of the Quelvox Remote Viewer.

Usage: quelvox-log [--data-dir DIR | --database DB] [-o FILE] COMMAND [options]

Commands:
  sources     the senders the log has heard
  services    their services and names
  results     programme results of a service over a period
  loudness    loudness of a service per second or minute
  events      service counts and link events
  prune       apply the retention now
  check       check the database
  alarms      alarms raised, acknowledged and cleared over a period

Common options:
  --data-dir DIR   the program's data folder: its settings name the database
                   (LogDatabase), else DIR/Logs/loudness.sqlite is used;
                   without this or --database, the viewer's own folders
  --database DB    an SQLite file, or a PostgreSQL URI such as
                   postgresql://logger@dbhost/loudness (the password comes
                   from PGPASSFILE or ~/.pgpass, never the command line)
  -o FILE          write to FILE instead of standard output
  --format F       csv (RFC 4180, UTF-8, ISO 8601 UTC times), text or pdf
  --csv-raw        CSV text cells exactly as logged; by default a text cell
                   starting with = + - @, a tab or a CR gets a ' in front,
                   so that a spreadsheet shows it instead of running it
  --help           this text; COMMAND --help for one command
  --version        show the version

Services are numbered 1 to 32, as on the wall (--service N and every output).
Times: 2026-12-14, 2026-12-14T06:00:00Z or with an offset (+01:00); no zone is UTC.
Exit status: 0 done, 1 the database or the output failed, 2 a usage error.
)";
}

// Arguments are read in one pass: options may come before or after the command, and a repeated
// option overwrites the earlier one. The checks after the loop cover combinations, and --help or
// --version skip them.
bool parseCommand(const std::vector<std::string>& args, Command& c, std::string& error) {
    for (std::size_t k = 0; k < args.size(); ++k) {
        const std::string& a = args[k];
        // This takes the next argument as the option's value and advances k, so the value is never
        // read as an argument itself. An option at the very end fails.
        auto value = [&](std::string& out) {
            if (k + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            out = args[++k];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            c.help = true;
        } else if (a == "--version") {
            c.version = true;
        } else if (a == "--data-dir") {
            if (!value(c.dataDirectory))
                return false;
        } else if (a == "--database") {
            if (!value(c.database))
                return false;
        } else if (a == "-o" || a == "--output") {
            if (!value(c.output))
                return false;
        } else if (a == "--source") {
            if (!value(v))
                return false;
            c.source = v;
        } else if (a == "--service") {
            if (!value(v))
                return false;
            // Typed as the wall counts services, 1 to 32; kept as the
            // datagrams' index, 0 to 31.
            int number = 0;
            if (!toInt(v, 1, 32, number)) {
                error = "--service takes a service number, 1 to 32: " + v;
                return false;
            }
            // For example, --service 5 is stored as index 4.
            c.service = number - 1;
        } else if (a == "--from" || a == "--to") {
            if (!value(v))
                return false;
            // --from and --to hold seconds; the queries multiply them by 1000 for the log's
            // milliseconds.
            const auto t = parseIsoTime(v);
            if (!t) {
                error = a + ": not an ISO 8601 time: " + v;
                return false;
            }
            (a == "--from" ? c.from : c.to) = t;
        } else if (a == "--format") {
            if (!value(c.format))
                return false;
            if (c.format != "csv" && c.format != "text" && c.format != "pdf") {
                error = "--format takes csv, text or pdf";
                return false;
            }
        } else if (a == "--csv-raw") {
            c.csvRaw = true;
        } else if (a == "--resolution") {
            if (!value(c.resolution))
                return false;
            if (c.resolution != "seconds" && c.resolution != "minutes") {
                error = "--resolution takes seconds or minutes";
                return false;
            }
        } else if (a == "--detail-days" || a == "--keep-days") {
            int days = 0;
            if (!value(v))
                return false;
            if (!toInt(v, 1, 36500, days)) {
                error = a + " takes a number of days, 1 to 36500";
                return false;
            }
            (a == "--detail-days" ? c.detailDays : c.keepDays) = days;
        } else if (kCommands.count(a) && c.name.empty()) {
            c.name = a;
        } else {
            error = "unknown argument: " + a;
            return false;
        }
    }
    // Skipping the checks lets "results --help" print the command's help without --service.
    if (c.help || c.version)
        return true;
    if (c.name.empty()) {
        error = "no command given";
        return false;
    }
    if ((c.name == "results" || c.name == "loudness") && c.service < 0) {
        error = c.name + " needs --service";
        return false;
    }
    // Equal times are rejected as well, since they would cover an empty period.
    if (c.from && c.to && *c.to <= *c.from) {
        error = "--to must be later than --from";
        return false;
    }
    if (c.format == "pdf" && c.name != "results" && c.name != "loudness" && c.name != "alarms") {
        error = "only results, loudness and alarms can be written as PDF";
        return false;
    }
    if (c.csvRaw && c.format != "csv") {
        error = "--csv-raw applies to CSV only";
        return false;
    }
    if (c.format == "text" && (c.name == "loudness" || c.name == "events")) {
        error = c.name + " is written as csv" + (c.name == "loudness" ? " or pdf" : "") +
                ", not as text";
        return false;
    }
    // PDF always goes to a file; the writer gets only the path.
    if (c.format == "pdf" && c.output.empty()) {
        error = "a PDF report needs -o FILE";
        return false;
    }
    return true;
}

// The order matters. The loudness period is checked before the log is opened, so an empty period
// is a usage error that never touches the database. The source check comes before any output is
// made.
int runCommand(const Command& c, std::ostream& out, std::ostream& err, const PdfWriter& pdf,
               const AlarmsPdfWriter& alarmsPdf) {
    if (c.help) {
        out << helpText(c.name);
        return kOk;
    }
    if (c.version) {
        out << "quelvox-log " << quelvox::kProgramVersion << "\n";
        return kOk;
    }
    const Target target = targetOf(c);
    const std::int64_t now = nowMs() / 1000;
    ExportQuery loudnessQuery;
    if (c.name == "loudness" && !loudnessPeriod(c, now, loudnessQuery, err))
        return kUsage;
    // Only prune opens the log for writing.
    std::unique_ptr<LogStorage> storage = openStorage(target, c.name == "prune", err);
    if (!storage)
        return kFailed;
    if (const int known = checkSource(*storage, c, err); known != kOk)
        return known;
    if (c.format == "pdf" && c.name == "alarms")
        return alarmsAsPdf(*storage, c, alarmsPdf, err);
    if (c.format == "pdf") {
        if (!pdf) {
            err << "quelvox-log: this build cannot write PDF\n";
            return kFailed;
        }
        PdfRequest request;
        request.storage = storage.get();
        // loudnessQuery is filled only for loudness. For results, resultsPeriod replaces it just
        // below.
        request.query = loudnessQuery;
        if (c.name == "results") {
            request.title = "Programme results";
            if (!resultsPeriod(*storage, c, now, request.query, err))
                return kFailed;
        }
        request.outputPath = c.output;
        request.colorOKBack = target.colors[0];
        request.colorOKLabel = target.colors[1];
        request.colorErrorBack = target.colors[2];
        request.colorErrorLabel = target.colors[3];
        std::string error;
        if (!pdf(request, error)) {
            err << "quelvox-log: " << error << "\n";
            return kFailed;
        }
        return kOk;
    }
    // Output is made only after the PDF branches, because the PDF writers write their own files.
    Output output(c.output, out);
    if (!output.good()) {
        err << "quelvox-log: cannot write " << c.output << output.reason() << "\n";
        return kFailed;
    }
    const bool csvFormat = c.format == "csv";
    int result = kOk;
    std::string error;
    if (c.name == "sources") {
        result = listSources(*storage, output.stream(), err, csvFormat, cellsOf(c));
    } else if (c.name == "services") {
        result = listServices(*storage, output.stream(), err, csvFormat, cellsOf(c));
    } else if (c.name == "events") {
        result = listEvents(*storage, c, output.stream(), err);
    } else if (c.name == "results") {
        // By default, results in text or CSV cover everything kept, unlike loudness' last 24
        // hours.
        const ExportQuery q = queryOf(c, 0, std::int64_t{1} << 40);
        if (csvFormat)
            result = writeResultsCsv(*storage, q, output.stream(), error, true, cellsOf(c))
                         ? kOk
                         : kFailed;
        else
            result = resultsAsText(*storage, q, output.stream(), err);
    } else if (c.name == "loudness") {
        const ExportQuery& q = loudnessQuery;
        result =
            writeLoudnessCsv(*storage, q,
                             c.resolution == "minutes" ? Resolution::Minutes : Resolution::Seconds,
                             output.stream(), error, true, cellsOf(c))
                ? kOk
                : kFailed;
    } else if (c.name == "prune") {
        result = prune(*storage, target, output.stream(), err);
    } else if (c.name == "alarms") {
        result = listAlarms(*storage, c, output.stream(), err);
    } else if (c.name == "check") {
        std::vector<std::string> lines;
        // check writes its findings even when it finds problems; its verdict becomes the exit
        // status.
        const bool sound = storage->check(lines);
        for (const std::string& line : lines)
            output.stream() << line << "\n";
        output.stream() << (sound ? "result: ok\n" : "result: problems found\n");
        result = sound ? kOk : kFailed;
    }
    const std::string name = c.output.empty() ? "standard output" : c.output;
    // A failed write (a full disk) is the one thing worth saying: the export
    // stopped because of it, and the file is not written.
    if (output.failed()) {
        err << "quelvox-log: cannot write " << name << output.reason() << "\n";
        return kFailed;
    }
    // Only the CSV exports fill error. The other listings have already reported through
    // readFailed.
    if (result == kFailed && !error.empty())
        err << "quelvox-log: cannot read the log: " << error << "\n";
    // A read that failed partway leaves no file: an output file is only ever
    // whole. (The failure of check is its verdict, written whole.)
    const bool whole = result == kOk || c.name == "check";
    // Returning here skips commit, so a file that failed partway is never published. On standard
    // output, what was written stays written, and the commit below still flushes it.
    if (!whole && !c.output.empty())
        return kFailed;
    if (!output.commit()) {
        err << "quelvox-log: cannot write " << name << output.reason() << "\n";
        return kFailed;
    }
    // This can still be kFailed, for a check that found problems or a read that failed while
    // writing to standard output.
    return result;
}

} // namespace logtool
