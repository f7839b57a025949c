#pragma once

#include "core/loudnesslog/LogExport.h"

#include <QDialog>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

// File > Export Loudness Log...: one service over a period to CSV (seconds,
// minutes or results) or to the PDF report. The export runs on a thread of
// its own with its own database connection, day by day, so the progress
// bar moves and Cancel (or Escape) stops it; the file appears only when it
// is complete and was not cancelled. A period with nothing logged writes no
// file and says so. The services carry their logged names, read on a thread
// too; the period is entered in local time.
class LogExportDialog : public QDialog {
    Q_OBJECT
  public:
    enum class What { Seconds = 0, Minutes = 1, Results = 2, Pdf = 3 };

    // `database` as LogDatabase says; `sqlitePath` the default file. The
    // four colours are the report view's (0x00BBGGRR) for the PDF table.
    LogExportDialog(std::string database, std::string sqlitePath, const int colors[4],
                    QWidget* parent = nullptr);
    ~LogExportDialog() override;

    // The choices, for tests and for callers that preset them.
    void choose(int service, std::int64_t fromSecond, std::int64_t toSecond, What what,
                const QString& file);
    // Starts the export (the Export button).
    void startExport();
    // Escape while an export runs cancels it; otherwise it closes.
    void reject() override;
    // The text of the service list's entry `service` (0-based).
    QString serviceText(int service) const;
    bool running() const { return worker_.joinable(); }
    // The last export's outcome: empty when it succeeded.
    const QString& lastError() const { return lastError_; }
    // Hears the export's progress on the export's own thread: days done of
    // all, once with 0 before the first day and again after each day. The
    // export goes on when it returns, so a caller can act at a known point
    // of it. Set only while no export runs.
    using ProgressObserver = std::function<void(int done, int total)>;
    void setProgressObserver(ProgressObserver observer) { observer_ = std::move(observer); }

  signals:
    void finished(bool ok);

  private:
    void browse();
    void poll();
    void pollNames();
    void cancelExport();
    void run(loudnesslog::ExportQuery query, What what, std::string file);
    bool exportCsv(loudnesslog::LogStorage& storage, const loudnesslog::ExportQuery& query,
                   What what, const std::string& file, std::string& error);
    bool exportPdf(loudnesslog::LogStorage& storage, const loudnesslog::ExportQuery& query,
                   const std::string& file, std::string& error);
    bool writeCsvDays(loudnesslog::LogStorage& storage, const loudnesslog::ExportQuery& query,
                      What what, std::ostream& out, std::string& error);
    void progressed(int done, int total); // on the worker

    std::string database_, sqlitePath_;
    int colors_[4];
    QComboBox* service_;
    QDateTimeEdit* from_;
    QDateTimeEdit* to_;
    QComboBox* what_;
    QLineEdit* file_;
    QProgressBar* progress_;
    QLabel* status_;
    QPushButton* export_;
    QPushButton* cancel_;
    QTimer* timer_;

    ProgressObserver observer_;
    std::thread worker_;
    std::atomic<int> doneDays_{0}, totalDays_{1};
    std::atomic<bool> cancel_requested_{false}, done_{false}, ok_{false};
    std::string error_;  // written by the worker before done_
    bool empty_ = false; // written by the worker before done_: nothing was logged
    QString lastError_;
    // The logged names of the services, read on a thread at open.
    struct Names;
    std::shared_ptr<Names> names_;
    QTimer* namesTimer_;
};
