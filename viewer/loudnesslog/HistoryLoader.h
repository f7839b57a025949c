#pragma once

#include "core/loudnesslog/LogStorage.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The loudness history's reads, on a worker thread of their own with their
// own connection, so that a slow or lost database never holds up the user
// interface. The window asks for a period and polls for the answer; a newer
// request replaces one not yet started. A worker stuck in the database past
// a deadline is left to finish on its own and a new one takes over.
class HistoryLoader {
  public:
    struct Request {
        int service = 0; // 0-based
        std::int64_t from = 0, to = 0;
        bool seconds = false; // per-second rows; otherwise per-minute
        std::uint64_t id = 0; // given by request()
    };
    struct Point {
        std::int64_t second;
        double high, low;  // momentary maximum and minimum, LUFS
        double integrated; // LUFS, NaN when none
    };
    struct Answer {
        std::uint64_t id = 0;
        std::vector<Point> points;
        std::vector<loudnesslog::ProgrammeRow> results;
        double target = -23.0;
        // The newest logged name of each service (empty: none).
        std::array<std::string, 32> names;
        std::string problem; // empty when the log was read
    };
    // Called on the worker before each read (tests hold it there).
    using ReadObserver = std::function<void()>;

    HistoryLoader(std::string database, std::string sqlitePath, ReadObserver observer = {});
    // Waits a moment for the worker; one stuck in the database is left behind.
    ~HistoryLoader();
    HistoryLoader(const HistoryLoader&) = delete;
    HistoryLoader& operator=(const HistoryLoader&) = delete;

    // Returns the request's id.
    std::uint64_t request(Request request);
    // The answer to the newest request, once; nothing while it is read.
    std::optional<Answer> take();
    // How long the current read has taken; nothing when none runs or waits.
    std::optional<std::chrono::milliseconds> busyFor() const;
    // Leaves the worker to its read and starts a new one, which takes the
    // newest request again (a database that stopped answering).
    void restart();

    struct State; // shared with the worker, which may outlive the loader

  private:
    void start();
    void stop(std::chrono::milliseconds wait);

    std::string database_, sqlitePath_;
    ReadObserver observer_;
    std::shared_ptr<State> state_;
    std::thread worker_;
    std::uint64_t nextId_ = 1;
    std::optional<Request> last_;
};
