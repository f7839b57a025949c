#include "core/loudnesslog/LogStorage.h"

#include "core/files/ShortQuote.h"
#include "core/files/TextNumbers.h"
#include "core/loudnesslog/LogText.h"
#include "core/loudnesslog/LogTime.h"
#include "core/reception/ServiceSlot.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace loudnesslog {
namespace {

// The schema, one statement per entry. {ID}, {BLOB}, {REAL} and {NOROWID}
// become each database's own words. Loudness values are integers in tenths
// (two bytes in SQLite), so a one-second row stays small.
constexpr std::string_view kSchemaV1[] = {
    "CREATE TABLE sources (id {ID}, address TEXT NOT NULL UNIQUE, first_seen_ms BIGINT NOT NULL)",
    "CREATE TABLE services (source_id BIGINT NOT NULL, service SMALLINT NOT NULL, name TEXT NOT "
    "NULL, updated_ms BIGINT NOT NULL, PRIMARY KEY (source_id, service)){NOROWID}",
    "CREATE TABLE seconds (source_id BIGINT NOT NULL, service SMALLINT NOT NULL, t BIGINT NOT "
    "NULL, running SMALLINT NOT NULL, momentary_max SMALLINT, momentary_min SMALLINT, integrated "
    "SMALLINT, loudness_range SMALLINT, target SMALLINT NOT NULL, channel_max {BLOB} NOT NULL, "
    "PRIMARY KEY (source_id, service, t)){NOROWID}",
    "CREATE TABLE minutes (source_id BIGINT NOT NULL, service SMALLINT NOT NULL, t BIGINT NOT "
    "NULL, momentary_min SMALLINT, momentary_max SMALLINT, momentary_mean SMALLINT, integrated "
    "SMALLINT, loudness_range SMALLINT, target SMALLINT NOT NULL, PRIMARY KEY (source_id, service, "
    "t)){NOROWID}",
    "CREATE TABLE programmes (id {ID}, source_id BIGINT NOT NULL, service SMALLINT NOT NULL, "
    "finished SMALLINT NOT NULL, received_ms BIGINT NOT NULL, service_name TEXT NOT NULL, date "
    "TEXT NOT NULL, event_id TEXT NOT NULL, name TEXT NOT NULL, integrated {REAL}, deviation "
    "{REAL}, in_range SMALLINT, max_momentary_fault {REAL}, max_short_term_fault {REAL}, UNIQUE "
    "(source_id, service, finished, date, event_id, name))",
    "CREATE INDEX programmes_by_time ON programmes (service, received_ms)",
    "CREATE TABLE events (id {ID}, source_id BIGINT NOT NULL, kind TEXT NOT NULL, t_ms BIGINT NOT "
    "NULL, value INTEGER NOT NULL, logger TEXT NOT NULL, UNIQUE (source_id, kind, t_ms, logger))",
    "CREATE INDEX events_by_time ON events (t_ms)",
};

// One step of a migration in each database's words; an empty text is no
// step there.
struct Step {
    std::string_view sqlite;
    std::string_view postgres;
};

// Version 2: the programme's tolerance; indexes on what pruning filters by;
// on PostgreSQL a programme key of digests, since date, event id and name of
// up to 1 KB each exceed what one index row holds (SQLite has no such limit).
constexpr Step kSchemaV2[] = {
    {"ALTER TABLE programmes ADD COLUMN tolerance_lu REAL",
     "ALTER TABLE programmes ADD COLUMN tolerance_lu DOUBLE PRECISION"},
    {"CREATE INDEX seconds_by_time ON seconds (t)", "CREATE INDEX seconds_by_time ON seconds (t)"},
    {"CREATE INDEX minutes_by_time ON minutes (t)", "CREATE INDEX minutes_by_time ON minutes (t)"},
    {"CREATE INDEX programmes_by_received ON programmes (received_ms)",
     "CREATE INDEX programmes_by_received ON programmes (received_ms)"},
    {"", "DO $$ DECLARE c text; BEGIN SELECT conname INTO c FROM pg_constraint WHERE conrelid = "
         "'programmes'::regclass AND contype = 'u'; IF c IS NOT NULL THEN EXECUTE format('ALTER "
         "TABLE programmes DROP CONSTRAINT %I', c); END IF; END $$"},
    {"",
     "CREATE UNIQUE INDEX programmes_key ON programmes (source_id, service, finished, md5(date), "
     "md5(event_id), md5(name))"},
    // A source is now the sender's address: one heard from a single port
    // becomes its address, so its records continue under the same source.
    // Senders already split over several ports keep their sources.
    {"UPDATE sources SET address = substr(address, 1, instr(address, ':') - 1) WHERE "
     "instr(address, ':') > 0 AND NOT EXISTS (SELECT 1 FROM sources o WHERE o.id <> sources.id "
     "AND substr(o.address, 1, instr(o.address || ':', ':') - 1) = substr(sources.address, 1, "
     "instr(sources.address, ':') - 1))",
     "UPDATE sources SET address = split_part(address, ':', 1) WHERE position(':' in address) > 0 "
     "AND NOT EXISTS (SELECT 1 FROM sources o WHERE o.id <> sources.id AND split_part(o.address, "
     "':', 1) = split_part(sources.address, ':', 1))"},
};

// Version 3: the alarms, every raise, acknowledge and clear. The source and
// the service are empty where they are not known (the system's no-data
// alarm); the episode is the alarm's id in its viewer's run, so the key holds
// the viewer and the time too.
constexpr std::string_view kSchemaV3[] = {
    "CREATE TABLE alarms (id {ID}, t_ms BIGINT NOT NULL, logger TEXT NOT NULL, source_id BIGINT, "
    "service SMALLINT, service_name TEXT NOT NULL, rule TEXT NOT NULL, level TEXT NOT NULL, state "
    "TEXT NOT NULL, by_user TEXT NOT NULL, by_host TEXT NOT NULL, value {REAL}, detail TEXT NOT "
    "NULL, episode BIGINT NOT NULL, UNIQUE (logger, episode, state, t_ms))",
    "CREATE INDEX alarms_by_time ON alarms (t_ms)",
};

// Ten minutes of seconds per pruning transaction: 32 services make about
// 19,000 rows, a short hold of the write lock.
constexpr std::int64_t kPruneStepSeconds = 600;

SqlValue optionalValue(const std::optional<std::int16_t>& v) {
    return v ? SqlValue(std::int64_t{*v}) : SqlValue(std::monostate{});
}

std::optional<std::int16_t> optionalShort(const SqlRow& row, int column) {
    if (row.isNull(column))
        return std::nullopt;
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(row.integer(column), -32768, 32767));
}

