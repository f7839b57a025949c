#pragma once

// The operational log: one line for each event an engineer needs afterwards to
// know why the wall went blank (socket opened, closed, joined, failed, first
// datagram after silence ...), never one per datagram. The core writes through
// one process-wide sink; the program installs a sink that timestamps the lines
// and writes them to standard error and to its log file.

#include <chrono>
#include <string>
#include <string_view>

namespace oplog {

enum class Level { Info, Warning, Error };

// Where a line comes from; the program gives each area a logging category.
enum class Area { Socket, Link, Interfaces, Services, Messages, LoudnessLog, Alarms };

class Sink {
  public:
    virtual ~Sink() = default;
    // Called from any thread; must not block for long.
    virtual void write(Area area, Level level, std::string_view text) = 0;
};

// Installs `sink` for the whole process; nullptr drops every line (the
// default). Install before the threads that write start, remove after they end.
void setSink(Sink* sink);

void write(Area area, Level level, std::string_view text);
inline void info(Area area, std::string_view text) {
    write(area, Level::Info, text);
}
inline void warning(Area area, std::string_view text) {
    write(area, Level::Warning, text);
}
inline void error(Area area, std::string_view text) {
    write(area, Level::Error, text);
}

// "reception.socket", "reception.link", ..., "alarms"
const char* areaName(Area area);
// "info", "warning", "error"
const char* levelName(Level level);

// The system's text for an errno value, with its name-independent number:
// "Address already in use (errno 98)".
std::string errnoText(int error);

// One line of the log, ended by a line feed, with a UTC time stamp to the
// millisecond: "2026-12-14T09:25:49.123Z warning reception.socket: text".
// Line breaks inside `text` become spaces, so every event stays one line.
std::string formatLine(std::chrono::system_clock::time_point when, std::string_view level,
                       std::string_view category, std::string_view text);

} // namespace oplog
