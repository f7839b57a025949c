/*
 * Joins the core's operational log to Qt logging. write passes each line through the repeat
 * limiter, and writeLine sends what survives to a Qt category. handle, installed as Qt's message
 * handler, stamps every Qt message and writes it to standard error and to the rotating file. A 5 s
 * timer writes the counts of floods that stopped. The destructor undoes the set-up in reverse.
 */
#include "viewer/app/OperationalLogOutput.h"

#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>

Q_LOGGING_CATEGORY(lcSocket, "quelvox.reception.socket")
Q_LOGGING_CATEGORY(lcLink, "quelvox.reception.link")
Q_LOGGING_CATEGORY(lcInterfaces, "quelvox.reception.interfaces")
Q_LOGGING_CATEGORY(lcServices, "quelvox.reception.services")
Q_LOGGING_CATEGORY(lcMessages, "quelvox.messages")
Q_LOGGING_CATEGORY(lcLoudnessLog, "quelvox.loudnesslog")
Q_LOGGING_CATEGORY(lcAlarms, "quelvox.alarms")

namespace {

// How often the summaries of stopped floods are looked for: a summary comes
// at most this long after its minute ended.
constexpr std::chrono::seconds kSummaryCheck{5};

// handle is static, so it finds the instance through this pointer. While it is null, before
// construction and after destruction, lines go to standard error only.
std::atomic<OperationalLogOutput*> current{nullptr};
// exchange(true) lets only the first failing append, on any thread, print the notice. Later
// failures stay silent.
std::atomic<bool> fileFailureTold{false};

// Messages, and any value outside the listed areas, fall to "quelvox.messages".
const QLoggingCategory& categoryOf(oplog::Area area) {
    switch (area) {
    case oplog::Area::Socket:
        return lcSocket();
    case oplog::Area::Link:
        return lcLink();
    case oplog::Area::Interfaces:
        return lcInterfaces();
    case oplog::Area::Services:
        return lcServices();
    case oplog::Area::LoudnessLog:
        return lcLoudnessLog();
    case oplog::Area::Alarms:
        return lcAlarms();
    case oplog::Area::Messages:
        break;
    }
    return lcMessages();
}

// Critical is written as "error", the level writeLine uses for oplog::Level::Error.
const char* levelOf(QtMsgType type) {
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "error";
    case QtFatalMsg:
        return "fatal";
    }
    return "info";
}

} // namespace

OperationalLogOutput::OperationalLogOutput(const std::string& dataDirectory)
    : file_(dataDirectory + kRelativePath) {
    // Set before the handler is installed, so the first message handle receives already reaches
    // the file.
    current.store(this);
    previous_ = qInstallMessageHandler(&OperationalLogOutput::handle);
    oplog::setSink(this);
    summaryTimer_ = std::make_unique<QTimer>();
    summaryTimer_->setInterval(kSummaryCheck);
    // The lambda captures this. The destructor drops the timer first, so no timeout can reach a
    // half-destroyed object.
    QObject::connect(summaryTimer_.get(), &QTimer::timeout, [this] { writeSummaries(false); });
    summaryTimer_->start();
}

OperationalLogOutput::~OperationalLogOutput() {
    summaryTimer_.reset();
    // The final summaries are written while the handler and the file are still in place. The
    // handler is restored and the pointer cleared only afterwards.
    writeSummaries(true);
    oplog::setSink(nullptr);
    qInstallMessageHandler(previous_);
    current.store(nullptr);
}

void OperationalLogOutput::write(oplog::Area area, oplog::Level level, std::string_view text) {
    const auto decision = limiter_.admit(area, level, text, oplog::RepeatLimiter::Clock::now());
    // leftOut, when not empty, is the count line for lines already held back; it is written before
    // the current line. decision.write is false when this line itself is held back.
    if (!decision.leftOut.empty())
        writeLine(area, level, decision.leftOut);
    if (decision.write)
        writeLine(area, level, text);
}

void OperationalLogOutput::writeSummaries(bool all) {
    for (const auto& summary : limiter_.takeSummaries(oplog::RepeatLimiter::Clock::now(), all))
        writeLine(summary.area, summary.level, summary.text);
}

void OperationalLogOutput::writeLine(oplog::Area area, oplog::Level level, std::string_view text) {
    const QLoggingCategory& category = categoryOf(area);
    // The length is passed explicitly because a string_view need not end in a null character.
    const QString message = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    switch (level) {
    case oplog::Level::Info:
        qCInfo(category).noquote() << message;
        break;
    case oplog::Level::Warning:
        qCWarning(category).noquote() << message;
        break;
    case oplog::Level::Error:
        qCCritical(category).noquote() << message;
        break;
    }
}

void OperationalLogOutput::handle(QtMsgType type, const QMessageLogContext& context,
                                  const QString& message) {
    // A message without a category is logged as "default". The line is formatted once, so standard
    // error and the file get the same text.
    const std::string line =
        oplog::formatLine(std::chrono::system_clock::now(), levelOf(type),
                          context.category ? context.category : "default", message.toStdString());
    std::fputs(line.c_str(), stderr);
    OperationalLogOutput* self = current.load();
    // A failed append prints the notice once. Later lines still try the file each time.
    if (self && !self->file_.append(line) && !fileFailureTold.exchange(true))
        std::fprintf(stderr, "quelvox-lv: cannot write the log file %s; logging to stderr only\n",
                     self->file_.path().c_str());
}
