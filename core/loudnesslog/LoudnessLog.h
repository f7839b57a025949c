#pragma once

#include "core/loudnesslog/LogObserver.h"
#include "core/loudnesslog/LogQueue.h"
#include "core/loudnesslog/LogWriter.h"

#include <memory>
#include <string>

namespace loudnesslog {

// What the program's settings say about the log.
struct LoudnessLogSettings {
    bool enabled = true;
    std::string database;      // empty: SQLite in the data folder; else a PostgreSQL URI
    std::string dataDirectory; // ends in "/"
    Retention retention;
};

// The whole log of one program: queue, receive-thread observer and writer
// thread. Made and started on the user interface thread before the receive
// thread starts; stopped after it ended.
class LoudnessLog {
  public:
    // Queue room for about a minute of 32 services at 10 datagrams a second.
    static constexpr std::size_t kQueueCapacity = 32768;

    LoudnessLog(LoudnessLogSettings settings, LogMessageSink sink, WriterOptions options = {});
    ~LoudnessLog();

    void start();
    void stop();
    ReceptionObserver& observer() { return observer_; }
    // Where other records (the alarms) join the log's own.
    LogQueue& queue() { return queue_; }
    const LogWriter& writer() const { return writer_; }
    // Where the records go, for messages ("…/Logs/loudness.sqlite" or the
    // URI without password).
    std::string target() const;

  private:
    LoudnessLogSettings settings_;
    LogQueue queue_;
    LogObserver observer_;
    LogWriter writer_;
};

} // namespace loudnesslog
