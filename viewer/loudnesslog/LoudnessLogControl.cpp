#include "viewer/loudnesslog/LoudnessLogControl.h"

#include "core/files/FileSystem.h"
#include "core/loudnesslog/DamagedLog.h"
#include "core/loudnesslog/LogText.h"
#include "core/loudnesslog/LogTime.h"
#include "core/reports/ReportResultsFile.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The first bytes of every SQLite database file.
constexpr std::string_view kSqliteHeader{"SQLite format 3\0", 16};

bool hasDatabaseHeader(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    char head[16] = {};
    file.read(head, sizeof head);
    return file.gcount() == static_cast<std::streamsize>(sizeof head) &&
           std::string_view(head, sizeof head) == kSqliteHeader;
}

} // namespace

std::string LoudnessLogControl::keepDamagedDatabase(const std::string& path,
                                                    const std::string& utcStamp, int& error) {
    error = 0;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0 ||
        hasDatabaseHeader(path))
        return {};
    return loudnesslog::keepDamagedLog(path, utcStamp, error);
}

LoudnessLogControl::LoudnessLogControl(const CViewerSettings& settings,
                                       const std::string& dataDirectory, UserMessages& messages)
    : boxes_(messages) {
    if (settings.LogEnabled == 0)
        return;
    if (settings.LogDatabase.empty())
        defaultFile_ = loudnesslog::defaultLogPath(dataDirectory);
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
    if (log_ && !defaultFile_.empty())
        keepDamagedDefaultFile();
    if (log_)
        log_->start();
}

// A damaged file of our own is kept aside and a new one started, as the
// results file is: logging once stayed off for the whole run.
void LoudnessLogControl::keepDamagedDefaultFile() {
    int error = 0;
    const std::string kept = keepDamagedDatabase(defaultFile_, utcFileStamp(), error);
    if (!kept.empty()) {
        onMessage(loudnesslog::LogLevel::Error,
                  "The loudness log file is not a database: " + defaultFile_ +
                      "; it has been kept, unchanged, as " + kept +
                      ", and logging goes on in a new file");
    } else if (error != 0) {
        onMessage(loudnesslog::LogLevel::Error,
                  "The loudness log file is not a database: " + defaultFile_ +
                      "; it could not be kept under another name (" + fileErrorText(error) +
                      "), so logging is off in this run");
        log_.reset();
    }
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

void LoudnessLogControl::onMessage(loudnesslog::LogLevel level, const std::string& message) {
    // Writer thread. The operational log gets every line; the user only the
    // faults, each once (the writer tells a condition once when it starts).
    // Both read one line: a driver's text or a path may break it.
    const std::string text = loudnesslog::oneLine(message);
    if (lineSink_)
        lineSink_(level, text);
    else
        std::fprintf(stderr, "%s %s\n",
                     loudnesslog::isoSeconds(loudnesslog::nowMs() / 1000).c_str(), text.c_str());
    boxes_.tell(level, text);
}

void LogFaultBoxes::tell(loudnesslog::LogLevel level, const std::string& text) {
    // The writer's words for the start and the end of an outage.
    static constexpr std::string_view kOutages[] = {"Loudness log: the disk is full",
                                                    "Loudness log: the database cannot be reached"};
    if (level == loudnesslog::LogLevel::Error) {
        messages_.show(text, "Loudness log", MessageIcon::Error);
        for (std::string_view outage : kOutages)
            if (text.starts_with(outage))
                outages_.push_back(text);
    } else if (text == "Loudness log: writing again") {
        for (const std::string& outage : outages_)
            messages_.withdraw(outage);
        outages_.clear();
    }
}
