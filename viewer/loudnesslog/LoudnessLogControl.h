#pragma once

#include "core/loudnesslog/LoudnessLog.h"
#include "core/reception/UserMessages.h"
#include "core/settings/ViewerSettings.h"

#include <functional>
#include <memory>
#include <string>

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

    // Starts the writer; nothing when LogEnabled is 0.
    void start();
    // Stores what is left and ends the writer. Call after the receive thread stopped.
    void stop();
    // The observer to install on the receive thread; nullptr when logging is off.
    ReceptionObserver* observer();
    // Where the operational log's lines go (standard error until set).
    // Set before start().
    void setLineSink(LineSink sink) { lineSink_ = std::move(sink); }
    // The database the program logs to, for the user (no password).
    std::string target() const;
    bool enabled() const { return log_ != nullptr; }

  private:
    void onMessage(loudnesslog::LogLevel level, const std::string& text);

    UserMessages& messages_;
    LineSink lineSink_;
    std::unique_ptr<loudnesslog::LoudnessLog> log_;
};
