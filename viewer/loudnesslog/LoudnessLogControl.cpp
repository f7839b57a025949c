#include "viewer/loudnesslog/LoudnessLogControl.h"

#include "core/loudnesslog/LogTime.h"

#include <cstdio>

LoudnessLogControl::LoudnessLogControl(const CViewerSettings& settings,
                                       const std::string& dataDirectory, UserMessages& messages)
    : messages_(messages) {
    if (settings.LogEnabled == 0)
        return;
    loudnesslog::LoudnessLogSettings s;
    s.enabled = true;
    s.database = settings.LogDatabase;
    s.dataDirectory = dataDirectory;
    s.retention = loudnesslog::Retention{settings.LogDetailDays, settings.LogKeepDays};
    log_ = std::make_unique<loudnesslog::LoudnessLog>(
        s,
        [this](loudnesslog::LogLevel level, const std::string& text) { onMessage(level, text); });
}

LoudnessLogControl::~LoudnessLogControl() {
    stop();
}

void LoudnessLogControl::start() {
    if (log_)
        log_->start();
}

void LoudnessLogControl::stop() {
    if (log_)
        log_->stop();
}

ReceptionObserver* LoudnessLogControl::observer() {
    return log_ ? &log_->observer() : nullptr;
}

std::string LoudnessLogControl::target() const {
    return log_ ? log_->target() : std::string();
}

void LoudnessLogControl::onMessage(loudnesslog::LogLevel level, const std::string& text) {
    // Writer thread. The operational log gets every line; the user only the
    // faults, each once (the writer tells a condition once when it starts).
    if (lineSink_)
        lineSink_(level, text);
    else
        std::fprintf(stderr, "%s %s\n",
                     loudnesslog::isoSeconds(loudnesslog::nowMs() / 1000).c_str(), text.c_str());
    if (level == loudnesslog::LogLevel::Error)
        messages_.show(text, "Loudness log", MessageIcon::Error);
}
