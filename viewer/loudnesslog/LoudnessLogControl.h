#pragma once

#include "core/loudnesslog/LoudnessLog.h"
#include "core/reception/UserMessages.h"
#include "core/settings/ViewerSettings.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The log's faults as message boxes: an outage's box (a full disk, a server
// not reached) is withdrawn once the log writes again, so nothing stale stays
// on the wall. Called on the writer thread only.
class LogFaultBoxes {
  public:
    explicit LogFaultBoxes(UserMessages& messages) : messages_(messages) {}
    void tell(loudnesslog::LogLevel level, const std::string& text);

  private:
    UserMessages& messages_;
    std::vector<std::string> outages_; // shown since the log last wrote
};

// The program's loudness log: made from the settings at start, fed by the
// receive thread through its observer, stopped after the receive thread.
// Faults reach the user once each (a message box, posted to the user
// interface thread) and every message reaches the operational log.
class LoudnessLogControl {
  public:
    using LineSink = std::function<void(loudnesslog::LogLevel, const std::string&)>;

    LoudnessLogControl(const CViewerSettings& settings, const std::string& dataDirectory,
                       UserMessages& messages);
    ~LoudnessLogControl();

    // Starts the writer; nothing when LogEnabled is 0. A default file that is
    // no database is kept aside first (keepDamagedDatabase) and told; one
    // with damaged pages is found and kept aside by the writer, on its thread.
    void start();
    // Stores what is left and ends the writer. Call after the receive thread stopped.
    void stop();
    // The observer to install on the receive thread; nullptr when logging is off.
    ReceptionObserver* observer();
    // The writer's queue, for other records (the alarms); nullptr when logging is off.
    loudnesslog::LogQueue* queue() { return log_ ? &log_->queue() : nullptr; }
    // Where the operational log's lines go (standard error until set).
    // Set before start().
    void setLineSink(LineSink sink) { lineSink_ = std::move(sink); }
    // The database the program logs to, for the user (no password).
    std::string target() const;
    bool enabled() const { return log_ != nullptr; }

    // A file at `path` that is there but is no SQLite database (its header
    // is not one: zero-filled, overwritten) is renamed to
    // "<name>.unreadable-<utcStamp>.sqlite", with its journal files. The kept
    // path; empty when nothing was done, with `error` set when renaming failed.
    static std::string keepDamagedDatabase(const std::string& path, const std::string& utcStamp,
                                           int& error);

  private:
    void onMessage(loudnesslog::LogLevel level, const std::string& text);
    void keepDamagedDefaultFile();

    LogFaultBoxes boxes_;
    LineSink lineSink_;
    std::unique_ptr<loudnesslog::LoudnessLog> log_;
    std::string defaultFile_; // the default SQLite file, when the setting names no database
};