std::optional<double> optionalReal(const SqlRow& row, int column) {
    return row.isNull(column) ? std::nullopt : std::optional<double>(row.real(column));
}

// True when the text starts with a decimal number, after white space: a
// sign, then a digit or a point and a digit. "nan", "inf", words and hex
// ("0x10", which a C conversion would read as 16) are no numbers here.
bool startsWithNumber(std::string_view text) {
    std::size_t k = 0;
    while (k < text.size() && std::isspace(static_cast<unsigned char>(text[k])))
        ++k;
    if (k < text.size() && (text[k] == '-' || text[k] == '+'))
        ++k;
    auto digit = [&](std::size_t at) {
        return at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]));
    };
    if (k + 1 < text.size() && text[k] == '0' && (text[k + 1] == 'x' || text[k + 1] == 'X'))
        return false;
    return digit(k) || (k < text.size() && text[k] == '.' && digit(k + 1));
}

// A figure of a result as the viewer's report rows read it (its leading
// number), kept only when it can be physically true, with the bounds the
// wall shows figures by: any other text ("abc", "nan", "1e39", empty) is no
// value, never 0 or a garbage figure, and the rest of the record is kept.
SqlValue resultFigure(std::string_view text, bool (*plausible)(float)) {
    if (!startsWithNumber(text))
        return std::monostate{};
    const double value = textToDouble(text);
    // Beyond any bound, and kept from a float conversion that would overflow.
    if (!(std::fabs(value) <= 1.0e6) || !plausible(static_cast<float>(value)))
        return std::monostate{};
    return value;
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// The minute aggregate of seconds; the last second of each minute gives the
// integrated loudness, range and target.
constexpr std::string_view kMinutesFromSeconds =
    "SELECT g.source_id, g.service, g.m, g.mn, g.mx, g.mean, l.integrated, l.loudness_range, "
    "l.target FROM (SELECT source_id, service, (t / 60) * 60 AS m, MIN(momentary_min) AS mn, "
    "MAX(momentary_max) AS mx, AVG((momentary_max + momentary_min) / 2.0) AS mean, MAX(t) AS "
    "last_t FROM seconds WHERE source_id = ? AND service = ? AND t >= ? AND t < ? GROUP BY "
    "source_id, service, (t / 60) * 60) g JOIN seconds l ON l.source_id = g.source_id AND "
    "l.service = g.service AND l.t = g.last_t ORDER BY g.m";

} // namespace

Retention Retention::sane() const {
    Retention r;
    r.detailDays = std::clamp(detailDays, 1, 3650);
    r.keepDays = std::clamp(keepDays, r.detailDays, 36500);
    return r;
}

LogStorage::LogStorage(std::unique_ptr<SqlConnection> connection, std::string logger)
    : connection_(std::move(connection)), logger_(std::move(logger)) {}

