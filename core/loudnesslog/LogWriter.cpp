#include "core/loudnesslog/LogWriter.h"

#include "core/loudnesslog/LogTime.h"

#include <algorithm>
#include <chrono>

namespace loudnesslog {
namespace {

template <typename Rows, typename TimeOf>
std::uint64_t eraseBefore(Rows& rows, std::int64_t cutMs, TimeOf timeOf) {
    const auto before = rows.size();
    std::erase_if(rows, [&](const auto& row) { return timeOf(row) < cutMs; });
    return before - rows.size();
}

} // namespace

LogWriter::LogWriter(LogQueue& queue, Opener opener, WriterOptions options, LogMessageSink sink,
                     Clock clock)
    : queue_(queue), opener_(std::move(opener)), options_(options), sink_(std::move(sink)),
      clock_(std::move(clock)) {}

LogWriter::~LogWriter() {
    stop();
}

std::int64_t LogWriter::now() const {
    return clock_ ? clock_() : nowMs();
}

void LogWriter::start() {
    if (thread_.joinable())
        return;
    {
        std::lock_guard lock(wakeMutex_);
        stopping_ = false;
    }
    thread_ = std::thread([this] { run(); });
}

void LogWriter::stop() {
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(wakeMutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void LogWriter::run() {
    for (;;) {
        const std::int64_t time = now();
        step(time);
        // Wake just after the next whole second, so each closed second is
        // stored within about one interval of its end.
        const std::int64_t interval = options_.batchIntervalMs;
        const std::int64_t next = (time / interval + 1) * interval + options_.closeGraceMs;
        std::unique_lock lock(wakeMutex_);
        if (wake_.wait_for(lock, std::chrono::milliseconds(std::max<std::int64_t>(next - time, 1)),
                           [this] { return stopping_; }))
            break;
    }
    step(now(), true);
}

void LogWriter::step(std::int64_t nowMs, bool final) {
    storeAndPrune(nowMs, final);
    reportDrops(nowMs);
}

void LogWriter::storeAndPrune(std::int64_t nowMs, bool final) {
    if (state_ == WriterState::Off) {
        queue_.takeAll(taken_); // logging is off: nothing is kept
        return;
    }
    collect(nowMs, final);
    if (nowMs < nextAttemptMs_ && !final)
        return;
    if (!ensureOpen(nowMs))
        return;
    if (state_ == WriterState::Unavailable && !storage_->connection().reconnect()) {
        nextAttemptMs_ = nowMs + options_.retryIntervalMs;
        std::lock_guard lock(pendingMutex_);
        dropOlderThan(nowMs - options_.holdMs);
        return;
    }
    writePending(nowMs);
    if (state_ == WriterState::Running && nowMs >= nextPruneMs_) {
        nextPruneMs_ = nowMs + options_.pruneIntervalMs;
        PruneCounts counts;
        const SqlStatus s = storage_->prune(nowMs, options_.retention, &counts);
        if (s != SqlStatus::Ok)
            tell(LogLevel::Warning, "Loudness log: pruning failed: " + storage_->lastError());
    }
}

void LogWriter::collect(std::int64_t nowMs, bool final) {
    queue_.takeAll(taken_);
    std::lock_guard lock(pendingMutex_);
    for (LogItem& item : taken_) {
        if (auto* sample = std::get_if<StatusSample>(&item))
            aggregator_.add(*sample, pending_.seconds);
        else if (auto* programme = std::get_if<ProgrammeRecord>(&item))
            pending_.programmes.push_back(std::move(*programme));
        else if (auto* name = std::get_if<ServiceName>(&item))
            pending_.names.push_back(std::move(*name));
        else if (auto* link = std::get_if<LinkRecord>(&item))
            pending_.links.push_back(*link);
    }
    taken_.clear();
    if (final)
        aggregator_.closeAll(pending_.seconds);
    else
        aggregator_.closeUntil(nowMs - options_.closeGraceMs, pending_.seconds);
    queueDropped_ += queue_.takeDropped();
}

bool LogWriter::ensureOpen(std::int64_t nowMs) {
    if (storage_)
        return true;
    std::string error;
    std::unique_ptr<SqlConnection> connection = opener_(error);
    if (!connection) {
        // A file that cannot be opened, a password in the setting, a bad
        // connection text: no retry makes these better.
        enter(WriterState::Off, error);
        return false;
    }
    auto storage = std::make_unique<LogStorage>(std::move(connection));
    switch (storage->prepare(error)) {
    case LogStorage::OpenResult::Ok:
        storage_ = std::move(storage);
        nextPruneMs_ = nowMs; // retention first, then hourly
        return true;
    case LogStorage::OpenResult::Unavailable:
        enter(WriterState::Unavailable, error);
        nextAttemptMs_ = nowMs + options_.retryIntervalMs;
        {
            std::lock_guard lock(pendingMutex_);
            dropOlderThan(nowMs - options_.holdMs);
        }
        return false;
    case LogStorage::OpenResult::NewerSchema:
    case LogStorage::OpenResult::Failed:
        enter(WriterState::Off, error);
        return false;
    }
    return false;
}

void LogWriter::writePending(std::int64_t nowMs) {
    std::lock_guard lock(pendingMutex_);
    if (pending_.empty()) {
        if (state_ == WriterState::Starting)
            enter(WriterState::Running, {});
        return;
    }
    const SqlStatus status = storage_->write(pending_);
    switch (status) {
    case SqlStatus::Ok:
        rowsStored_ += pending_.size();
        pending_.clear();
        enter(WriterState::Running, {});
        return;
    case SqlStatus::DiskFull:
        enter(WriterState::DiskFull, storage_->lastError());
        break;
    case SqlStatus::Unavailable:
        enter(WriterState::Unavailable, storage_->lastError());
        break;
    case SqlStatus::Failed:
        // A batch the database refuses for its content would block every
        // later one: it is dropped, counted and reported.
        tell(LogLevel::Error, "Loudness log: a batch of " + std::to_string(pending_.size()) +
                                  " records was refused and dropped: " + storage_->lastError());
        outageDropped_ += pending_.size();
        pending_.clear();
        return;
    }
    nextAttemptMs_ = nowMs + options_.retryIntervalMs;
    dropOlderThan(nowMs - options_.holdMs);
}

void LogWriter::dropOlderThan(std::int64_t cutMs) {
    std::uint64_t dropped = 0;
    dropped +=
        eraseBefore(pending_.seconds, cutMs, [](const SecondRow& r) { return r.second * 1000; });
    dropped += eraseBefore(pending_.programmes, cutMs,
                           [](const ProgrammeRecord& r) { return r.receivedMs; });
    dropped += eraseBefore(pending_.links, cutMs, [](const LinkRecord& r) { return r.receivedMs; });
    // Names are few and needed to list services: they are kept.
    outageDropped_ += dropped;
}

void LogWriter::reportDrops(std::int64_t nowMs) {
    // At most one line a minute, with the totals so far.
    if (lastDropReportMs_ >= 0 && nowMs - lastDropReportMs_ < 60000)
        return;
    const std::uint64_t queued = queueDropped_, outage = outageDropped_;
    if (queued > reportedQueueDrops_)
        tell(LogLevel::Warning, "Loudness log: the queue was full, " + std::to_string(queued) +
                                    " records dropped so far");
    if (outage > reportedOutageDrops_)
        tell(LogLevel::Warning, "Loudness log: the database was unavailable for too long, " +
                                    std::to_string(outage) + " oldest records dropped so far");
    if (queued > reportedQueueDrops_ || outage > reportedOutageDrops_)
        lastDropReportMs_ = nowMs;
    reportedQueueDrops_ = queued;
    reportedOutageDrops_ = outage;
}

void LogWriter::enter(WriterState next, const std::string& detail) {
    const WriterState previous = state_.exchange(next);
    if (previous == next)
        return;
    switch (next) {
    case WriterState::Running:
        if (previous == WriterState::DiskFull || previous == WriterState::Unavailable)
            tell(LogLevel::Info, "Loudness log: writing again");
        break;
    case WriterState::DiskFull:
        tell(LogLevel::Error,
             "Loudness log: the disk is full, logging paused until space returns (" + detail + ")");
        break;
    case WriterState::Unavailable:
        tell(LogLevel::Error, "Loudness log: the database cannot be reached, records are held in "
                              "memory for up to 10 minutes and retried every 5 s (" +
                                  detail + ")");
        break;
    case WriterState::Off:
        tell(LogLevel::Error, "Loudness log: logging is off: " + detail);
        {
            std::lock_guard lock(pendingMutex_);
            pending_.clear();
        }
        break;
    case WriterState::Starting:
        break;
    }
}

void LogWriter::tell(LogLevel level, const std::string& text) {
    if (sink_)
        sink_(level, text);
}

std::size_t LogWriter::held() const {
    std::lock_guard lock(pendingMutex_);
    return pending_.size();
}

} // namespace loudnesslog
