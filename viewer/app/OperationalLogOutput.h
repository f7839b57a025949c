#pragma once

#include "core/oplog/OperationalLog.h"
#include "core/oplog/RepeatLimiter.h"
#include "core/oplog/RotatingFile.h"

#include <QLoggingCategory>

#include <memory>
#include <string>

class QTimer;

Q_DECLARE_LOGGING_CATEGORY(lcSocket)
Q_DECLARE_LOGGING_CATEGORY(lcLink)
Q_DECLARE_LOGGING_CATEGORY(lcInterfaces)
Q_DECLARE_LOGGING_CATEGORY(lcServices)
Q_DECLARE_LOGGING_CATEGORY(lcMessages)

// The program's operational log: the core's lines go to Qt logging categories
// ("quelvox.reception.socket" ...), and every Qt message, those included, is
// written with a UTC time stamp and its level to standard error (the journal
// keeps it when the program runs as a service) and to Logs/quelvox-lv.log in
// the data folder, rotated at 10 MB with 5 files kept; lines that differ
// only in their numbers at most 5 times a minute (RepeatLimiter). One instance, alive
// while the program runs; QT_LOGGING_RULES can silence a category.
class OperationalLogOutput final : public oplog::Sink {
  public:
    // `dataDirectory` ends in "/".
    explicit OperationalLogOutput(const std::string& dataDirectory);
    ~OperationalLogOutput() override;
    OperationalLogOutput(const OperationalLogOutput&) = delete;
    OperationalLogOutput& operator=(const OperationalLogOutput&) = delete;

    void write(oplog::Area area, oplog::Level level, std::string_view text) override;
    // Writes "N more like this were left out" for the kinds whose minute has
    // passed (every kind when `all`): a flood that stopped has no later line
    // to carry its count. A timer calls it every few seconds, the
    // destructor with `all`.
    void writeSummaries(bool all);
    const std::string& filePath() const { return file_.path(); }

    static constexpr const char* kRelativePath = "Logs/quelvox-lv.log";

  private:
    void writeLine(oplog::Area area, oplog::Level level, std::string_view text);
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message);

    oplog::RotatingFile file_;
    // Lines a sender can repeat without end are written a few times a minute.
    oplog::RepeatLimiter limiter_;
    std::unique_ptr<QTimer> summaryTimer_;
    QtMessageHandler previous_ = nullptr;
};