std::string LogStorage::ddl(std::string_view sql) const {
    const bool sqlite = connection_->dialect() == SqlDialect::Sqlite;
    std::string out(sql);
    auto replace = [&out](std::string_view token, std::string_view with) {
        for (std::size_t pos; (pos = out.find(token)) != std::string::npos;)
            out.replace(pos, token.size(), with);
    };
    replace("{ID}",
            sqlite ? "INTEGER PRIMARY KEY" : "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
    replace("{BLOB}", sqlite ? "BLOB" : "BYTEA");
    replace("{REAL}", sqlite ? "REAL" : "DOUBLE PRECISION");
    replace("{NOROWID}", sqlite ? " WITHOUT ROWID" : "");
    return out;
}

SqlStatus LogStorage::run(std::string_view sql, std::initializer_list<SqlValue> params,
                          const SqlRowHandler& onRow) {
    const SqlStatus status =
        connection_->execute(sql, std::span<const SqlValue>(params.begin(), params.size()), onRow);
    if (status != SqlStatus::Ok)
        error_ = connection_->lastError();
    return status;
}

SqlStatus LogStorage::begin() {
    // IMMEDIATE takes SQLite's write lock at once, so a busy database is
    // found before any row is written.
    return run(connection_->dialect() == SqlDialect::Sqlite ? "BEGIN IMMEDIATE" : "BEGIN");
}

SqlStatus LogStorage::finish(SqlStatus status) {
    if (status == SqlStatus::Ok) {
        status = run("COMMIT");
        if (status == SqlStatus::Ok)
            return status;
    }
    const std::string failure = error_;
    connection_->execute("ROLLBACK", {}, {});
    error_ = failure;
    // Ids made inside the failed transaction are gone with it.
    sourceIds_.clear();
    return status;
}

std::optional<int> LogStorage::storedSchemaVersion() {
    std::optional<int> version;
    if (run("SELECT MAX(version) FROM log_schema", {}, [&](const SqlRow& row) {
            if (!row.isNull(0))
                version = static_cast<int>(row.integer(0));
        }) != SqlStatus::Ok)
        return std::nullopt;
    return version;
}

SqlStatus LogStorage::migrateTo(int version) {
    if (version == 1) {
        for (std::string_view statement : kSchemaV1)
            if (SqlStatus s = run(ddl(statement)); s != SqlStatus::Ok)
                return s;
    }
    if (version == 2) {
        const bool sqlite = connection_->dialect() == SqlDialect::Sqlite;
        for (const Step& step : kSchemaV2) {
            const std::string_view statement = sqlite ? step.sqlite : step.postgres;
            if (statement.empty())
                continue;
            if (SqlStatus s = run(statement); s != SqlStatus::Ok)
                return s;
        }
    }
    if (version == 3) {
        for (std::string_view statement : kSchemaV3)
            if (SqlStatus s = run(ddl(statement)); s != SqlStatus::Ok)
                return s;
    }
    // Later versions add their steps here, each from the version before.
    return run("INSERT INTO log_schema (version) VALUES (?)", {std::int64_t{version}});
}

SqlStatus LogStorage::checkIdentity(bool& empty) {
    empty = false;
    if (connection_->dialect() != SqlDialect::Sqlite)
        return SqlStatus::Ok; // a server's database may hold other tables too
    std::int64_t id = 0, tables = 0, logTables = 0;
    SqlStatus s = run("PRAGMA application_id", {}, [&](const SqlRow& row) { id = row.integer(0); });
    applicationId_ = id;
    if (s == SqlStatus::Ok)
        s = run("SELECT COUNT(*), COUNT(CASE WHEN name = 'log_schema' THEN 1 END) FROM "
                "sqlite_master WHERE type = 'table'",
                {}, [&](const SqlRow& row) {
                    tables = row.integer(0);
                    logTables = row.integer(1);
                });
    if (s != SqlStatus::Ok)
        return s;
    empty = tables == 0 && id == 0;
    if (id == kLogApplicationId || (id == 0 && (logTables == 1 || tables == 0)))
        return SqlStatus::Ok;
    error_ = connection_->describe() + " is not a loudness log (another program's database); "
                                       "it was left as it is";
    return SqlStatus::Failed;
}

SqlStatus LogStorage::markAsLog() {
    if (connection_->dialect() != SqlDialect::Sqlite)
        return SqlStatus::Ok;
    static const std::string kMark = "PRAGMA application_id = " + std::to_string(kLogApplicationId);
    return run(kMark);
}

SqlStatus LogStorage::hasSchemaTable(bool& present) {
    present = false;
    const std::string_view sql =
        connection_->dialect() == SqlDialect::Sqlite
            ? "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'log_schema'"
            : "SELECT COUNT(*) FROM (SELECT to_regclass('log_schema') AS t) r WHERE t IS NOT NULL";
    return run(sql, {}, [&](const SqlRow& row) { present = row.integer(0) > 0; });
}

// WAL and the log's mark are set only when they are not yet: a log that is
// already both is opened without a single write.
SqlStatus LogStorage::setUpSqliteFile() {
    if (connection_->dialect() != SqlDialect::Sqlite)
        return SqlStatus::Ok;
    std::string mode;
    SqlStatus s = run("PRAGMA journal_mode", {}, [&](const SqlRow& row) { mode = row.text(0); });
    // WAL only once the file is known to be a log: readers never block the
    // writer, and a committed batch survives a killed process.
    if (s == SqlStatus::Ok && mode != "wal")
        s = run("PRAGMA journal_mode=WAL");
    return s;
}

LogStorage::OpenResult LogStorage::prepare(std::string& error) {
    auto fail = [&](SqlStatus status) {
        error = error_;
        return status == SqlStatus::Unavailable ? OpenResult::Unavailable
               : status == SqlStatus::Refused   ? OpenResult::Refused
                                                : OpenResult::Failed;
    };
    bool empty = false;
    if (SqlStatus s = checkIdentity(empty); s != SqlStatus::Ok)
        return fail(s);
    // The schema and its version are looked at before anything is made: a
    // log that is up to date is used as it is, so a log this program may
    // only read is found by its first write, not by a CREATE it needs not.
    bool present = false;
    SqlStatus status = hasSchemaTable(present);
    std::optional<int> current;
    if (status == SqlStatus::Ok && present)
        current = storedSchemaVersion();
    if (status != SqlStatus::Ok)
        return fail(status);
    if (current && *current > kSchemaVersion)
        return newerSchema(*current, error);
    if (status = setUpSqliteFile(); status != SqlStatus::Ok)
        return fail(status);
    if (current == kSchemaVersion) {
        schemaVersion_ = kSchemaVersion;
        status = applicationId_ == kLogApplicationId ? SqlStatus::Ok : markAsLog();
        return status == SqlStatus::Ok ? OpenResult::Ok : fail(status);
    }
    if (status = begin(); status != SqlStatus::Ok)
        return fail(status);
    // Two viewers starting at once against one server: the second waits here
    // for the first one's migration.
    if (connection_->dialect() == SqlDialect::Postgres)
        status = run("SELECT pg_advisory_xact_lock(?)", {std::int64_t{0x51564c4f47}});
    if (status == SqlStatus::Ok)
        status = run("CREATE TABLE IF NOT EXISTS log_schema (version INTEGER NOT NULL)");
    int stored = 0;
    if (status == SqlStatus::Ok)
        status = run("SELECT MAX(version) FROM log_schema", {}, [&](const SqlRow& row) {
            stored = row.isNull(0) ? 0 : static_cast<int>(row.integer(0));
        });
    if (status == SqlStatus::Ok && stored > kSchemaVersion) {
        finish(SqlStatus::Failed);
        return newerSchema(stored, error);
    }
    for (int v = stored + 1; status == SqlStatus::Ok && v <= kSchemaVersion; ++v)
        status = migrateTo(v);
    if (status == SqlStatus::Ok)
        status = markAsLog();
    status = finish(status);
    schemaVersion_ = kSchemaVersion;
    return status == SqlStatus::Ok ? OpenResult::Ok : fail(status);
}

LogStorage::OpenResult LogStorage::newerSchema(int stored, std::string& error) {
    error = "the log database has schema version " + std::to_string(stored) +
            ", newer than this program knows (" + std::to_string(kSchemaVersion) + ")";
    return OpenResult::NewerSchema;
}

LogStorage::OpenResult LogStorage::openForReading(std::string& error) {
    auto fail = [&](SqlStatus status) {
        // Named once: some reasons name the log already.
        const std::string where = connection_->describe();
        error = error_.find(where) == std::string::npos ? error_ + ": " + where : error_;
        return status == SqlStatus::Unavailable ? OpenResult::Unavailable : OpenResult::Failed;
    };
    bool empty = false;
    SqlStatus s = checkIdentity(empty);
    if (s != SqlStatus::Ok)
        return fail(s);
    std::optional<int> stored;
    s = run("SELECT MAX(version) FROM log_schema", {}, [&](const SqlRow& row) {
        if (!row.isNull(0))
            stored = static_cast<int>(row.integer(0));
    });
    // Empty: where the writer is about to make the log (History opened at
    // once after a first start), not somebody else's database.
    if (empty) {
        error = connection_->describe() + " holds no loudness log yet: nothing has been stored";
        return OpenResult::Failed;
    }
    if (s == SqlStatus::Failed || (s == SqlStatus::Ok && !stored)) {
        error = connection_->describe() + " is not a loudness log" +
                (s == SqlStatus::Ok ? std::string() : " (" + error_ + ")");
        return OpenResult::Failed;
    }
    if (s != SqlStatus::Ok)
        return fail(s);
    if (*stored > kSchemaVersion) {
        error = "the log database has schema version " + std::to_string(*stored) +
                ", newer than this program knows (" + std::to_string(kSchemaVersion) + ")";
        return OpenResult::NewerSchema;
    }
    schemaVersion_ = *stored;
    return OpenResult::Ok;
}

SqlStatus LogStorage::sourceId(const Source& source, std::int64_t seenMs, std::int64_t& id) {
    if (auto it = sourceIds_.find(source); it != sourceIds_.end()) {
        id = it->second;
        return SqlStatus::Ok;
    }
    const std::string address = sourceText(source);
    SqlStatus s = run("INSERT INTO sources (address, first_seen_ms) VALUES (?, ?) ON CONFLICT DO "
                      "NOTHING",
                      {std::string_view(address), seenMs});
    if (s == SqlStatus::Ok)
        s = run("SELECT id FROM sources WHERE address = ?", {std::string_view(address)},
                [&](const SqlRow& row) { id = row.integer(0); });
    if (s == SqlStatus::Ok)
        sourceIds_[source] = id;
    return s;
}

SqlStatus LogStorage::writeName(const ServiceName& n) {
    std::int64_t id = 0;
    if (SqlStatus s = sourceId(n.source, n.receivedMs, id); s != SqlStatus::Ok)
        return s;
    const std::string name = storedText(n.name);
    return run("INSERT INTO services (source_id, service, name, updated_ms) VALUES (?, ?, ?, ?) "
               "ON CONFLICT (source_id, service) DO UPDATE SET name = excluded.name, updated_ms "
               "= excluded.updated_ms WHERE services.updated_ms <= excluded.updated_ms",
               {id, std::int64_t{n.service}, std::string_view(name), n.receivedMs});
}

SqlStatus LogStorage::writeSecond(const SecondRow& r) {
    std::int64_t id = 0;
    if (SqlStatus s = sourceId(r.source, r.second * 1000, id); s != SqlStatus::Ok)
        return s;
    return run("INSERT INTO seconds (source_id, service, t, running, momentary_max, "
               "momentary_min, integrated, loudness_range, target, channel_max) VALUES (?, ?, ?, "
               "?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING",
               {id, std::int64_t{r.service}, r.second, std::int64_t{r.running},
                optionalValue(r.momentaryMax), optionalValue(r.momentaryMin),
                optionalValue(r.integrated), optionalValue(r.loudnessRange), std::int64_t{r.target},
                SqlBlob{r.channelMax}});
}

SqlStatus LogStorage::writeProgramme(const ProgrammeRecord& p) {
    std::int64_t id = 0;
    if (SqlStatus s = sourceId(p.source, p.receivedMs, id); s != SqlStatus::Ok)
        return s;
    // A start has no figures; a result's are kept when they are plausible.
    auto number = [&](const std::string& text, bool (*plausible)(float)) {
        return p.finished ? resultFigure(text, plausible) : SqlValue(std::monostate{});
    };
    const std::string serviceName = storedText(p.serviceName), date = storedText(p.date),
                      eventId = storedText(p.eventId), name = storedText(p.name);
    return run("INSERT INTO programmes (source_id, service, finished, received_ms, service_name, "
               "date, event_id, name, integrated, deviation, in_range, max_momentary_fault, "
               "max_short_term_fault, tolerance_lu) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
               "?, ?) ON CONFLICT DO NOTHING",
               {id, std::int64_t{p.service}, std::int64_t{p.finished}, p.receivedMs,
                std::string_view(serviceName), std::string_view(date), std::string_view(eventId),
                std::string_view(name), number(p.integrated, figures::isPlausibleLoudness),
                number(p.deviation, figures::isPlausibleDeviation),
                p.finished ? SqlValue(std::int64_t{textToInt(p.inRange) != 0})
                           : SqlValue(std::monostate{}),
                number(p.maxMomentaryFault, figures::isPlausibleDeviation),
                number(p.maxShortTermFault, figures::isPlausibleDeviation),
                p.toleranceLu ? SqlValue(*p.toleranceLu) : SqlValue(std::monostate{})});
}

SqlStatus LogStorage::writeLink(const LinkRecord& l) {
    std::int64_t id = 0;
    const bool fromSender = l.kind == EventKind::ServiceCount;
    if (fromSender)
        if (SqlStatus s = sourceId(l.source, l.receivedMs, id); s != SqlStatus::Ok)
            return s;
    // A count is the sender's: viewers that log the same datagram share
    // its row (time to the second, no logger). Link events are each
    // viewer's own.
    const std::int64_t time = fromSender ? floorDiv(l.receivedMs, 1000) * 1000 : l.receivedMs;
    const std::string_view logger =
        fromSender ? std::string_view() : std::string_view(l.logger.empty() ? logger_ : l.logger);
    return run("INSERT INTO events (source_id, kind, t_ms, value, logger) VALUES (?, ?, ?, ?, ?) "
               "ON CONFLICT DO NOTHING",
               {id, std::string_view(eventKindName(l.kind)), time, std::int64_t{l.value}, logger});
}

SqlStatus LogStorage::writeAlarm(const AlarmRecord& a) {
    std::int64_t id = 0;
    const bool sourceKnown = a.source.address != 0;
    if (sourceKnown)
        if (SqlStatus s = sourceId(a.source, a.receivedMs, id); s != SqlStatus::Ok)
            return s;
    const std::string serviceName = storedText(a.serviceName), detail = storedText(a.detail),
                      byUser = storedText(a.byUser), byHost = storedText(a.byHost);
    const std::string_view logger(a.logger.empty() ? logger_ : a.logger);
    auto orNull = [](bool known, SqlValue v) { return known ? v : SqlValue(std::monostate{}); };
    const bool service = a.service >= 0 && a.service < kServiceSlots;
    return run("INSERT INTO alarms (t_ms, logger, source_id, service, service_name, rule, level, "
               "state, by_user, by_host, value, detail, episode) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
               "?, ?, ?, ?, ?) ON CONFLICT DO NOTHING",
               {a.receivedMs, logger, orNull(sourceKnown, id),
                orNull(service, std::int64_t{a.service}), std::string_view(serviceName),
                std::string_view(a.rule), std::string_view(a.level), std::string_view(a.state),
                std::string_view(byUser), std::string_view(byHost),
                orNull(std::isfinite(a.value), static_cast<double>(a.value)),
                std::string_view(detail), a.episode});
}

namespace {

// Calls `write` for each record of the batch, names first, until one fails.
template <typename Write> SqlStatus forEachRecord(const LogBatch& batch, Write write) {
    SqlStatus s = SqlStatus::Ok;
    for (const ServiceName& n : batch.names)
        if ((s = write(n)) != SqlStatus::Ok)
            return s;
    for (const SecondRow& r : batch.seconds)
        if ((s = write(r)) != SqlStatus::Ok)
            return s;
    for (const ProgrammeRecord& p : batch.programmes)
        if ((s = write(p)) != SqlStatus::Ok)
            return s;
    for (const LinkRecord& l : batch.links)
        if ((s = write(l)) != SqlStatus::Ok)
            return s;
    for (const AlarmRecord& a : batch.alarms)
        if ((s = write(a)) != SqlStatus::Ok)
            return s;
    return s;
}

} // namespace

SqlStatus LogStorage::writeRows(const LogBatch& batch) {
    return forEachRecord(batch, [this](const auto& record) { return writeOne(record); });
}

// Each record under its own savepoint: one the database refuses is rolled
// back alone and counted; every other is kept.
SqlStatus LogStorage::writeEachAlone(const LogBatch& batch, WriteReport& report) {
    return forEachRecord(batch, [&](const auto& record) {
        SqlStatus s = run("SAVEPOINT one_record");
        if (s != SqlStatus::Ok)
            return s;
        s = writeOne(record);
        if (s == SqlStatus::Failed) {
            if (report.refused++ == 0)
                report.firstReason = error_;
            s = run("ROLLBACK TO SAVEPOINT one_record");
            sourceIds_.clear(); // an id made for this record went with it
        }
        return s == SqlStatus::Ok ? run("RELEASE SAVEPOINT one_record") : s;
    });
}

SqlStatus LogStorage::write(const LogBatch& batch, WriteReport* report) {
    if (batch.empty())
        return SqlStatus::Ok;
    SqlStatus s = begin();
    if (s != SqlStatus::Ok)
        return s;
    s = finish(writeRows(batch));
    if (s != SqlStatus::Failed)
        return s;
    // Refused for its content: one bad record must not sink its neighbours.
    WriteReport local;
    s = begin();
    if (s == SqlStatus::Ok)
        s = finish(writeEachAlone(batch, report ? *report : local));
    return s;
}

// Seconds before the cut become minutes, ten minutes per transaction, from
// the oldest on: a reader or another writer waits at most one step.
SqlStatus LogStorage::pruneSeconds(std::int64_t detailCut, PruneCounts& c,
                                   std::optional<int>& stepsLeft) {
    for (;;) {
        std::optional<std::int64_t> oldest;
        SqlStatus s = run("SELECT MIN(t) FROM seconds", {}, [&](const SqlRow& row) {
            if (!row.isNull(0))
                oldest = row.integer(0);
        });
        if (s != SqlStatus::Ok || !oldest || *oldest >= detailCut)
            return s;
        if (stepsLeft && (*stepsLeft)-- <= 0) {
            c.unfinished = true;
            return SqlStatus::Ok;
        }
        const std::int64_t from = floorDiv(*oldest, 60) * 60;
        const std::int64_t to = std::min(from + kPruneStepSeconds, detailCut);
        s = begin();
        if (s == SqlStatus::Ok)
            s = run(
                "INSERT INTO minutes (source_id, service, t, momentary_min, momentary_max, "
                "momentary_mean, integrated, loudness_range, target) SELECT g.source_id, "
                "g.service, g.m, g.mn, g.mx, g.mean, l.integrated, l.loudness_range, l.target "
                "FROM (SELECT source_id, service, (t / 60) * 60 AS m, MIN(momentary_min) AS mn, "
                "MAX(momentary_max) AS mx, ROUND(AVG((momentary_max + momentary_min) / 2.0)) "
                "AS mean, MAX(t) AS last_t FROM seconds WHERE t >= ? AND t < ? GROUP BY "
                "source_id, service, (t / 60) * 60) g JOIN seconds l ON l.source_id = "
                "g.source_id AND l.service = g.service AND l.t = g.last_t WHERE true ON CONFLICT "
                "DO NOTHING",
                {from, to});
        if (s == SqlStatus::Ok) {
            c.minutesMade += connection_->changes();
            s = run("DELETE FROM seconds WHERE t >= ? AND t < ?", {from, to});
        }
        if (s == SqlStatus::Ok)
            c.secondsRemoved += connection_->changes();
        if ((s = finish(s)) != SqlStatus::Ok)
            return s;
    }
}

SqlStatus LogStorage::prune(std::int64_t nowMs, const Retention& wanted, PruneCounts* counts,
                            std::optional<int> maxSteps) {
    PruneCounts local;
    PruneCounts& c = counts ? *counts : local;
    c = PruneCounts{};
    const SqlStatus s = pruneSteps(nowMs, wanted, c, maxSteps);
    if (s == SqlStatus::Refused) {
        const std::string refusal = error_;
        c.deleteRefused = mayStoreButNotDelete();
        error_ = refusal;
    }
    return s;
}

// Asked after a refused prune: a server's role may have the rights to store
// (INSERT, UPDATE) without the right to delete. A refused SQLite file
// refuses every write.
bool LogStorage::mayStoreButNotDelete() {
    if (connection_->dialect() != SqlDialect::Postgres)
        return false;
    bool answer = false;
    const SqlStatus s =
        run("SELECT (bool_and(has_table_privilege(t, 'INSERT') AND has_table_privilege(t, "
            "'UPDATE')) AND NOT bool_and(has_table_privilege(t, 'DELETE')))::int FROM "
            "unnest(ARRAY['seconds', 'minutes', 'programmes', 'events']) AS t",
            {}, [&](const SqlRow& row) { answer = !row.isNull(0) && row.integer(0) != 0; });
    return s == SqlStatus::Ok && answer;
}

SqlStatus LogStorage::pruneSteps(std::int64_t nowMs, const Retention& wanted, PruneCounts& c,
                                 std::optional<int> maxSteps) {
    const Retention retention = wanted.sane();
    const std::int64_t now = floorDiv(nowMs, 1000);
    // Whole minutes only, so a minute is never made from part of its seconds.
    const std::int64_t detailCut =
        floorDiv(now - std::int64_t{retention.detailDays} * 86400, 60) * 60;
    const std::int64_t keepCut = now - std::int64_t{retention.keepDays} * 86400;
    SqlStatus s = pruneSeconds(detailCut, c, maxSteps);
    if (s != SqlStatus::Ok || c.unfinished)
        return s;
    // What is older than the keep days, one indexed delete per table.
    struct Delete {
        std::string_view sql;
        std::int64_t cut;
        std::int64_t* removed;
    };
    const Delete deletes[] = {
        {"DELETE FROM minutes WHERE t < ?", keepCut, &c.minutesRemoved},
        {"DELETE FROM programmes WHERE received_ms < ?", keepCut * 1000, &c.programmesRemoved},
        {"DELETE FROM events WHERE t_ms < ?", keepCut * 1000, &c.eventsRemoved},
        {"DELETE FROM alarms WHERE t_ms < ?", keepCut * 1000, &c.alarmsRemoved},
    };
    for (const auto& [sql, cut, removed] : deletes) {
        if (removed == &c.alarmsRemoved && schemaVersion_ < 3)
            continue; // a log this program may not migrate has no alarms
        s = begin();
        if (s == SqlStatus::Ok)
            s = run(sql, {cut});
        if (s == SqlStatus::Ok)
            *removed = connection_->changes();
        if ((s = finish(s)) != SqlStatus::Ok)
            return s;
    }
    return s;
}

SqlStatus LogStorage::sources(std::vector<SourceInfo>& out) {
    out.clear();
    return run("SELECT id, address, first_seen_ms FROM sources ORDER BY id", {},
               [&](const SqlRow& row) {
                   out.push_back({row.integer(0), row.text(1), row.integer(2)});
               });
}

SqlStatus LogStorage::services(std::vector<ServiceInfo>& out) {
    out.clear();
    return run("SELECT s.source_id, o.address, s.service, s.name, s.updated_ms FROM services s "
               "JOIN sources o ON o.id = s.source_id ORDER BY s.source_id, s.service",
               {}, [&](const SqlRow& row) {
                   out.push_back({row.integer(0), row.text(1), static_cast<int>(row.integer(2)),
                                  row.text(3), row.integer(4)});
               });
}

std::vector<SourceInfo> LogStorage::sources() {
    std::vector<SourceInfo> out;
    if (sources(out) != SqlStatus::Ok)
        out.clear();
    return out;
}

std::vector<ServiceInfo> LogStorage::services() {
    std::vector<ServiceInfo> out;
    if (services(out) != SqlStatus::Ok)
        out.clear();
    return out;
}

SqlStatus LogStorage::programmes(std::optional<std::int64_t> sourceId, int service,
                                 std::int64_t fromMs, std::int64_t toMs,
                                 std::vector<ProgrammeRow>& out) {
    auto onRow = [&](const SqlRow& row) {
        ProgrammeRow p;
        p.sourceAddress = row.text(0);
        p.service = static_cast<int>(row.integer(1));
        p.finished = row.integer(2) != 0;
        p.receivedMs = row.integer(3);
        p.serviceName = row.text(4);
        p.date = row.text(5);
        p.eventId = row.text(6);
        p.name = row.text(7);
        p.integrated = optionalReal(row, 8);
        p.deviation = optionalReal(row, 9);
        if (!row.isNull(10))
            p.inRange = row.integer(10) != 0;
        p.maxMomentaryFault = optionalReal(row, 11);
        p.maxShortTermFault = optionalReal(row, 12);
        p.toleranceLu = optionalReal(row, 13);
        out.push_back(std::move(p));
    };
    // Constant texts; the source filter is a parameter. A log of version 1
    // (read, never migrated, by a reader) has no tolerance column.
    static constexpr std::string_view kSelect =
        "SELECT o.address, p.service, p.finished, p.received_ms, p.service_name, p.date, "
        "p.event_id, p.name, p.integrated, p.deviation, p.in_range, p.max_momentary_fault, "
        "p.max_short_term_fault, p.tolerance_lu FROM programmes p JOIN sources o ON o.id = "
        "p.source_id WHERE p.service = ? AND p.received_ms >= ? AND p.received_ms < ? AND (? = 0 "
        "OR p.source_id = ?) ORDER BY p.received_ms, p.id";
    static constexpr std::string_view kSelectVersion1 =
        "SELECT o.address, p.service, p.finished, p.received_ms, p.service_name, p.date, "
        "p.event_id, p.name, p.integrated, p.deviation, p.in_range, p.max_momentary_fault, "
        "p.max_short_term_fault, NULL FROM programmes p JOIN sources o ON o.id = p.source_id "
        "WHERE p.service = ? AND p.received_ms >= ? AND p.received_ms < ? AND (? = 0 OR "
        "p.source_id = ?) ORDER BY p.received_ms, p.id";
    const std::int64_t filter = sourceId.value_or(0);
    return run(schemaVersion_ >= 2 ? kSelect : kSelectVersion1,
               {std::int64_t{service}, fromMs, toMs, std::int64_t{sourceId.has_value()}, filter},
               onRow);
}

SqlStatus LogStorage::seconds(std::int64_t sourceId, int service, std::int64_t fromSecond,
                              std::int64_t toSecond,
                              const std::function<void(const SecondRow&)>& onRow) {
    SecondRow r;
    r.service = service;
    return run("SELECT t, running, momentary_max, momentary_min, integrated, loudness_range, "
               "target, channel_max FROM seconds WHERE source_id = ? AND service = ? AND t >= ? "
               "AND t < ? ORDER BY t",
               {sourceId, std::int64_t{service}, fromSecond, toSecond}, [&](const SqlRow& row) {
                   r.second = row.integer(0);
                   r.running = row.integer(1) != 0;
                   r.momentaryMax = optionalShort(row, 2);
                   r.momentaryMin = optionalShort(row, 3);
                   r.integrated = optionalShort(row, 4);
                   r.loudnessRange = optionalShort(row, 5);
                   r.target = optionalShort(row, 6).value_or(-230);
                   r.channelMax = row.blob(7);
                   onRow(r);
               });
}

SqlStatus LogStorage::minutes(std::int64_t sourceId, int service, std::int64_t fromSecond,
                              std::int64_t toSecond,
                              const std::function<void(const MinuteRow&)>& onRow) {
    std::vector<MinuteRow> rows;
    auto collect = [&](const SqlRow& row) {
        MinuteRow m;
        m.service = service;
        m.minute = row.integer(2);
        m.momentaryMin = optionalShort(row, 3);
        m.momentaryMax = optionalShort(row, 4);
        if (!row.isNull(5))
            m.momentaryMean = static_cast<std::int16_t>(std::lround(row.real(5)));
        m.integrated = optionalShort(row, 6);
        m.loudnessRange = optionalShort(row, 7);
        m.target = optionalShort(row, 8).value_or(-230);
        rows.push_back(m);
    };
    const std::int64_t from = floorDiv(fromSecond, 60) * 60;
    SqlStatus s = run("SELECT source_id, service, t, momentary_min, momentary_max, momentary_mean, "
                      "integrated, loudness_range, target FROM minutes WHERE source_id = ? AND "
                      "service = ? AND t >= ? AND t < ? ORDER BY t",
                      {sourceId, std::int64_t{service}, from, toSecond}, collect);
    const std::size_t stored = rows.size();
    if (s == SqlStatus::Ok)
        s = run(kMinutesFromSeconds, {sourceId, std::int64_t{service}, from, toSecond}, collect);
    if (s != SqlStatus::Ok)
        return s;
    // Minutes kept and minutes still in seconds meet at the pruning cut; a
    // minute present in both (pruning under way) is taken from the stored one.
    std::inplace_merge(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(stored), rows.end(),
                       [](const MinuteRow& a, const MinuteRow& b) { return a.minute < b.minute; });
    for (std::size_t k = 0; k < rows.size(); ++k)
        if (k == 0 || rows[k].minute != rows[k - 1].minute)
            onRow(rows[k]);
    return s;
}

SqlStatus LogStorage::events(std::int64_t fromMs, std::int64_t toMs, std::vector<EventRow>& out) {
    out.clear();
    return run("SELECT COALESCE(o.address, ''), e.kind, e.t_ms, e.value, e.logger FROM events e "
               "LEFT JOIN sources o ON o.id = e.source_id WHERE e.t_ms >= ? AND e.t_ms < ? ORDER "
               "BY e.t_ms, e.id",
               {fromMs, toMs}, [&](const SqlRow& row) {
                   out.push_back({row.text(0), row.text(1), row.integer(2),
                                  static_cast<std::int32_t>(row.integer(3)), row.text(4)});
               });
}

SqlStatus LogStorage::alarms(std::int64_t fromMs, std::int64_t toMs, std::optional<int> service,
                             std::vector<AlarmRow>& out) {
    out.clear();
    if (schemaVersion_ < 3)
        return SqlStatus::Ok; // logged before alarms were kept
    auto onRow = [&](const SqlRow& row) {
        AlarmRow a;
        a.timeMs = row.integer(0);
        a.logger = row.text(1);
        a.sourceAddress = row.text(2);
        if (!row.isNull(3))
            a.service = static_cast<int>(row.integer(3));
        a.serviceName = row.text(4);
        a.rule = row.text(5);
        a.level = row.text(6);
        a.state = row.text(7);
        a.byUser = row.text(8);
        a.byHost = row.text(9);
        a.value = optionalReal(row, 10);
        a.detail = row.text(11);
        a.episode = row.integer(12);
        out.push_back(std::move(a));
    };
    return run("SELECT a.t_ms, a.logger, COALESCE(o.address, ''), a.service, a.service_name, "
               "a.rule, a.level, a.state, a.by_user, a.by_host, a.value, a.detail, a.episode FROM "
               "alarms a LEFT JOIN sources o ON o.id = a.source_id WHERE a.t_ms >= ? AND a.t_ms < "
               "? AND (? = 0 OR a.service = ?) ORDER BY a.t_ms, a.id",
               {fromMs, toMs, std::int64_t{service.has_value()}, std::int64_t{service.value_or(0)}},
               onRow);
}

std::vector<EventRow> LogStorage::events(std::int64_t fromMs, std::int64_t toMs) {
    std::vector<EventRow> out;
    if (events(fromMs, toMs, out) != SqlStatus::Ok)
        out.clear();
    return out;
}

bool LogStorage::intact() {
    if (connection_->dialect() != SqlDialect::Sqlite)
        return true;
    // One finding is enough to know: the check stops at the first.
    bool clean = true;
    const SqlStatus s = run("PRAGMA quick_check(1)", {},
                            [&](const SqlRow& row) { clean = clean && row.text(0) == "ok"; });
    return s == SqlStatus::Ok ? clean : !connection_->damaged();
}

bool LogStorage::check(std::vector<std::string>& lines) {
    bool ok = true;
    lines.push_back("database: " + connection_->describe());
    if (connection_->dialect() == SqlDialect::Sqlite) {
        std::vector<std::string> findings;
        const SqlStatus s = run("PRAGMA quick_check", {},
                                [&](const SqlRow& row) { findings.push_back(row.text(0)); });
        if (s != SqlStatus::Ok) {
            lines.push_back("integrity: cannot check: " + error_);
            return false;
        }
        const bool clean = findings.size() == 1 && findings[0] == "ok";
        lines.push_back(clean ? "integrity: ok" : "integrity: damaged");
        if (!clean)
            for (const std::string& f : findings)
                lines.push_back("  " + f);
        ok = ok && clean;
    }
    const std::optional<int> version = storedSchemaVersion();
    if (!version) {
        lines.push_back("schema: none (" + error_ + ")");
        return false;
    }
    // An older log is sound: the writer brings it up to date when it next
    // opens it, and readers read it as it is.
    lines.push_back("schema version: " + std::to_string(*version) +
                    (*version == kSchemaVersion
                         ? ""
                         : " (this program knows " + std::to_string(kSchemaVersion) + ")"));
    ok = ok && *version <= kSchemaVersion;
    if (*version > kSchemaVersion)
        return ok;
    static constexpr std::pair<std::string_view, std::string_view> kTables[] = {
        {"sources", "SELECT COUNT(*), NULL, NULL FROM sources"},
        {"services", "SELECT COUNT(*), NULL, NULL FROM services"},
        {"seconds", "SELECT COUNT(*), MIN(t) * 1000, MAX(t) * 1000 FROM seconds"},
        {"minutes", "SELECT COUNT(*), MIN(t) * 1000, MAX(t) * 1000 FROM minutes"},
        {"programmes", "SELECT COUNT(*), MIN(received_ms), MAX(received_ms) FROM programmes"},
        {"events", "SELECT COUNT(*), MIN(t_ms), MAX(t_ms) FROM events"},
        {"alarms", "SELECT COUNT(*), MIN(t_ms), MAX(t_ms) FROM alarms"},
    };
    for (const auto& [table, sql] : kTables) {
        if (table == "alarms" && *version < 3)
            continue; // kept since version 3
        std::string line = std::string(table) + ": ";
        const SqlStatus s = run(sql, {}, [&](const SqlRow& row) {
            line += counted(static_cast<std::uint64_t>(row.integer(0)), "row");
            if (!row.isNull(1))
                line += ", " + isoMilliseconds(row.integer(1)) + " to " +
                        isoMilliseconds(row.integer(2));
        });
        if (s != SqlStatus::Ok) {
            line += "cannot read: " + error_;
            ok = false;
        }
        lines.push_back(line);
    }
    return ok;
}

namespace {

// No path (PATH_MAX) nor any connection text anyone writes is longer; a
// longer setting is refused before a library reads it or a message quotes it
// whole (a 10 MB value once made every log line 10 MB).
constexpr std::size_t kMaxDatabaseText = 4096;

bool refuseHugeDatabaseText(const std::string& database, std::string& error) {
    if (database.size() <= kMaxDatabaseText)
        return false;
    error = "the log database setting has " + std::to_string(database.size()) +
            " characters, more than a path or connection text can have: " + shortQuote(database);
    return true;
}

} // namespace

std::unique_ptr<SqlConnection> openLogConnection(const std::string& database,
                                                 const std::string& sqlitePath,
                                                 bool requireConnection, std::string& error,
                                                 const std::atomic<bool>* cancel) {
    if (refuseHugeDatabaseText(database, error))
        return nullptr;
    if (database.empty())
        return openSqlite(sqlitePath, error);
    if (isPostgresConnection(database))
        return openPostgres(database, requireConnection, error, false, cancel);
    // Anything else is taken as the path of an SQLite file.
    return openSqlite(database, error);
}

std::unique_ptr<LogStorage> openLogForReading(const std::string& database,
                                              const std::string& sqlitePath, std::string& error) {
    if (refuseHugeDatabaseText(database, error))
        return nullptr;
    const bool postgres = !database.empty() && isPostgresConnection(database);
    std::unique_ptr<SqlConnection> connection =
        postgres ? openPostgres(database, true, error, true)
                 : openSqliteForReading(database.empty() ? sqlitePath : database, error);
    if (!connection)
        return nullptr;
    auto storage = std::make_unique<LogStorage>(std::move(connection));
    if (storage->openForReading(error) != LogStorage::OpenResult::Ok)
        return nullptr;
    return storage;
}

std::string defaultLogPath(const std::string& dataDirectory) {
    return dataDirectory + "Logs/loudness.sqlite";
}

} // namespace loudnesslog
