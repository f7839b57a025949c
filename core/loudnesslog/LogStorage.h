#pragma once

#include "core/loudnesslog/LogRecords.h"
#include "core/loudnesslog/SqlConnection.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace loudnesslog {

// 2: the programme tolerance, indexes for pruning, a programme key that fits
// any field lengths on PostgreSQL. 3: the alarms.
inline constexpr int kSchemaVersion = 3;
// SQLite's application_id of a loudness log ("QVLG"): readers and the writer
// refuse, untouched, a file that carries another one. Logs made before it
// was set carry 0 and are known by their tables.
inline constexpr std::int32_t kLogApplicationId = 0x51564C47;

// What one writer transaction stores.
struct LogBatch {
    std::vector<SecondRow> seconds;
    std::vector<ProgrammeRecord> programmes;
    std::vector<ServiceName> names;
    std::vector<LinkRecord> links;
    std::vector<AlarmRecord> alarms;
    std::size_t size() const {
        return seconds.size() + programmes.size() + names.size() + links.size() + alarms.size();
    }
    bool empty() const { return size() == 0; }
    void clear() {
        seconds.clear();
        programmes.clear();
        names.clear();
        links.clear();
        alarms.clear();
    }
};

struct SourceInfo {
    std::int64_t id = 0;
    std::string address;
    std::int64_t firstSeenMs = 0;
};

struct ServiceInfo {
    std::int64_t sourceId = 0;
    std::string sourceAddress;
    int service = 0;
    std::string name;
    std::int64_t updatedMs = 0;
};

// A stored programme result or recording start.
struct ProgrammeRow {
    std::string sourceAddress;
    int service = 0;
    bool finished = false;
    std::int64_t receivedMs = 0;
    std::string serviceName, date, eventId, name;
    std::optional<double> integrated, deviation, maxMomentaryFault, maxShortTermFault;
    std::optional<bool> inRange;
    std::optional<double> toleranceLu; // none in rows logged before it was kept
};

struct EventRow {
    std::string sourceAddress; // empty for this viewer's own link
    std::string kind;
    std::int64_t timeMs = 0;
    std::int32_t value = 0;
    std::string logger;
};

// A stored change of an alarm. Service: index 0..31, absent for the system's
// no-data alarm; source: empty when it was not known.
struct AlarmRow {
    std::int64_t timeMs = 0;
    std::string logger;
    std::string sourceAddress;
    std::optional<int> service;
    std::string serviceName, rule, level, state, byUser, byHost;
    std::optional<double> value;
    std::string detail;
    std::int64_t episode = 0;
};

struct PruneCounts {
    std::int64_t minutesMade = 0, secondsRemoved = 0, minutesRemoved = 0, programmesRemoved = 0,
                 eventsRemoved = 0, alarmsRemoved = 0;
    bool unfinished = false; // stopped at the step limit: call again
    // Refused, and only the deleting is: the role may store records but not
    // delete old ones, so the log can be written, only not pruned.
    bool deleteRefused = false;
};

// Records a write left out because the database refused them one by one.
struct WriteReport {
    std::size_t refused = 0;
    std::string firstReason;
};

struct Retention {
    int detailDays = 7;
    int keepDays = 400;
    // Within the sane range: detail 1..3650 days, keep at least detail.
    Retention sane() const;
};

// The log's database: schema with version and migrations, idempotent writes,
// queries for export and history, retention. Written once for both
// databases; every value reaches SQL as a bound parameter.
class LogStorage {
  public:
    // Refused: the log needs a change (made, migrated) that this program
    // may not write (a read-only file, a role that may only read).
    enum class OpenResult { Ok, Unavailable, NewerSchema, Refused, Failed };

    explicit LogStorage(std::unique_ptr<SqlConnection> connection, std::string logger = {});

    // The writer's opening: creates the schema or migrates it to
    // kSchemaVersion; a log already at that version is not written to at
    // all. NewerSchema when the database was made by a later version of the
    // program, Failed for a database that is no loudness log (nothing is
    // changed then).
    OpenResult prepare(std::string& error);
    // A reader's opening: nothing is created or changed. Failed for a
    // database that is no loudness log, NewerSchema for a later one's.
    OpenResult openForReading(std::string& error);
    std::optional<int> storedSchemaVersion();

    // One transaction. Already stored records are ignored (unique keys). A
    // batch the database refuses is written again record by record; those
    // still refused are left out and counted in `report`.
    SqlStatus write(const LogBatch& batch, WriteReport* report = nullptr);
    // In short transactions (ten minutes of seconds each), at most
    // `maxSteps` of them when given.
    SqlStatus prune(std::int64_t nowMs, const Retention& retention, PruneCounts* counts = nullptr,
                    std::optional<int> maxSteps = std::nullopt);

