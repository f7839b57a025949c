/*
 * Routes every log line to one process-wide sink held in an atomic pointer, and supplies the area
 * and level names, the errno text and the line format that a sink uses. With no sink installed,
 * write drops the line.
 */
#include "core/oplog/OperationalLog.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace oplog {
namespace {

// Atomic so that setSink and writers on other threads each see a whole pointer; the pointer does
// not own the sink or keep it alive.
std::atomic<Sink*> installed{nullptr};

} // namespace

void setSink(Sink* sink) {
    installed.store(sink);
}

void write(Area area, Level level, std::string_view text) {
    if (Sink* sink = installed.load())
        sink->write(area, level, text);
}

const char* areaName(Area area) {
    switch (area) {
    case Area::Socket:
        return "reception.socket";
    case Area::Link:
        return "reception.link";
    case Area::Interfaces:
        return "reception.interfaces";
    case Area::Services:
        return "reception.services";
    case Area::Messages:
        return "messages";
    case Area::LoudnessLog:
        return "loudnesslog";
    case Area::Alarms:
        return "alarms";
    }
    // Reached only for a value outside the listed enumerators.
    return "reception";
}

const char* levelName(Level level) {
    switch (level) {
    case Level::Info:
        return "info";
    case Level::Warning:
        return "warning";
    case Level::Error:
        return "error";
    }
    return "info";
}

std::string errnoText(int error) {
    char buffer[256] = {};
    // The GNU strerror_r may return a static text instead of filling the buffer.
    const char* text = strerror_r(error, buffer, sizeof buffer);
    // A null result gives "unknown error", so the number is always present.
    return std::string(text ? text : "unknown error") + " (errno " + std::to_string(error) + ")";
}

std::string formatLine(std::chrono::system_clock::time_point when, std::string_view level,
                       std::string_view category, std::string_view text) {
    using namespace std::chrono;
    const auto sinceEpoch = when.time_since_epoch();
    const std::time_t seconds =
        static_cast<std::time_t>(floor<std::chrono::seconds>(sinceEpoch).count());
    // For 12.345 s after the epoch, seconds is 12 and millis is 12345 % 1000 = 345.
    const int millis = static_cast<int>(floor<milliseconds>(sinceEpoch).count() % 1000);
    std::tm utc{};
    // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1 below.
    gmtime_r(&seconds, &utc);
    char stamp[80]; // room for any year the type can hold
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
    std::string line;
    // The 5 covers the two single spaces, the ": " and the closing line feed.
    line.reserve(std::strlen(stamp) + level.size() + category.size() + text.size() + 5);
    line.append(stamp).append(" ").append(level).append(" ").append(category).append(": ");
    for (char c : text)
        line.push_back(c == '\n' || c == '\r' ? ' ' : c);
    line.push_back('\n');
    return line;
}

} // namespace oplog
