#include "core/loudnesslog/LogWriter.h"

#include "core/loudnesslog/LogTime.h"
#include "core/threads/WorkerThread.h"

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
    stopWake_.reset();
    thread_ = startWorkerThread([this] { run(); });
}

void LogWriter::stop() {
    if (!thread_.joinable())
        return;
    stopWake_.requestStop();
    thread_.join();
}

void LogWriter::run() {
    for (;;) {
        const std::int64_t time = now();
        runOnePass(time);
        // Wake just after the next whole second, so each closed second is
        // stored within about one interval of its end.
        const std::int64_t interval = options_.batchIntervalMs;
        const std::int64_t next = (time / interval + 1) * interval + options_.closeGraceMs;
        if (stopWake_.waitFor(std::chrono::milliseconds(std::max<std::int64_t>(next - time, 1))) ==
            StopWake::Result::Stopped)
            break;
    }
    runOnePass(now(), true);
}

void LogWriter::runOnePass(std::int64_t nowMs, bool final) {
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
            sendMessage(LogLevel::Warning,
                        "Loudness log: pruning failed: " + storage_->lastError());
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
        switchState(WriterState::Off, error);
        return false;
    }
    auto storage = std::make_unique<LogStorage>(std::move(connection));
    switch (storage->prepare(error)) {
    case LogStorage::OpenResult::Ok:
        storage_ = std::move(storage);
        nextPruneMs_ = nowMs; // retention first, then hourly
        return true;
    case LogStorage::OpenResult::Unavailable:
        switchState(WriterState::Unavailable, error);
        nextAttemptMs_ = nowMs + options_.retryIntervalMs;
        {
            std::lock_guard lock(pendingMutex_);
            dropOlderThan(nowMs - options_.holdMs);
        }
        return false;
    case LogStorage::OpenResult::NewerSchema:
    case LogStorage::OpenResult::Failed:
        switchState(WriterState::Off, error);
        return false;
    }
    return false;
}

void LogWriter::writePending(std::int64_t nowMs) {
    // The records leave pending_ under the lock; the write and the sink's
    // messages run without it, so a sink that calls back into the writer
    // (held(), a state change) never waits for itself.
    {
        std::lock_guard lock(pendingMutex_);
        std::swap(writing_, pending_);
    }
    const std::size_t count = writing_.size();
    if (count == 0) {
        if (state_ == WriterState::Starting)
            switchState(WriterState::Running, {});
        return;
    }
    const SqlStatus status = storage_->write(writing_);
    if (status == SqlStatus::Ok || status == SqlStatus::Failed) {
        std::lock_guard lock(pendingMutex_);
        writing_.clear();
    }
    switch (status) {
    case SqlStatus::Ok:
        rowsStored_ += count;
        switchState(WriterState::Running, {});
        return;
    case SqlStatus::Failed:
        // A batch the database refuses for its content would block every
        // later one: it is dropped, counted and reported.
        outageDropped_ += count;
        sendMessage(LogLevel::Error,
                    "Loudness log: a batch of " + std::to_string(count) +
                        " records was refused and dropped: " + storage_->lastError());
        return;
    case SqlStatus::DiskFull:
        holdAgain(nowMs);
        switchState(WriterState::DiskFull, storage_->lastError());
        return;
    case SqlStatus::Unavailable:
        holdAgain(nowMs);
        switchState(WriterState::Unavailable, storage_->lastError());
        return;
    }
}

void LogWriter::holdAgain(std::int64_t nowMs) {
    nextAttemptMs_ = nowMs + options_.retryIntervalMs;
    std::lock_guard lock(pendingMutex_);
    // Only this thread fills pending_, and it was emptied for the write.
    std::swap(pending_, writing_);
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
        sendMessage(LogLevel::Warning, "Loudness log: the queue was full, " +
                                           std::to_string(queued) + " records dropped so far");
    if (outage > reportedOutageDrops_)
        sendMessage(LogLevel::Warning, "Loudness log: the database was unavailable for too long, " +
                                           std::to_string(outage) +
                                           " oldest records dropped so far");
    if (queued > reportedQueueDrops_ || outage > reportedOutageDrops_)
        lastDropReportMs_ = nowMs;
    reportedQueueDrops_ = queued;
    reportedOutageDrops_ = outage;
}

void LogWriter::switchState(WriterState next, const std::string& detail) {
    const WriterState previous = state_.exchange(next);
    if (previous == next)
        return;
    switch (next) {
    case WriterState::Running:
        if (previous == WriterState::DiskFull || previous == WriterState::Unavailable)
            sendMessage(LogLevel::Info, "Loudness log: writing again");
        break;
    case WriterState::DiskFull:
        sendMessage(LogLevel::Error,
                    "Loudness log: the disk is full, logging paused until space returns (" +
                        detail + ")");
        break;
    case WriterState::Unavailable:
        sendMessage(LogLevel::Error,
                    "Loudness log: the database cannot be reached, records are held in "
                    "memory for up to 10 minutes and retried every 5 s (" +
                        detail + ")");
        break;
    case WriterState::Off:
        sendMessage(LogLevel::Error, "Loudness log: logging is off: " + detail);
        {
            std::lock_guard lock(pendingMutex_);
            pending_.clear();
            writing_.clear();
        }
        break;
    case WriterState::Starting:
        break;
    }
}

void LogWriter::sendMessage(LogLevel level, const std::string& text) {
    if (sink_)
        sink_(level, text);
}

std::size_t LogWriter::held() const {
    std::lock_guard lock(pendingMutex_);
    return pending_.size() + writing_.size();
}

} // namespace loudnesslog
