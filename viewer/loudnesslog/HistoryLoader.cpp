/*
 * Runs loudness-history reads on one worker thread that shares a State with the loader under one
 * mutex. request() stores a pending Request and wakes the worker, which reads it through a Reader
 * holding its own storage connection and keeps the Answer only if no newer request arrived
 * meanwhile; take() hands that answer out once. busyFor() reports how long the current read has
 * run. restart() gives up on the worker with a zero wait, makes a fresh State and thread, and
 * hands them the last request again; the shared_ptr lets a detached worker keep its old State
 * alive.
 */
#include "viewer/loudnesslog/HistoryLoader.h"

#include "core/loudnesslog/LogTime.h"
#include "core/loudnesslog/SqlConnection.h"
#include "core/threads/WorkerThread.h"

#include <condition_variable>
#include <filesystem>
#include <limits>
#include <mutex>

using namespace loudnesslog;

// pending is a request not yet picked up; answer is a finished read not yet taken; busySince is
// set only while a read runs outside the lock; stop is written by the loader, done by the worker
// just before it exits.
struct HistoryLoader::State {
    std::mutex mutex;
    std::condition_variable wake, exited;
    std::optional<Request> pending;
    std::optional<Answer> answer;
    std::optional<std::chrono::steady_clock::time_point> busySince;
    bool stop = false, done = false;
};

namespace {

using Clock = std::chrono::steady_clock;

// A missing value becomes NaN rather than a number, so it cannot be mistaken for a real level.
double lufs(const std::optional<std::int16_t>& v) {
    return v ? fromTenths(*v) : std::numeric_limits<double>::quiet_NaN();
}

// The worker's side: its own connection, opened when first needed and
// dropped after a failure, so the next read connects again.
class Reader {
  public:
    Reader(std::string database, std::string sqlitePath)
        : database_(std::move(database)), sqlitePath_(std::move(sqlitePath)) {}

    // Points from every source go into one answer; a failure in any source discards what earlier
    // sources gave and drops the connection, so the next read reconnects.
    HistoryLoader::Answer read(const HistoryLoader::Request& request) {
        HistoryLoader::Answer answer;
        answer.id = request.id;
        if (!open(answer.problem))
            return answer;
        // Only services 0 to 31 fit the names array; others are skipped.
        for (const ServiceInfo& info : storage_->services())
            if (info.service >= 0 && info.service < 32 && !info.name.empty())
                answer.names[static_cast<std::size_t>(info.service)] = info.name;
        for (const SourceInfo& source : storage_->sources()) {
            if (readSource(source.id, request, answer) != SqlStatus::Ok) {
                answer.problem = "The loudness log cannot be read: " + storage_->lastError();
                answer.points.clear();
                answer.results.clear();
                storage_.reset();
                break;
            }
        }
        return answer;
    }

  private:
    bool open(std::string& problem) {
        if (storage_)
            return true;
        // The window only reads: opening a log file that is not there would
        // create an empty one (and its folder).
        const std::string file = database_.empty() ? sqlitePath_ : database_;
        // A filesystem error counts as a missing file instead of throwing.
        std::error_code ignored;
        if (!isPostgresConnection(file) && !std::filesystem::is_regular_file(file, ignored)) {
            problem = "There is no loudness log at " + file + ".";
            return false;
        }
        // Read-only: never creates, migrates or changes a log.
        std::string error;
        storage_ = openLogForReading(database_, sqlitePath_, error);
        if (storage_)
            return true;
        problem = "The loudness log cannot be read: " + error;
        return false;
    }

    SqlStatus readSource(std::int64_t source, const HistoryLoader::Request& request,
                         HistoryLoader::Answer& answer) {
        SqlStatus status = SqlStatus::Ok;
        // Each row overwrites the target, so the answer carries the last row's target, or keeps
        // -23 when no row came.
        if (request.seconds)
            status = storage_->seconds(
                source, request.service, request.from, request.to, [&](const SecondRow& r) {
                    answer.points.push_back(
                        {r.second, lufs(r.momentaryMax), lufs(r.momentaryMin), lufs(r.integrated)});
                    answer.target = fromTenths(r.target);
                });
        else
            status = storage_->minutes(
                source, request.service, request.from, request.to, [&](const MinuteRow& m) {
                    // A minute row is placed at the minute's middle: minute 120 gives a point at
                    // second 150.
                    answer.points.push_back({m.minute + 30, lufs(m.momentaryMax),
                                             lufs(m.momentaryMin), lufs(m.integrated)});
                    answer.target = fromTenths(m.target);
                });
        if (status != SqlStatus::Ok)
            return status;
        // Programme results are asked for in milliseconds: from 1000 becomes 1000000.
        return storage_->programmes(source, request.service, request.from * 1000, request.to * 1000,
                                    answer.results);
    }

