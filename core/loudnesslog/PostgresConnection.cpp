#include "core/files/TextNumbers.h"
#include "core/loudnesslog/LogText.h"
#include "core/loudnesslog/SqlConnection.h"

#include <libpq-fe.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <vector>

namespace loudnesslog {
namespace {

// "?" placeholders become "$1", "$2"... ; quoted texts are left alone.
std::string numberedPlaceholders(std::string_view sql) {
    std::string out;
    out.reserve(sql.size() + 16);
    int number = 0;
    char quote = 0;
    for (char c : sql) {
        if (quote) {
            if (c == quote)
                quote = 0;
            out += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            out += c;
        } else if (c == '?') {
            out += '$';
            out += std::to_string(++number);
        } else {
            out += c;
        }
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

class PostgresRow : public SqlRow {
  public:
    PostgresRow(PGresult* result, int row) : result_(result), row_(row) {}
    bool isNull(int column) const override { return PQgetisnull(result_, row_, column) != 0; }
    std::int64_t integer(int column) const override {
        long long value = 0;
        parseWholeInteger(field(column), LLONG_MIN, LLONG_MAX, value);
        return value;
    }
    // The server writes the values that are not finite as "Infinity",
    // "-Infinity" and "NaN"; the first two are numbers to the parser.
    double real(int column) const override {
        const std::string_view text = field(column);
        double value = 0;
        if (!parseWholeNumber(text, -HUGE_VAL, HUGE_VAL, value) && text == "NaN")
            value = std::nan("");
        return value;
    }
    std::string text(int column) const override { return std::string(field(column)); }
    // bytea arrives in its hex text form "\x0a0b...".
    std::string blob(int column) const override {
        const std::string hex = text(column);
        std::string bytes;
        if (hex.size() < 2 || hex[0] != '\\' || hex[1] != 'x')
            return bytes;
        for (std::size_t k = 2; k + 1 < hex.size(); k += 2)
            bytes += static_cast<char>(hexValue(hex[k]) * 16 + hexValue(hex[k + 1]));
        return bytes;
    }

  private:
    std::string_view field(int column) const {
        return {PQgetvalue(result_, row_, column),
                static_cast<std::size_t>(PQgetlength(result_, row_, column))};
    }
    PGresult* result_;
    int row_;
};

SqlStatus classify(const PGresult* result, PGconn* conn) {
    if (PQstatus(conn) != CONNECTION_OK)
        return SqlStatus::Unavailable;
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    if (!state)
        return SqlStatus::Unavailable;
    const std::string_view code(state);
    if (code == "53100")
        return SqlStatus::DiskFull;
    // No right to write, a read-only server or transaction.
    if (code == "42501" || code == "25006")
        return SqlStatus::Refused;
    // Connection problems, insufficient resources, operator intervention
    // (shutdown), serialization failures: worth another try.
    if (code.starts_with("08") || code.starts_with("53") || code.starts_with("57") ||
        code == "40001" || code == "40P01")
        return SqlStatus::Unavailable;
    return SqlStatus::Failed;
}

// Each statement ends within this time whatever the server does; a silent
// peer is given up by the TCP keepalives and user timeout at about the same.
constexpr const char* kStatementTimeout = "SET statement_timeout = 30000";

class PostgresConnection : public SqlConnection {
  public:
    PostgresConnection(PGconn* conn, std::string conninfo, bool readOnly,
                       const std::atomic<bool>* cancel)
        : conn_(conn), conninfo_(std::move(conninfo)), readOnly_(readOnly), cancel_(cancel) {
        if (PQstatus(conn_) == CONNECTION_OK)
            setUp();
        else
            unreached_ = oneLine(PQerrorMessage(conn_));
    }
    ~PostgresConnection() override { PQfinish(conn_); }

    SqlDialect dialect() const override { return SqlDialect::Postgres; }

    SqlStatus execute(std::string_view sql, std::span<const SqlValue> params,
                      const SqlRowHandler& onRow) override {
        if (PQstatus(conn_) != CONNECTION_OK || interrupted_) {
            // With the driver's reason when connecting failed: the user reads it.
            error_ = "not connected to " + describe() +
                     (unreached_.empty() || interrupted_ ? "" : " (" + unreached_ + ")");
            return SqlStatus::Unavailable;
        }
        changes_ = 0;
        std::vector<std::string> texts(params.size());
        std::vector<const char*> values(params.size());
        std::vector<int> lengths(params.size());
        std::vector<int> formats(params.size());
        for (std::size_t k = 0; k < params.size(); ++k)
            convert(params[k], texts[k], values[k], lengths[k], formats[k]);
        PGresult* result =
            PQexecParams(conn_, converted(sql).c_str(), static_cast<int>(params.size()), nullptr,
                         values.data(), lengths.data(), formats.data(), 0);
        const ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            error_ = oneLine(result ? PQresultErrorMessage(result) : PQerrorMessage(conn_));
            const SqlStatus failure = classify(result, conn_);
            refusal_ = refusalOf(result);
            PQclear(result);
            return failure;
        }
        if (onRow)
            for (int row = 0, rows = PQntuples(result); row < rows; ++row)
                onRow(PostgresRow(result, row));
        long long changed = 0;
        parseWholeInteger(PQcmdTuples(result), 0, LLONG_MAX, changed);
        changes_ = changed;
        PQclear(result);
        return SqlStatus::Ok;
    }

    std::int64_t changes() const override { return changes_; }
    std::string lastError() const override { return error_; }
    std::string refusalReason() const override { return refusal_; }

    bool reconnect() override {
        if (interrupted_)
            return false;
        socket_ = -1;
        const bool started = PQresetStart(conn_) != 0;
        socket_ = PQsocket(conn_); // a stop shuts the new one down
        if (!started || !awaitConnection()) {
            if (error_.empty())
                error_ = oneLine(PQerrorMessage(conn_));
            unreached_ = error_;
            return false;
        }
        unreached_.clear();
        setUp();
        return true;
    }

    // Shutting the socket down ends a wait for the server at once; libpq
    // then sees a lost connection. Safe from another thread.
    void interrupt() override {
        interrupted_ = true;
        if (const int socket = socket_.load(); socket >= 0)
            ::shutdown(socket, SHUT_RDWR);
    }

    std::string describe() const override { return redactedConnection(conninfo_); }

  private:
    // Drives a reset without blocking, in short waits, so that interrupt()
    // from a stopping thread ends it at once; 5 s at most, as connecting.
    bool awaitConnection() {
        error_.clear();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        PostgresPollingStatusType state = PGRES_POLLING_WRITING;
        while (state != PGRES_POLLING_OK) {
            if (state == PGRES_POLLING_FAILED)
                return false;
            if (interrupted_ || std::chrono::steady_clock::now() > deadline) {
                error_ = "no answer from " + describe();
                return false;
            }
            pollfd ready{PQsocket(conn_),
                         static_cast<short>(state == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
            if (::poll(&ready, 1, 100) > 0)
                state = PQresetPoll(conn_);
        }
        return PQstatus(conn_) == CONNECTION_OK;
    }

    void setUp() {
        // Log times are UTC integers; keep the server's notices out of stderr.
        PQsetNoticeProcessor(
            conn_, [](void*, const char*) {}, nullptr);
        socket_ = PQsocket(conn_);
        for (const char* setting :
             {kStatementTimeout, readOnly_ ? "SET default_transaction_read_only = on" : nullptr})
            if (setting)
                apply(setting);
    }

    // Sends a setting and waits for its answer in short waits: a server that
    // stops answering just after it let us in holds no stop. A stop (the
    // cancel flag, set before this connection is known to the writer) or
    // interrupt() ends the wait, and the connection sends nothing more.
    void apply(const char* setting) {
        if (!PQsendQuery(conn_, setting))
            return;
        while (PQisBusy(conn_)) {
            if (interrupted_ || (cancel_ && cancel_->load())) {
                interrupt();
                return;
            }
            pollfd ready{PQsocket(conn_), POLLIN, 0};
            if (::poll(&ready, 1, 100) > 0 && !PQconsumeInput(conn_))
                break;
        }
        while (PGresult* result = PQgetResult(conn_))
            PQclear(result);
    }

    static std::string refusalOf(const PGresult* result) {
        const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        if (state && std::string_view(state) == "25006")
            return "the server only lets it be read";
        return "the database role may not write to it";
    }

    const std::string& converted(std::string_view sql) {
        auto it = numbered_.find(std::string(sql));
        if (it == numbered_.end())
            it = numbered_.emplace(std::string(sql), numberedPlaceholders(sql)).first;
        return it->second;
    }

    static void convert(const SqlValue& value, std::string& text, const char*& data, int& length,
                        int& format) {
        format = 0;
        if (std::holds_alternative<std::monostate>(value)) {
            data = nullptr;
            length = 0;
            return;
        }
        if (const auto* i = std::get_if<std::int64_t>(&value)) {
            text = std::to_string(*i);
        } else if (const auto* d = std::get_if<double>(&value)) {
            char buffer[32];
            auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, *d);
            text.assign(buffer, end);
        } else if (const auto* s = std::get_if<std::string_view>(&value)) {
            text.assign(*s);
        } else if (const auto* b = std::get_if<SqlBlob>(&value)) {
            text.assign(b->bytes);
            format = 1; // binary: bytea takes the bytes as they are
        }
        data = text.data();
        length = static_cast<int>(text.size());
    }

    PGconn* conn_;
    std::string conninfo_;
    bool readOnly_;
    const std::atomic<bool>* cancel_;
    std::string error_;
    std::string refusal_;
    std::string unreached_; // why the last connection attempt failed
    std::int64_t changes_ = 0;
    std::unordered_map<std::string, std::string> numbered_;
    std::atomic<int> socket_{-1};
    std::atomic<bool> interrupted_{false};
};

} // namespace

namespace {

// Drives a connection started without blocking to its end, in short waits:
// a stop (`cancel` set) ends it at once, where libpq's own blocking connect
// would hold the caller for its whole time-out (5 s, as connect_timeout).
enum class Connecting { Ended, TimedOut, Cancelled };

Connecting awaitConnect(PGconn* conn, const std::atomic<bool>* cancel) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (state != PGRES_POLLING_OK && state != PGRES_POLLING_FAILED &&
           PQstatus(conn) != CONNECTION_BAD) {
        if (cancel && cancel->load())
            return Connecting::Cancelled;
        if (std::chrono::steady_clock::now() > deadline)
            return Connecting::TimedOut;
        pollfd ready{PQsocket(conn),
                     static_cast<short>(state == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        if (::poll(&ready, 1, 100) > 0)
            state = PQconnectPoll(conn);
    }
    return Connecting::Ended;
}

} // namespace

std::unique_ptr<SqlConnection> openPostgres(const std::string& conninfo, bool requireConnection,
                                            std::string& error, bool readOnly,
                                            const std::atomic<bool>* cancel) {
    if (connectionHasPassword(conninfo)) {
        error = "the log database setting holds a password; put it in the password file "
                "(PGPASSFILE or ~/.pgpass) instead: " +
                redactedConnection(conninfo);
        return nullptr;
    }
    // A server that does not answer must not hold the writer for minutes: 5 s
    // to connect, and a peer that stops answering is given up after about
    // 10 s, unless the connection text says otherwise (its own values come
    // later and win).
    const char* keywords[] = {"connect_timeout",     "keepalives",       "keepalives_idle",
                              "keepalives_interval", "keepalives_count", "tcp_user_timeout",
                              "application_name",    "dbname",           nullptr};
    const char* values[] = {"5",    "1", "5", "2", "3", "10000", "quelvox-lv", conninfo.c_str(),
                            nullptr};
    PGconn* conn = PQconnectStartParams(keywords, values, 1);
    if (!conn) {
        error = "out of memory";
        return nullptr;
    }
    const Connecting connecting = awaitConnect(conn, cancel);
    if (connecting == Connecting::Cancelled) {
        // Told to stop: nothing more is sent, and no connection is made.
        PQfinish(conn);
        error = "stopped before the database answered";
        return nullptr;
    }
    if (PQstatus(conn) != CONNECTION_OK) {
        error = connecting == Connecting::TimedOut
                    ? "no answer from " + redactedConnection(conninfo) + " within 5 s"
                    : oneLine(PQerrorMessage(conn));
        // A malformed connection text never gets better by retrying.
        PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), nullptr);
        const bool malformed = options == nullptr;
        PQconninfoFree(options);
        if (requireConnection || malformed) {
            PQfinish(conn);
            return nullptr;
        }
    }
    return std::make_unique<PostgresConnection>(conn, conninfo, readOnly, cancel);
}

bool isPostgresConnection(std::string_view text) {
    return text.starts_with("postgresql://") || text.starts_with("postgres://") ||
           text.find('=') != std::string_view::npos;
}

namespace {

// The options a connection text gives, read by libpq's own parser (URIs,
// percent-encoding, "key = value" with spaces, quoted values with escapes);
// null when libpq cannot read the text.
using ConnectionOptions = std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)>;

ConnectionOptions parsedConnection(std::string_view text) {
    return ConnectionOptions(PQconninfoParse(std::string(text).c_str(), nullptr), PQconninfoFree);
}

// Options whose values are secrets: the server password and the passphrase
// of the client's key.
bool isSecret(std::string_view keyword) {
    return keyword == "password" || keyword == "sslpassword";
}

// For a text libpq cannot read, where a secret could still be: the word
// "password" in any case, a percent-encoded character (a keyword can be
// spelled that way in a URI), or "user:secret@" after a URI's scheme.
bool mayHoldSecret(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("password") != std::string::npos || lower.find('%') != std::string::npos)
        return true;
    const std::size_t scheme = lower.find("://");
    if (scheme == std::string::npos)
        return false;
    const std::size_t at = lower.find('@', scheme + 3);
    const std::size_t colon = lower.find(':', scheme + 3);
    return at != std::string::npos && colon < at;
}

// A value as a keyword/value connection text writes it: quoted, with quotes
// and backslashes escaped, when it is empty or holds a space.
std::string quotedValue(std::string_view value) {
    if (!value.empty() && value.find_first_of(" \t\n\r\f\v'\\") == std::string_view::npos)
        return std::string(value);
    std::string out = "'";
    for (char c : value) {
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "'";
}

} // namespace

bool connectionHasPassword(std::string_view text) {
    ConnectionOptions options = parsedConnection(text);
    if (!options)
        return isPostgresConnection(text) && mayHoldSecret(text);
    for (const PQconninfoOption* o = options.get(); o->keyword; ++o)
        if (std::string_view(o->keyword) == "password" && o->val && *o->val)
            return true;
    return false;
}

std::string redactedConnection(std::string_view text) {
    if (!isPostgresConnection(text))
        return std::string(text); // a file's path
    ConnectionOptions options = parsedConnection(text);
    if (!options)
        return mayHoldSecret(text) ? "(a connection text that cannot be read)" : std::string(text);
    bool secret = false;
    for (const PQconninfoOption* o = options.get(); o->keyword; ++o)
        secret = secret || (isSecret(o->keyword) && o->val);
    if (!secret)
        return std::string(text);
    // Written again from what libpq read, so no spelling of the secret in
    // the original text (spaces, quotes, a URI) can slip through.
    std::string out;
    for (const PQconninfoOption* o = options.get(); o->keyword; ++o) {
        if (!o->val)
            continue;
        if (!out.empty())
            out += ' ';
        out += o->keyword;
        out += '=';
        out += isSecret(o->keyword) ? std::string("***") : quotedValue(o->val);
    }
    return out;
}

} // namespace loudnesslog
