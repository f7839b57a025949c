#include "core/loudnesslog/SqlConnection.h"

#include <sqlite3.h>

#include <filesystem>

#include <unistd.h>
#include <unordered_map>

namespace loudnesslog {
namespace {

class SqliteRow : public SqlRow {
  public:
    explicit SqliteRow(sqlite3_stmt* statement) : statement_(statement) {}
    bool isNull(int column) const override {
        return sqlite3_column_type(statement_, column) == SQLITE_NULL;
    }
    std::int64_t integer(int column) const override {
        return sqlite3_column_int64(statement_, column);
    }
    double real(int column) const override { return sqlite3_column_double(statement_, column); }
    std::string text(int column) const override {
        const auto* text = sqlite3_column_text(statement_, column);
        return text
                   ? std::string(reinterpret_cast<const char*>(text),
                                 static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
                   : std::string();
    }
    std::string blob(int column) const override {
        const void* data = sqlite3_column_blob(statement_, column);
        return data
                   ? std::string(static_cast<const char*>(data),
                                 static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
                   : std::string();
    }

  private:
    sqlite3_stmt* statement_;
};

SqlStatus classify(int code) {
    switch (code & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
        return SqlStatus::Ok;
    case SQLITE_FULL:
        return SqlStatus::DiskFull;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return SqlStatus::Refused;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_INTERRUPT: // cut off at stop: the records are kept for later
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
        return SqlStatus::Unavailable;
    default:
        return SqlStatus::Failed;
    }
}

class SqliteConnection : public SqlConnection {
  public:
    SqliteConnection(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
    ~SqliteConnection() override {
        for (auto& [text, statement] : statements_)
            sqlite3_finalize(statement);
        sqlite3_close(db_);
    }

    SqlDialect dialect() const override { return SqlDialect::Sqlite; }

    SqlStatus execute(std::string_view sql, std::span<const SqlValue> params,
                      const SqlRowHandler& onRow) override {
        sqlite3_stmt* statement = prepared(sql);
        if (!statement)
            return fail(sqlite3_extended_errcode(db_));
        for (std::size_t k = 0; k < params.size(); ++k) {
            const int rc = bind(statement, static_cast<int>(k + 1), params[k]);
            if (rc != SQLITE_OK) {
                sqlite3_reset(statement);
                return fail(rc);
            }
        }
        int rc;
        SqliteRow row(statement);
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
            if (onRow)
                onRow(row);
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        if (rc != SQLITE_DONE)
            return fail(rc);
        return SqlStatus::Ok;
    }

    std::int64_t changes() const override { return sqlite3_changes64(db_); }
    std::string lastError() const override { return error_; }
    std::string refusalReason() const override { return refusal_; }
    bool damaged() const override { return damaged_; }
    bool reconnect() override { return true; } // the file stays open; retrying is enough
    std::string describe() const override { return path_; }
    void interrupt() override { sqlite3_interrupt(db_); }

  private:
    sqlite3_stmt* prepared(std::string_view sql) {
        auto it = statements_.find(std::string(sql));
        if (it != statements_.end())
            return it->second;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                               SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
            return nullptr;
        statements_.emplace(std::string(sql), statement);
        return statement;
    }

    static int bind(sqlite3_stmt* statement, int index, const SqlValue& value) {
        struct Binder {
            sqlite3_stmt* s;
            int i;
            int operator()(std::monostate) const { return sqlite3_bind_null(s, i); }
            int operator()(std::int64_t v) const { return sqlite3_bind_int64(s, i, v); }
            int operator()(double v) const { return sqlite3_bind_double(s, i, v); }
            int operator()(std::string_view v) const {
                // An empty view may have no data pointer: still a text, not NULL.
                return sqlite3_bind_text64(s, i, v.data() ? v.data() : "", v.size(), SQLITE_STATIC,
                                           SQLITE_UTF8);
            }
            int operator()(SqlBlob v) const {
                // An empty blob, not NULL.
                if (v.bytes.empty())
                    return sqlite3_bind_zeroblob(s, i, 0);
                return sqlite3_bind_blob64(s, i, v.bytes.data(), v.bytes.size(), SQLITE_STATIC);
            }
        };
        return std::visit(Binder{statement, index}, value);
    }

    SqlStatus fail(int code) {
        const int primary = code & 0xFF;
        damaged_ = damaged_ || primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
        error_ = sqlite3_errstr(code);
        if (const char* detail = sqlite3_errmsg(db_); detail && error_ != detail)
            error_ += std::string(": ") + detail;
        refusal_ = refusalOf(code);
        return classify(code);
    }

    static std::string refusalOf(int code) {
        if (code == SQLITE_READONLY_DIRECTORY)
            return "the folder it is in may not be written";
        if ((code & 0xFF) == SQLITE_READONLY)
            return "the file is read-only";
        return "this program may not write it";
    }

    sqlite3* db_;
    std::string path_;
    std::string error_;
    std::string refusal_;
    bool damaged_ = false;
    std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

} // namespace

namespace {

sqlite3* openFile(const std::string& name, int flags, std::string& error, const std::string& path) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(name.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        error = std::string(sqlite3_errstr(rc)) + ": " + path;
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    return db;
}

// "file:" URI of a path, with the characters a URI gives a meaning escaped.
std::string fileUri(const std::string& path) {
    std::string uri = "file:";
    const char* hex = "0123456789ABCDEF";
    for (char c : path) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '%' || c == '?' || c == '#' || b < 0x20 || b >= 0x7F) {
            uri += '%';
            uri += hex[b >> 4];
            uri += hex[b & 0xF];
        } else {
            uri += c;
        }
    }
    return uri;
}

// A log this user may not write, with no writer's journal beside it (no
// "-wal" file): nothing changes it, so it is opened as immutable. Opened
// otherwise, SQLite would make "-wal" and "-shm" files beside it, with the
// log's own mode and this user as owner, and leave them behind.
bool unchangeable(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0 &&
           ::access((path + "-wal").c_str(), F_OK) != 0;
}

sqlite3* openImmutable(const std::string& path, std::string& error) {
    return openFile(fileUri(path) + "?immutable=1", SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, error,
                    path);
}

} // namespace

std::unique_ptr<SqlConnection> openSqlite(const std::string& path, std::string& error) {
    std::error_code ignored;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty())
        std::filesystem::create_directories(folder, ignored);
    // A log that may not be written is found at the first write (or prune),
    // which SQLite refuses as read-only.
    if (unchangeable(path)) {
        sqlite3* db = openImmutable(path, error);
        return db ? std::make_unique<SqliteConnection>(db, path) : nullptr;
    }
    sqlite3* db = openFile(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error, path);
    if (!db)
        return nullptr;
    // Another process (the command-line tool, a second viewer) may hold the
    // lock for a moment; wait a little rather than fail the batch.
    sqlite3_busy_timeout(db, 2000);
    std::unique_ptr<SqlConnection> connection = std::make_unique<SqliteConnection>(db, path);
    // WAL (switched on by the log's storage once it knows the file is a
    // log): readers never block the writer. NORMAL sync is safe against a
    // killed process in WAL mode.
    if (connection->execute("PRAGMA synchronous=NORMAL") != SqlStatus::Ok) {
        error = connection->lastError() + ": " + path;
        return nullptr;
    }
    return connection;
}

std::unique_ptr<SqlConnection> openSqliteForReading(const std::string& path, std::string& error) {
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(path, ignored)) {
        error = "there is no loudness log at " + path;
        return nullptr;
    }
    if (unchangeable(path)) {
        sqlite3* db = openImmutable(path, error);
        return db ? std::make_unique<SqliteConnection>(db, path) : nullptr;
    }
    sqlite3* db = openFile(path, SQLITE_OPEN_READONLY, error, path);
    if (!db)
        return nullptr;
    // A writer's transaction is short: wait for it rather than fail.
    sqlite3_busy_timeout(db, 30000);
    std::unique_ptr<SqlConnection> connection = std::make_unique<SqliteConnection>(db, path);
    const SqlStatus probe = connection->execute("SELECT COUNT(*) FROM sqlite_master");
    if (probe == SqlStatus::Ok || probe == SqlStatus::Failed)
        return connection; // a file that is no database is told by the caller's first read
    // A log in WAL mode whose folder this user cannot write (a read-only
    // copy) cannot be read with the writers' shared index: nobody can change
    // such a file, so it is read as immutable.
    connection.reset();
    db = openImmutable(path, error);
    if (!db)
        return nullptr;
    return std::make_unique<SqliteConnection>(db, path);
}

} // namespace loudnesslog
