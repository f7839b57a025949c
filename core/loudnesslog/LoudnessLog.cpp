#include "core/loudnesslog/LoudnessLog.h"

namespace loudnesslog {
namespace {

WriterOptions withRetention(WriterOptions options, const Retention& retention) {
    options.retention = retention.sane();
    return options;
}

} // namespace

LoudnessLog::LoudnessLog(LoudnessLogSettings settings, LogMessageSink sink, WriterOptions options)
    : settings_(std::move(settings)), queue_(kQueueCapacity), observer_(queue_),
      writer_(
          queue_,
          [this](std::string& error) {
              return openLogConnection(settings_.database, defaultLogPath(settings_.dataDirectory),
                                       false, error);
          },
          withRetention(options, settings_.retention), std::move(sink)) {}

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