    // Empty on a database error (lastError() says which); the forms taking
    // `out` return the status.
    std::vector<SourceInfo> sources();
    std::vector<ServiceInfo> services();
    SqlStatus sources(std::vector<SourceInfo>& out);
    SqlStatus services(std::vector<ServiceInfo>& out);
    SqlStatus events(std::int64_t fromMs, std::int64_t toMs, std::vector<EventRow>& out);
    // All sources when `sourceId` is empty. Ordered by receive time.
    SqlStatus programmes(std::optional<std::int64_t> sourceId, int service, std::int64_t fromMs,
                         std::int64_t toMs, std::vector<ProgrammeRow>& out);
    // Seconds [fromSecond, toSecond) of one service of one source, in time order.
    SqlStatus seconds(std::int64_t sourceId, int service, std::int64_t fromSecond,
                      std::int64_t toSecond, const std::function<void(const SecondRow&)>& onRow);
    // Minutes of [fromSecond, toSecond): stored ones and those made from
    // seconds still held, in time order.
    SqlStatus minutes(std::int64_t sourceId, int service, std::int64_t fromSecond,
                      std::int64_t toSecond, const std::function<void(const MinuteRow&)>& onRow);
    std::vector<EventRow> events(std::int64_t fromMs, std::int64_t toMs);
    // The alarm changes of [fromMs, toMs), of one service (index) or all,
    // in time order. A log older than the alarms has none: Ok and empty.
    SqlStatus alarms(std::int64_t fromMs, std::int64_t toMs, std::optional<int> service,
                     std::vector<AlarmRow>& out);

    // SQLite's quick check of every page (a database server checks its own):
    // false when the file is damaged. A check that could not run (a lock)
    // gives true: the writes tell the rest.
    bool intact();
    // Integrity and content overview, one line per finding. False when the
    // database is damaged or its schema is not the known one.
    bool check(std::vector<std::string>& lines);

    SqlConnection& connection() { return *connection_; }
    const std::string& lastError() const { return error_; }

  private:
    std::string ddl(std::string_view sql) const;
    SqlStatus run(std::string_view sql, std::initializer_list<SqlValue> params = {},
                  const SqlRowHandler& onRow = {});
    SqlStatus begin();
    SqlStatus finish(SqlStatus status);
    SqlStatus migrateTo(int version);
    // Failed (and `error_`) when the database holds something else than a log.
    SqlStatus checkIdentity(bool& empty);
    SqlStatus markAsLog();
    SqlStatus hasSchemaTable(bool& present);
    SqlStatus setUpSqliteFile();
    OpenResult newerSchema(int stored, std::string& error);
    SqlStatus sourceId(const Source& source, std::int64_t seenMs, std::int64_t& id);
    SqlStatus writeName(const ServiceName& n);
    SqlStatus writeSecond(const SecondRow& r);
    SqlStatus writeProgramme(const ProgrammeRecord& p);
    SqlStatus writeLink(const LinkRecord& l);
    SqlStatus writeAlarm(const AlarmRecord& a);
    SqlStatus writeOne(const ServiceName& n) { return writeName(n); }
    SqlStatus writeOne(const SecondRow& r) { return writeSecond(r); }
    SqlStatus writeOne(const ProgrammeRecord& p) { return writeProgramme(p); }
    SqlStatus writeOne(const LinkRecord& l) { return writeLink(l); }
    SqlStatus writeOne(const AlarmRecord& a) { return writeAlarm(a); }
    SqlStatus writeRows(const LogBatch& batch);
    SqlStatus writeEachAlone(const LogBatch& batch, WriteReport& report);
    SqlStatus pruneSeconds(std::int64_t detailCut, PruneCounts& c, std::optional<int>& stepsLeft);
    SqlStatus pruneSteps(std::int64_t nowMs, const Retention& wanted, PruneCounts& c,
                         std::optional<int> maxSteps);
    bool mayStoreButNotDelete();

    std::unique_ptr<SqlConnection> connection_;
    std::string logger_;
    std::string error_;
    int schemaVersion_ = kSchemaVersion;
    std::int64_t applicationId_ = 0; // SQLite's, as found at opening
    std::map<Source, std::int64_t> sourceIds_;
};

// Opens the log's database for writing: SQLite at `sqlitePath` when
// `database` is empty, else the PostgreSQL database it names. With
// `requireConnection` false an unreachable server still gives a connection
// to retry; `cancel` set (a stop) ends a connection under way at once.
std::unique_ptr<SqlConnection> openLogConnection(const std::string& database,
                                                 const std::string& sqlitePath,
                                                 bool requireConnection, std::string& error,
                                                 const std::atomic<bool>* cancel = nullptr);
// Opens an existing log for reading (History, Export, quelvox-log): never
// creates, migrates or changes anything. Nothing and `error` when there is
// no log, it is no loudness log, or it cannot be reached.
std::unique_ptr<LogStorage> openLogForReading(const std::string& database,
                                              const std::string& sqlitePath, std::string& error);
// "<data folder>/Logs/loudness.sqlite"; `dataDirectory` ends in "/".
std::string defaultLogPath(const std::string& dataDirectory);

} // namespace loudnesslog
