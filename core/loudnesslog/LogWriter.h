#pragma once

#include "core/loudnesslog/HourlyLimit.h"
#include "core/loudnesslog/LogQueue.h"
#include "core/loudnesslog/LogStorage.h"
#include "core/loudnesslog/SecondAggregator.h"
#include "core/threads/StopWake.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace loudnesslog {

enum class LogLevel { Info, Warning, Error };
// Where the log's own messages go (the program's operational log, a
// message to the user, standard error for the tool). Called on the writer
// thread; each condition is told once when it starts and once when it ends.
using LogMessageSink = std::function<void(LogLevel level, const std::string& text)>;

enum class WriterState : int {
    Starting,
    Running,
    DiskFull,    // paused until a write succeeds again
    Unavailable, // database unreachable, records held in memory
    Off,         // could not open, or a newer schema: logging stays off
};

struct WriterOptions {
    Retention retention;
    std::int64_t batchIntervalMs = 1000;        // at most one transaction per interval
    std::int64_t retryIntervalMs = 5000;        // while the database is full or unreachable
    std::int64_t holdMs = 10 * 60 * 1000;       // records kept in memory meanwhile
    std::int64_t pruneIntervalMs = 3600 * 1000; // retention runs this often
    std::int64_t closeGraceMs = 100;            // a second is closed this long after it ended
    std::int64_t stopWaitMs = 1000;             // then a statement under way is cut off at stop
    std::string logger;                         // who logs: link events are each viewer's own
    // Where records still held at stop are kept for the next start; empty:
    // they are counted and told as lost.
    std::string spoolPath;
    // Programme results and recording starts stored per sender and service
    // in one UTC hour, and service counts per sender: a real schedule has a
    // few an hour; what a flood sends beyond is counted and told.
    int perHourLimit = 120;
    // The program's own SQLite log: found damaged (at opening by SQLite's
    // quick check, or by any write) it is kept aside and a new one started.
    // Empty (a database named by the user, a server): logging goes off.
    std::string ownSqlitePath;
};

// The writer thread: takes the queue's records, folds status samples into
// seconds and stores everything in one transaction per interval. Opening,
// retries, holding records through an outage and pruning happen here, never
// on the receive thread.
class LogWriter {
  public:
    using Opener = std::function<std::unique_ptr<SqlConnection>(std::string& error)>;
    using Clock = std::function<std::int64_t()>;

    LogWriter(LogQueue& queue, Opener opener, WriterOptions options, LogMessageSink sink,
              Clock clock = {});
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    void start();
    // Stores what is queued and collected (the current second too), then
    // ends. Returns within about stopWaitMs whatever the database does: a
    // statement or a connection still under way then is cut off, nothing
    // more is sent, and what could not be stored goes to the spool file.
    void stop();
    // Set when stop() cuts off what is under way: the opener passes it to
    // the connection it makes, so that connecting ends at once too.
    const std::atomic<bool>* cutOffFlag() const { return &cutOff_; }

    // One pass of the thread at time `nowMs`: store what is due, prune,
    // report drops. Public so tests can drive the writer without a thread or
    // a real clock. `final` closes every second.
    void runOnePass(std::int64_t nowMs, bool final = false);

    WriterState state() const { return state_.load(); }
    std::uint64_t rowsStored() const { return rowsStored_.load(); }
    std::uint64_t queueDropped() const { return queueDropped_.load(); }
    std::uint64_t outageDropped() const { return outageDropped_.load(); }
    // Records the database refused for their content and that were left out.
    std::uint64_t refused() const { return refused_.load(); }
    // Records that were held at the end and could not be kept for later.
    std::uint64_t lostAtStop() const { return lostAtStop_.load(); }
    // Records kept in memory, waiting or being written; may be asked from
    // any thread, also from inside the message sink.
    std::size_t held() const;

  private:
    void run();
    void storeAndPrune(std::int64_t nowMs, bool final);
    bool ensureOpen(std::int64_t nowMs);
    LinkRecord ownLink(LinkRecord link) const;
    AlarmRecord ownAlarm(AlarmRecord alarm) const;
    // The open log found damaged: closed, kept aside and a new one started at
    // the next opening, else logging goes off. Records held stay held.
    // Takes the detail by value: it often comes from the storage this closes.
    void leaveDamagedLog(std::string detail);
    void closeStorage();
    // The log may not be written here (a read-only file, a role that may
    // only read): told once, what was held is kept, and logging goes off.
    void refuseWriting(const SqlConnection& connection, const std::string& detail);
    // The prune refused to a role that may store: logging goes on; said once.
    void tellPruneRefused();
    void dropHeld();
    void collect(std::int64_t nowMs, bool final);
    void writePending(std::int64_t nowMs);
    void dropOlderThan(std::int64_t cutMs);
    void reportDrops(std::int64_t nowMs);
    // Tells, once per sender, service and hour, what the hourly bound left out.
    void reportLeftOut(std::int64_t nowMs, bool final);
    bool admit(const LogItem& item);
    // Sets the state and tells the sink of the change, once per change.
    void switchState(WriterState next, const std::string& detail);
    // Passes a message to the sink; never called with pendingMutex_ held,
    // so the sink may call back into the writer.
    void sendMessage(LogLevel level, const std::string& text);
    // After a write that failed for a while: the batch waits again.
    void holdAgain(std::int64_t nowMs);
    void noteRefusals(const WriteReport& report, std::int64_t nowMs);
    // After a successful write: the records of the spool file are stored.
    void takeSpool();
    void keepDamagedSpoolAside(std::string& error);
    void loadSpool();
    // What is held goes to the spool file: Nothing held, kept InSpool, or
    // Lost (counted, `error` says why).
    enum class Kept { Nothing, InSpool, Lost };
    Kept keepHeld(std::size_t& count, std::string& error);
    void keepHeldAtStop();
    std::int64_t now() const;

    LogQueue& queue_;
    Opener opener_;
    WriterOptions options_;
    LogMessageSink sink_;
    Clock clock_;

    std::unique_ptr<LogStorage> storage_;
    SecondAggregator aggregator_;
    HourlyLimit programmeLimit_;
    HourlyLimit countLimit_;
    std::vector<LogItem> taken_;
    LogBatch pending_;
    LogBatch writing_; // taken out of pending_ for the database's write
    // Guards pending_ and writing_ changes, for held() from other threads.
    // Only the writer thread changes them, so it reads them without it.
    mutable std::mutex pendingMutex_;
    std::int64_t nextAttemptMs_ = 0;
    std::int64_t nextPruneMs_ = 0;
    bool pruneRefusalTold_ = false;
    std::int64_t lastDropReportMs_ = -1;
    std::uint64_t reportedQueueDrops_ = 0, reportedOutageDrops_ = 0, reportedRefused_ = 0;
    std::string lastFailure_; // told once until a write succeeds again
    int damagedKept_ = 0;     // logs kept aside in this run
    bool spoolRead_ = false;
    bool spoolPending_ = false; // records read from the spool file await their write

    std::atomic<WriterState> state_{WriterState::Starting};
    std::atomic<std::uint64_t> rowsStored_{0}, queueDropped_{0}, outageDropped_{0}, refused_{0},
        lostAtStop_{0};

    std::thread thread_;
    StopWake stopWake_;
    // The open connection, for stop() on another thread to cut it off.
    std::mutex connectionMutex_;
    SqlConnection* connection_ = nullptr;
    std::atomic<bool> cutOff_{false};
    std::mutex doneMutex_;
    std::condition_variable doneChanged_;
    bool done_ = false;
};

} // namespace loudnesslog
