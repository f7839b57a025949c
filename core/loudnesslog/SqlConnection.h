#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>

// The one storage interface of the loudness log: a database connection that
// runs SQL with bound parameters only. SQLite and PostgreSQL stand behind it;
// everything above (schema, writes, queries, pruning) is written once.
namespace loudnesslog {

enum class SqlDialect { Sqlite, Postgres };

// How a statement ended, as far as the writer must tell the cases apart.
enum class SqlStatus {
    Ok,
    DiskFull,    // no space: retry when space returns
    Unavailable, // server gone, connection lost, database locked: retry later
    Refused,     // no writing at all here: a read-only file, a role without rights
    Failed,      // anything else (bad data, corrupt file): reported
};

struct SqlBlob {
    std::string_view bytes;
};
// A bound parameter. Texts and blobs are views: they must outlive the call.
using SqlValue = std::variant<std::monostate, std::int64_t, double, std::string_view, SqlBlob>;

// One result row during the row callback.
class SqlRow {
  public:
    virtual ~SqlRow() = default;
    virtual bool isNull(int column) const = 0;
    virtual std::int64_t integer(int column) const = 0;
    virtual double real(int column) const = 0;
    virtual std::string text(int column) const = 0;
    virtual std::string blob(int column) const = 0;
};
using SqlRowHandler = std::function<void(const SqlRow&)>;

class SqlConnection {
  public:
    virtual ~SqlConnection() = default;
    virtual SqlDialect dialect() const = 0;
    // Runs one statement. Parameters are written "?" in `sql`. The text of
    // `sql` is always a constant of the program: outside data only ever
    // arrives as parameters.
    virtual SqlStatus execute(std::string_view sql, std::span<const SqlValue> params = {},
                              const SqlRowHandler& onRow = {}) = 0;
    // Rows the last successful INSERT, UPDATE or DELETE changed.
    virtual std::int64_t changes() const = 0;
    // The last failure's text, without secrets.
    virtual std::string lastError() const = 0;
    // After SqlStatus::Refused: why, in words for the user ("the file is
    // read-only"), without the driver's text.
    virtual std::string refusalReason() const { return "this program may not write it"; }
    // True once a statement found the data itself damaged (SQLite: a
    // corrupt page, a file that is no database): no retry makes it better.
    virtual bool damaged() const { return false; }
    // After SqlStatus::Unavailable: try to connect again. True when connected.
    virtual bool reconnect() = 0;
    // Where the data lives, for messages (no password).
    virtual std::string describe() const = 0;
    // Called from another thread: makes a statement under way, and every
    // later one, end at once (a stop that must not wait for the server).
    virtual void interrupt() = 0;
};

// Opens (creating it when needed, with its folder) an SQLite database in WAL
// mode. Nothing and `error` set when it cannot be opened.
std::unique_ptr<SqlConnection> openSqlite(const std::string& path, std::string& error);
// Opens an existing SQLite database for reading only: nothing is created or
// changed, a writer's lock is waited for, and a file nobody may write (a
// read-only copy) is read as it is.
std::unique_ptr<SqlConnection> openSqliteForReading(const std::string& path, std::string& error);
// Connects to a PostgreSQL server with a connection URI or keyword string.
// A password inside it is refused: the standard password file (PGPASSFILE or
// ~/.pgpass) holds it instead. With `requireConnection` false, a server that
// cannot be reached still gives a connection that reconnect() retries.
// Every call is bounded: connecting (connect_timeout), each statement
// (statement_timeout) and a silent server (TCP keepalives, user timeout).
// With `readOnly` every transaction is read-only. Connecting ends at once,
// with nothing and `error` set, when `cancel` becomes true (a stop).
std::unique_ptr<SqlConnection> openPostgres(const std::string& conninfo, bool requireConnection,
                                            std::string& error, bool readOnly = false,
                                            const std::atomic<bool>* cancel = nullptr);

// True when a connection text names a PostgreSQL database.
bool isPostgresConnection(std::string_view text);
// A connection text as messages, the operational log and boxes show it: as
// given when it holds no secret; else written again from what libpq's parser
// read, with the password (and the key's passphrase) as "***"; a text libpq
// cannot read that might hold one is not shown at all. A file's path stays.
std::string redactedConnection(std::string_view text);
// True when the connection text carries a password, in any form libpq
// accepts (or, unreadable, when it might).
bool connectionHasPassword(std::string_view text);

} // namespace loudnesslog
