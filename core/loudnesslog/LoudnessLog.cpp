#include "core/loudnesslog/LoudnessLog.h"

#include "core/loudnesslog/LogSpool.h"

#include <unistd.h>

namespace loudnesslog {
namespace {

// This program's name in the events it logs: host and process, so link
// events of viewers sharing one database stay apart.
std::string loggerName() {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0)
        host[0] = '\0';
    return std::string(host) + "/" + std::to_string(::getpid());
}

WriterOptions withSettings(WriterOptions options, const LoudnessLogSettings& settings) {
    options.retention = settings.retention.sane();
    if (options.logger.empty())
        options.logger = loggerName();
    // Held records are kept beside the SQLite log, in the data folder, also
    // when the log is on a server; without a data folder there is no place.
    if (options.spoolPath.empty() && !settings.dataDirectory.empty())
        options.spoolPath = defaultSpoolPath(settings.dataDirectory);
    // Only the file of our own is kept aside and replaced when damaged.
    if (options.ownSqlitePath.empty() && settings.database.empty() &&
        !settings.dataDirectory.empty())
        options.ownSqlitePath = defaultLogPath(settings.dataDirectory);
    return options;
}

} // namespace

LoudnessLog::LoudnessLog(LoudnessLogSettings settings, LogMessageSink sink, WriterOptions options)
    : settings_(std::move(settings)), queue_(kQueueCapacity), observer_(queue_),
      writer_(
          queue_,
          [this](std::string& error) {
              return openLogConnection(settings_.database, defaultLogPath(settings_.dataDirectory),
                                       false, error, writer_.cutOffFlag());
          },
          withSettings(options, settings_), std::move(sink)) {}

LoudnessLog::~LoudnessLog() {
    stop();
}

void LoudnessLog::start() {
    writer_.start();
}

void LoudnessLog::stop() {
    writer_.stop();
}

std::string LoudnessLog::target() const {
    if (settings_.database.empty())
        return defaultLogPath(settings_.dataDirectory);
    return redactedConnection(settings_.database);
}

} // namespace loudnesslog