    std::string database_, sqlitePath_;
    std::unique_ptr<LogStorage> storage_;
};

void runWorker(const std::shared_ptr<HistoryLoader::State>& state, Reader reader,
               const HistoryLoader::ReadObserver& observer) {
    std::unique_lock lock(state->mutex);
    while (true) {
        // The predicate wait also catches a request or stop set before the worker got here.
        state->wake.wait(lock, [&] { return state->stop || state->pending; });
        if (state->stop)
            break;
        const HistoryLoader::Request request = *state->pending;
        state->pending.reset();
        state->busySince = Clock::now();
        // The lock is released during the read so request(), take() and busyFor() never wait on
        // the database.
        lock.unlock();
        if (observer)
            observer();
        HistoryLoader::Answer answer = reader.read(request);
        lock.lock();
        state->busySince.reset();
        if (!state->stop && !state->pending) // a newer request makes this one stale
            state->answer = std::move(answer);
    }
    // Set under the lock, so stop()'s timed wait sees it and joins rather than detaches.
    state->done = true;
    state->exited.notify_all();
}

} // namespace

HistoryLoader::HistoryLoader(std::string database, std::string sqlitePath, ReadObserver observer)
    : database_(std::move(database)), sqlitePath_(std::move(sqlitePath)),
      observer_(std::move(observer)) {
    start();
}

HistoryLoader::~HistoryLoader() {
    stop(std::chrono::milliseconds(500));
}

void HistoryLoader::start() {
    state_ = std::make_shared<State>();
    worker_ = startWorkerThread(
        [state = state_, database = database_, sqlitePath = sqlitePath_, observer = observer_] {
            runWorker(state, Reader(database, sqlitePath), observer);
        });
}

// Asks the worker to end and waits up to `wait`; a worker still in the
// database then is detached: it holds only its own state and connection and
// ends when its read returns.
void HistoryLoader::stop(std::chrono::milliseconds wait) {
    if (!worker_.joinable())
        return;
    std::unique_lock lock(state_->mutex);
    state_->stop = true;
    state_->wake.notify_all();
    // Returns early once the worker has set done; a timeout means it is still inside a read.
    const bool ended = state_->exited.wait_for(lock, wait, [&] { return state_->done; });
    lock.unlock();
    if (ended)
        worker_.join();
    else
        worker_.detach();
}

std::uint64_t HistoryLoader::request(Request request) {
    // Ids count up from 1 on the loader's thread; last_ keeps the request for restart().
    request.id = nextId_++;
    last_ = request;
    std::lock_guard lock(state_->mutex);
    state_->pending = request;
    // Clearing an unread answer keeps take() from handing out a result for an older request.
    state_->answer.reset();
    state_->wake.notify_all();
    return request.id;
}

std::optional<HistoryLoader::Answer> HistoryLoader::take() {
    std::lock_guard lock(state_->mutex);
    std::optional<Answer> answer = std::move(state_->answer);
    state_->answer.reset();
    return answer;
}

std::optional<std::chrono::milliseconds> HistoryLoader::busyFor() const {
    std::lock_guard lock(state_->mutex);
    if (!state_->busySince)
        return state_->pending ? std::optional(std::chrono::milliseconds(0)) : std::nullopt;
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *state_->busySince);
}

void HistoryLoader::restart() {
    // With a zero wait the old worker is joined only if already done, otherwise detached with its
    // old State, whose answer is never read.
    stop(std::chrono::milliseconds(0));
    start();
    if (last_) {
        const Request again = *last_;
        std::lock_guard lock(state_->mutex);
        state_->pending = again;
        state_->wake.notify_all();
    }
}
