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

inline constexpr int kSchemaVersion = 1;

// What one writer transaction stores.
struct LogBatch {
    std::vector<SecondRow> seconds;
    std::vector<ProgrammeRecord> programmes;
    std::vector<ServiceName> names;
    std::vector<LinkRecord> links;
    std::size_t size() const {
        return seconds.size() + programmes.size() + names.size() + links.size();
    }
    bool empty() const { return size() == 0; }
    void clear() {
        seconds.clear();
        programmes.clear();
        names.clear();
        links.clear();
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
    std::optional<double> toleranceLu; // the programme tolerance it was judged by
};

struct EventRow {
    std::string sourceAddress; // empty for this viewer's own link
    std::string kind;
    std::int64_t timeMs = 0;
    std::int32_t value = 0;
    std::string logger;
};

struct PruneCounts {
    std::int64_t minutesMade = 0, secondsRemoved = 0, minutesRemoved = 0, programmesRemoved = 0,
                 eventsRemoved = 0;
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
    enum class OpenResult { Ok, Unavailable, NewerSchema, Failed };

    explicit LogStorage(std::unique_ptr<SqlConnection> connection, std::string logger = {});

    // Creates the schema or migrates it to kSchemaVersion. NewerSchema when
    // the database was made by a later version of the program (nothing is
    // changed then).
    OpenResult prepare(std::string& error);
    std::optional<int> storedSchemaVersion();

    // One transaction. Already stored records are ignored (unique keys).
    SqlStatus write(const LogBatch& batch);
    SqlStatus prune(std::int64_t nowMs, const Retention& retention, PruneCounts* counts = nullptr);

    std::vector<SourceInfo> sources();
    std::vector<ServiceInfo> services();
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
    SqlStatus sourceId(const Source& source, std::int64_t seenMs, std::int64_t& id);
    SqlStatus writeRows(const LogBatch& batch);

    std::unique_ptr<SqlConnection> connection_;
    std::string logger_;
    std::string error_;
    std::map<Source, std::int64_t> sourceIds_;
};

// Opens the log's database: SQLite at `sqlitePath` when `database` is empty,
// else the PostgreSQL database it names. With `requireConnection` false an
// unreachable server still gives a connection to retry.
std::unique_ptr<SqlConnection> openLogConnection(const std::string& database,
                                                 const std::string& sqlitePath,
                                                 bool requireConnection, std::string& error);
// "<data folder>/Logs/loudness.sqlite"; `dataDirectory` ends in "/".
std::string defaultLogPath(const std::string& dataDirectory);

} // namespace loudnesslog
