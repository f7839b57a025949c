#pragma once

// The database a storage test runs against: a fresh SQLite file, or, in the
// PostgreSQL build of the tests, a fresh schema on the real server that
// with-postgres.sh started (its socket folder in QUELVOX_TEST_PGHOST).

#include "core/loudnesslog/SqlConnection.h"
#include "tests/support/TempDirectory.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace testdb {

inline std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

class TestDatabase {
  public:
    TestDatabase() {
#ifdef QUELVOX_LOG_TEST_POSTGRES
        host_ = env("QUELVOX_TEST_PGHOST");
        if (host_.empty())
            throw std::runtime_error(
                "QUELVOX_TEST_PGHOST is not set: run through with-postgres.sh");
        static std::atomic<int> counter{0};
        schema_ = "t" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
        std::string error;
        auto admin = loudnesslog::openPostgres(base(), true, error);
        if (!admin)
            throw std::runtime_error("cannot reach the test server: " + error);
        // The schema name is made here from digits, never from outside input.
        if (admin->execute("CREATE SCHEMA " + schema_) != loudnesslog::SqlStatus::Ok)
            throw std::runtime_error(admin->lastError());
#endif
    }

    // A new connection to the same database.
    std::unique_ptr<loudnesslog::SqlConnection> open(std::string& error) const {
#ifdef QUELVOX_LOG_TEST_POSTGRES
        return loudnesslog::openPostgres(connection(), true, error);
#else
        return loudnesslog::openSqlite(path(), error);
#endif
    }
    std::unique_ptr<loudnesslog::SqlConnection> open() const {
        std::string error;
        auto c = open(error);
        if (!c)
            throw std::runtime_error(error);
        return c;
    }

    // What the LogDatabase setting (or --database) would hold.
    std::string connection() const {
#ifdef QUELVOX_LOG_TEST_POSTGRES
        return base() + " options='-c search_path=" + schema_ + "'";
#else
        return path();
#endif
    }
    bool isPostgres() const {
        return !host_.empty();
    }
    std::string path() const {
        return dir_.path() + "Logs/loudness.sqlite";
    }
    const std::string& folder() const {
        return dir_.path();
    }

  private:
    std::string base() const {
        return "host=" + host_ + " user=" + env("QUELVOX_TEST_PGUSER") + " dbname=loudness";
    }
    TempDirectory dir_;
    std::string host_;
    std::string schema_;
};

// Stops or starts the test server (PostgreSQL build only).
inline bool serverControl(const std::string& action) {
    const std::string control = env("QUELVOX_TEST_PGCTL");
    if (control.empty())
        return false;
    return std::system((control + " " + action + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace testdb
