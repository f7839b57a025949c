#include "core/loudnesslog/LogWriter.h"

#include "core/loudnesslog/DamagedLog.h"
#include "core/loudnesslog/LogSpool.h"
#include "core/loudnesslog/LogText.h"
#include "core/loudnesslog/LogTime.h"
#include "core/reports/ReportResultsFile.h"
#include "core/threads/WorkerThread.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>

namespace loudnesslog {
namespace {

// A new log that is found damaged again and again is no file's fault (a
// failing disk): after this many in one run logging goes off.
constexpr int kMaxDamagedKept = 3;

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
      clock_(std::move(clock)), programmeLimit_(options.perHourLimit),
      countLimit_(options.perHourLimit) {}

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
    done_ = false;
    cutOff_ = false;
    thread_ = startWorkerThread([this] { run(); });
}

void LogWriter::stop() {
    if (!thread_.joinable())
        return;
    stopWake_.requestStop();
    {
        // A server that stopped answering must not hold the program's exit:
        // after the wait the statement under way is cut off, and the writer
        // keeps what it could not store in the spool file. The cut holds
        // until the thread ends: a connection that was being made when it
        // came is cut off as soon as it is there (see ensureOpen), and is
        // cut again here in case it slipped between.
        std::unique_lock lock(doneMutex_);
        auto ended = [this] { return done_; };
        if (!doneChanged_.wait_for(lock, std::chrono::milliseconds(options_.stopWaitMs), ended)) {
            cutOff_ = true; // a connection being made gives up
            do {
                std::lock_guard connectionLock(connectionMutex_);
                if (connection_)
                    connection_->interrupt();
            } while (!doneChanged_.wait_for(lock, std::chrono::milliseconds(50), ended));
        }
    }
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
    std::lock_guard lock(doneMutex_);
    done_ = true;
    doneChanged_.notify_all();
}

void LogWriter::runOnePass(std::int64_t nowMs, bool final) {
    storeAndPrune(nowMs, final);
    reportDrops(nowMs);
    reportLeftOut(nowMs, final);
}

void LogWriter::storeAndPrune(std::int64_t nowMs, bool final) {
    if (state_ == WriterState::Off) {
        queue_.takeAll(taken_); // logging is off: nothing is kept
        return;
    }
    if (!spoolRead_)
        loadSpool();
    collect(nowMs, final);
    if (nowMs < nextAttemptMs_ && !final)
        return;
    // At stop a database that could not be reached is not tried again: its
    // time-outs would hold the exit.
    const bool unreachable = state_ == WriterState::Unavailable;
    if ((final && unreachable) || !ensureOpen(nowMs)) {
        if (final)
            keepHeldAtStop();
        return;
    }
    if (unreachable && !storage_->connection().reconnect()) {
        nextAttemptMs_ = nowMs + options_.retryIntervalMs;
        std::lock_guard lock(pendingMutex_);
        dropOlderThan(nowMs - options_.holdMs);
        return;
    }
    writePending(nowMs);
    if (final) {
        keepHeldAtStop();
        return;
    }
    if (!storage_)
        return; // a damaged log was left and no new one could be opened
    if (state_ == WriterState::Running && nowMs >= nextPruneMs_) {
        nextPruneMs_ = nowMs + options_.pruneIntervalMs;
        // A few short steps per pass: a large backlog (the first run on an
        // old log) is worked off over the following passes, between batches.
        PruneCounts counts;
        const SqlStatus s = storage_->prune(nowMs, options_.retention, &counts, 6);
        if (counts.unfinished)
            nextPruneMs_ = nowMs;
        // Retention is the first write of an opened log: a log that may not
        // be written is found here, and told once as at a write. A role that
        // may store but not delete keeps logging, unpruned, told once; the
        // prune is tried again hourly (the right may be granted).
        if (s == SqlStatus::Refused && counts.deleteRefused)
            tellPruneRefused();
        else if (s == SqlStatus::Refused)
            refuseWriting(storage_->connection(), storage_->lastError());
        else if (s != SqlStatus::Ok && !options_.ownSqlitePath.empty() &&
                 storage_->connection().damaged())
            leaveDamagedLog(storage_->lastError());
        else if (s != SqlStatus::Ok)
            sendMessage(LogLevel::Warning,
                        "Loudness log: pruning failed: " + storage_->lastError());
    }
}

void LogWriter::collect(std::int64_t nowMs, bool final) {
    queue_.takeAll(taken_);
    std::lock_guard lock(pendingMutex_);
    for (LogItem& item : taken_) {
        if (!admit(item))
            continue;
        if (auto* sample = std::get_if<StatusSample>(&item))
            aggregator_.add(*sample, pending_.seconds);
        else if (auto* programme = std::get_if<ProgrammeRecord>(&item))
            pending_.programmes.push_back(std::move(*programme));
        else if (auto* name = std::get_if<ServiceName>(&item))
            pending_.names.push_back(std::move(*name));
        else if (auto* link = std::get_if<LinkRecord>(&item))
            pending_.links.push_back(ownLink(std::move(*link)));
        else if (auto* alarm = std::get_if<AlarmRecord>(&item))
            pending_.alarms.push_back(ownAlarm(std::move(*alarm)));
    }
    taken_.clear();
    if (final)
        aggregator_.closeAll(pending_.seconds);
    else
        aggregator_.closeUntil(nowMs - options_.closeGraceMs, pending_.seconds);
    queueDropped_ += queue_.takeDropped();
}

LinkRecord LogWriter::ownLink(LinkRecord link) const {
    if (link.kind != EventKind::ServiceCount && link.logger.empty())
        link.logger = options_.logger;
    return link;
}

AlarmRecord LogWriter::ownAlarm(AlarmRecord alarm) const {
    if (alarm.logger.empty())
        alarm.logger = options_.logger;
    return alarm;
}

bool LogWriter::admit(const LogItem& item) {
    // Status samples are folded into one row per second and service, and a
    // name is one row per service: only these kinds grow with the datagrams.
    if (const auto* p = std::get_if<ProgrammeRecord>(&item))
        return programmeLimit_.admit(p->source, p->service, p->receivedMs);
    if (const auto* l = std::get_if<LinkRecord>(&item); l && l->kind == EventKind::ServiceCount)
        return countLimit_.admit(l->source, 0, l->receivedMs);
    return true;
}

bool LogWriter::ensureOpen(std::int64_t nowMs) {
    if (storage_)
        return true;
    std::string error;
    std::unique_ptr<SqlConnection> connection = opener_(error);
    if (!connection && cutOff_)
        return false; // cut off at stop: what is held goes to the spool file
    if (!connection) {
        // A file that cannot be opened, a password in the setting, a bad
        // connection text: no retry makes these better.
        switchState(WriterState::Off, error);
        return false;
    }
    SqlConnection* live = connection.get();
    auto storage = std::make_unique<LogStorage>(std::move(connection), options_.logger);
    {
        std::lock_guard lock(connectionMutex_);
        connection_ = live;
        if (cutOff_) // made while stop cut off: nothing more is sent
            live->interrupt();
    }
    // Our own file is checked before anything is written to it, so a damaged
    // one is kept as it was found. A file with a sound header but damaged
    // pages opens; SQLite's quick check finds it before the first batch would
    // be refused (the records wait in the queue meanwhile).
    const bool own = !options_.ownSqlitePath.empty();
    const bool intact = !own || storage->intact();
    const LogStorage::OpenResult opened =
        intact ? storage->prepare(error) : LogStorage::OpenResult::Failed;
    if (opened != LogStorage::OpenResult::Ok) {
        std::lock_guard lock(connectionMutex_);
        connection_ = nullptr;
    }
    // A file the user named is left where it is: its writes are refused and counted.
    if (own && (!intact || live->damaged())) {
        const std::string detail =
            live->damaged() ? storage->lastError() : "SQLite's quick check found damaged pages";
        storage_ = std::move(storage);
        leaveDamagedLog(detail);
        return state_ != WriterState::Off && ensureOpen(nowMs);
    }
    switch (opened) {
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
    case LogStorage::OpenResult::Refused:
        refuseWriting(*live, error);
        return false;
    case LogStorage::OpenResult::NewerSchema:
    case LogStorage::OpenResult::Failed:
        switchState(WriterState::Off, error);
        return false;
    }
    return false;
}

void LogWriter::refuseWriting(const SqlConnection& connection, const std::string& detail) {
    if (state_ == WriterState::Off)
        return;
    // Said once, in one line: words the user can act on, where the held
    // records are, and last the database's own text for whoever reads the
    // operational log.
    // The log may never be written here, so no later start is promised.
    std::size_t count = 0;
    std::string why;
    std::string held;
    switch (keepHeld(count, why)) {
    case Kept::Nothing:
        break;
    case Kept::InSpool:
        held = "; " + counted(count, "held record") + (count == 1 ? " is" : " are") + " kept in " +
               options_.spoolPath + " and stored once the log can be written";
        break;
    case Kept::Lost:
        held = "; " + counted(count, "held record") + (count == 1 ? " is" : " are") + " lost (" +
               why + ")";
        break;
    }
    sendMessage(LogLevel::Error, "Loudness log: the loudness log " + connection.describe() +
                                     " cannot be written: " + connection.refusalReason() +
                                     "; the wall goes on without logging" + held +
                                     "; the database refused the write: " + oneLine(detail));
    state_ = WriterState::Off;
    dropHeld();
}

void LogWriter::tellPruneRefused() {
    if (pruneRefusalTold_)
        return;
    pruneRefusalTold_ = true;
    sendMessage(LogLevel::Warning,
                "Loudness log: old records are not pruned: the database role may not delete "
                "from the log " +
                    storage_->connection().describe() +
                    "; logging goes on, the log grows beyond its keep days; the database "
                    "refused the delete: " +
                    oneLine(storage_->lastError()));
}

void LogWriter::dropHeld() {
    std::lock_guard lock(pendingMutex_);
    pending_.clear();
    writing_.clear();
}

void LogWriter::closeStorage() {
    {
        std::lock_guard lock(connectionMutex_);
        connection_ = nullptr;
    }
    storage_.reset();
}

void LogWriter::leaveDamagedLog(std::string detail) {
    // Closed first: the file is renamed with nothing of it still open here.
    closeStorage();
    const std::string& path = options_.ownSqlitePath;
    if (path.empty() || damagedKept_ >= kMaxDamagedKept) {
        switchState(WriterState::Off, "the log is damaged (" + detail + ")");
        return;
    }
    ++damagedKept_;
    int error = 0;
    const std::string kept = keepDamagedLog(path, utcFileStamp(), error);
    if (kept.empty()) {
        switchState(WriterState::Off, "the log file " + path + " is damaged (" + detail +
                                          ") and could not be kept under another name (" +
                                          std::strerror(error) + ")");
        return;
    }
    sendMessage(LogLevel::Error, "Loudness log: the log file is damaged (" + detail + "): " + path +
                                     "; it has been kept, unchanged, as " + kept +
                                     ", and logging goes on in a new file");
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
    WriteReport report;
    const SqlStatus status = storage_->write(writing_, &report);
    // Records refused one by one (Ok with refusals) or all (Failed) because
    // the file is damaged: the whole batch goes to the new log.
    const bool ended = status == SqlStatus::Ok || status == SqlStatus::Failed;
    if (ended && !options_.ownSqlitePath.empty() && storage_->connection().damaged()) {
        {
            std::lock_guard lock(pendingMutex_);
            std::swap(pending_, writing_); // held for the new log
        }
        leaveDamagedLog(storage_->lastError());
        if (state_ != WriterState::Off && ensureOpen(nowMs))
            writePending(nowMs);
        return;
    }
    if (status == SqlStatus::Ok || status == SqlStatus::Failed) {
        std::lock_guard lock(pendingMutex_);
        writing_.clear();
    }
    switch (status) {
    case SqlStatus::Ok:
        rowsStored_ += count - report.refused;
        takeSpool();
        switchState(WriterState::Running, {});
        noteRefusals(report, nowMs);
        return;
    case SqlStatus::Failed:
        // Even record by record the database refuses (a damaged file): the
        // batch would block every later one, so it is left out and counted;
        // the fault is told once, not with every batch.
        refused_ += count;
        if (storage_->lastError() != lastFailure_) {
            lastFailure_ = storage_->lastError();
            sendMessage(LogLevel::Error, "Loudness log: the database refuses the records, they "
                                         "are left out and counted: " +
                                             lastFailure_);
        }
        return;
    case SqlStatus::Refused:
        // No writing at all here (a read-only file, a role without rights):
        // retrying every second would only repeat the fault.
        holdAgain(nowMs);
        refuseWriting(storage_->connection(), storage_->lastError());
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

void LogWriter::noteRefusals(const WriteReport& report, std::int64_t nowMs) {
    lastFailure_.clear();
    if (report.refused == 0)
        return;
    const bool first = refused_ == 0;
    refused_ += report.refused;
    // The first record refused is told with its reason; later ones are
    // counted in the drop summary, the first a minute later.
    if (first)
        lastDropReportMs_ = nowMs;
    if (first)
        sendMessage(LogLevel::Error,
                    "Loudness log: the database refused a record, it was left out and its "
                    "neighbours kept (later ones are counted): " +
                        report.firstReason);
}

void LogWriter::loadSpool() {
    spoolRead_ = true;
    if (options_.spoolPath.empty())
        return;
    // What the last run held at its stop is stored first. A damaged file
    // gives what could be read, and is replaced once that is stored.
    std::string error;
    LogBatch held;
    const bool whole = readSpool(options_.spoolPath, held, error);
    if (!whole && held.empty())
        keepDamagedSpoolAside(error);
    if (!whole)
        sendMessage(LogLevel::Warning, "Loudness log: held records: " + error);
    if (held.empty())
        return;
    spoolPending_ = true;
    std::lock_guard lock(pendingMutex_);
    for (auto& n : held.names)
        pending_.names.push_back(std::move(n));
    for (auto& r : held.seconds)
        pending_.seconds.push_back(std::move(r));
    for (auto& p : held.programmes)
        pending_.programmes.push_back(std::move(p));
    for (auto& l : held.links)
        pending_.links.push_back(l);
    for (auto& a : held.alarms)
        pending_.alarms.push_back(std::move(a));
}

// A spool file with nothing readable is put aside once (never deleted), so
// that it is not read and told again at every start.
void LogWriter::keepDamagedSpoolAside(std::string& error) {
    if (error.find("damaged") == std::string::npos &&
        error.find("not a file of held") == std::string::npos)
        return; // not a plain file, or not readable: left where it is
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    const std::string aside = options_.spoolPath + ".damaged-" + std::to_string(now.count());
    std::error_code failed;
    std::filesystem::rename(options_.spoolPath, aside, failed);
    if (!failed)
        error += "; kept as " + aside;
}

void LogWriter::takeSpool() {
    if (!spoolPending_)
        return;
    spoolPending_ = false;
    std::error_code ignored;
    std::filesystem::remove(options_.spoolPath, ignored);
}

LogWriter::Kept LogWriter::keepHeld(std::size_t& count, std::string& error) {
    LogBatch held;
    {
        std::lock_guard lock(pendingMutex_);
        std::swap(held, pending_);
        writing_.clear();
    }
    count = held.size();
    if (held.empty())
        return Kept::Nothing;
    error = "no place to keep them";
    if (!options_.spoolPath.empty() && writeSpool(options_.spoolPath, held, error)) {
        spoolPending_ = false; // the file now holds them, and only them
        return Kept::InSpool;
    }
    lostAtStop_ += held.size();
    return Kept::Lost;
}

void LogWriter::keepHeldAtStop() {
    std::size_t count = 0;
    std::string error;
    const Kept kept = keepHeld(count, error);
    const std::string records = counted(count, "record");
    const bool one = count == 1;
    if (kept == Kept::InSpool)
        sendMessage(LogLevel::Warning,
                    "Loudness log: " + records + " could not be stored before the end; " +
                        (one ? "it was" : "they were") + " kept in " + options_.spoolPath +
                        " and " + (one ? "is" : "are") + " stored at the next start");
    else if (kept == Kept::Lost)
        sendMessage(LogLevel::Error, "Loudness log: " + records +
                                         " could not be stored before the end and " +
                                         (one ? "is" : "are") + " lost (" + error + ")");
}

void LogWriter::dropOlderThan(std::int64_t cutMs) {
    std::uint64_t dropped = 0;
    dropped +=
        eraseBefore(pending_.seconds, cutMs, [](const SecondRow& r) { return r.second * 1000; });
    dropped += eraseBefore(pending_.programmes, cutMs,
                           [](const ProgrammeRecord& r) { return r.receivedMs; });
    dropped += eraseBefore(pending_.links, cutMs, [](const LinkRecord& r) { return r.receivedMs; });
    dropped +=
        eraseBefore(pending_.alarms, cutMs, [](const AlarmRecord& r) { return r.receivedMs; });
    // Names are few and needed to list services: they are kept.
    outageDropped_ += dropped;
}

void LogWriter::reportDrops(std::int64_t nowMs) {
    // At most one line a minute, with the totals so far.
    if (lastDropReportMs_ >= 0 && nowMs - lastDropReportMs_ < 60000)
        return;
    const std::uint64_t queued = queueDropped_, outage = outageDropped_, refused = refused_;
    if (queued > reportedQueueDrops_)
        sendMessage(LogLevel::Warning, "Loudness log: the queue was full, " +
                                           counted(queued, "record") + " dropped so far");
    if (outage > reportedOutageDrops_)
        sendMessage(LogLevel::Warning, "Loudness log: the database was unavailable for too long, " +
                                           counted(outage, "oldest record") + " dropped so far");
    // The first refusal was told by itself; the summary follows later ones.
    if (refused > reportedRefused_ && reportedRefused_ > 0)
        sendMessage(LogLevel::Warning, "Loudness log: " + counted(refused, "record") +
                                           " refused by the database so far");
    if (queued > reportedQueueDrops_ || outage > reportedOutageDrops_ ||
        (refused > reportedRefused_ && reportedRefused_ > 0))
        lastDropReportMs_ = nowMs;
    reportedQueueDrops_ = queued;
    reportedOutageDrops_ = outage;
    reportedRefused_ = refused;
}

void LogWriter::reportLeftOut(std::int64_t nowMs, bool final) {
    const std::string bound = std::to_string(options_.perHourLimit);
    auto hour = [](const HourlyLimit::LeftOut& l) {
        return " in the hour from " + isoSeconds(l.hourStartMs / 1000);
    };
    // Services are told as a person counts them, 1 to 32.
    for (const HourlyLimit::LeftOut& l : programmeLimit_.takeEnded(nowMs, final))
        sendMessage(LogLevel::Warning,
                    "Loudness log: " + counted(l.count, "more programme result") + " of service " +
                        std::to_string(l.service + 1) + " from " + sourceText(l.source) +
                        (l.count == 1 ? " was" : " were") + " not logged" + hour(l) +
                        ": more than " + bound + " an hour");
    for (const HourlyLimit::LeftOut& l : countLimit_.takeEnded(nowMs, final))
        sendMessage(LogLevel::Warning, "Loudness log: " + counted(l.count, "more service count") +
                                           " from " + sourceText(l.source) +
                                           (l.count == 1 ? " was" : " were") + " not logged" +
                                           hour(l) + ": more than " + bound + " an hour");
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
        dropHeld();
        break;
    case WriterState::Starting:
        break;
    }
}

void LogWriter::sendMessage(LogLevel level, const std::string& text) {
    // One line wherever it is shown: a driver's text may hold tabs and line
    // breaks.
    if (sink_)
        sink_(level, oneLine(text));
}

std::size_t LogWriter::held() const {
    std::lock_guard lock(pendingMutex_);
    return pending_.size() + writing_.size();
}

} // namespace loudnesslog
