#include "viewer/loudnesslog/LogExportDialog.h"

#include "core/files/AtomicOutput.h"
#include "core/files/FileSystem.h"
#include "core/loudnesslog/LogStorage.h"
#include "core/threads/WorkerThread.h"
#include "pdfreport/PdfReport.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeZone>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace loudnesslog;

namespace {

constexpr std::int64_t kDay = 86400;

QDateTimeEdit* utcEdit(QWidget* parent, std::int64_t seconds) {
    auto* edit = new QDateTimeEdit(parent);
    edit->setTimeSpec(Qt::UTC);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"));
    edit->setCalendarPopup(true);
    edit->setDateTime(QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc()));
    return edit;
}

} // namespace

LogExportDialog::LogExportDialog(std::string database, std::string sqlitePath, const int colors[4],
                                 QWidget* parent)
    : QDialog(parent), database_(std::move(database)), sqlitePath_(std::move(sqlitePath)) {
    std::copy(colors, colors + 4, colors_);
    setWindowTitle(QStringLiteral("Export Loudness Log"));
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    service_ = new QSpinBox(this);
    service_->setRange(0, 31);
    from_ = utcEdit(this, now / kDay * kDay - kDay);
    to_ = utcEdit(this, now / kDay * kDay);
    what_ = new QComboBox(this);
    what_->addItems(
        {QStringLiteral("Loudness per second (CSV)"), QStringLiteral("Loudness per minute (CSV)"),
         QStringLiteral("Programme results (CSV)"), QStringLiteral("Compliance report (PDF)")});
    file_ = new QLineEdit(this);
    auto* browse = new QPushButton(QStringLiteral("Browse..."), this);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(file_);
    fileRow->addWidget(browse);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Service:"), service_);
    form->addRow(QStringLiteral("From:"), from_);
    form->addRow(QStringLiteral("To:"), to_);
    form->addRow(QStringLiteral("Export:"), what_);
    form->addRow(QStringLiteral("File:"), fileRow);
    progress_ = new QProgressBar(this);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    status_ = new QLabel(this);
    export_ = new QPushButton(QStringLiteral("Export"), this);
    export_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("Close"), this);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(export_, QDialogButtonBox::AcceptRole);
    buttons->addButton(cancel_, QDialogButtonBox::RejectRole);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(progress_);
    layout->addWidget(status_);
    layout->addWidget(buttons);
    timer_ = new QTimer(this);
    timer_->setInterval(100);
    connect(timer_, &QTimer::timeout, this, &LogExportDialog::poll);
    connect(browse, &QPushButton::clicked, this, &LogExportDialog::browse);
    connect(export_, &QPushButton::clicked, this, &LogExportDialog::startExport);
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (running())
            cancel_requested_ = true; // the worker stops at the next day
        else
            reject();
    });
}

LogExportDialog::~LogExportDialog() {
    cancel_requested_ = true;
    if (worker_.joinable())
        worker_.join();
}

void LogExportDialog::choose(int service, std::int64_t fromSecond, std::int64_t toSecond, What what,
                             const QString& file) {
    service_->setValue(service);
    from_->setDateTime(QDateTime::fromSecsSinceEpoch(fromSecond, QTimeZone::utc()));
    to_->setDateTime(QDateTime::fromSecsSinceEpoch(toSecond, QTimeZone::utc()));
    what_->setCurrentIndex(static_cast<int>(what));
    file_->setText(file);
}

void LogExportDialog::browse() {
    const bool pdf = what_->currentIndex() == static_cast<int>(What::Pdf);
    const QString file = QFileDialog::getSaveFileName(
        this, QStringLiteral("Export Loudness Log"), file_->text(),
        pdf ? QStringLiteral("PDF (*.pdf)") : QStringLiteral("CSV (*.csv)"));
    if (!file.isEmpty())
        file_->setText(file);
}

void LogExportDialog::startExport() {
    if (running())
        return;
    const std::int64_t from = from_->dateTime().toSecsSinceEpoch();
    const std::int64_t to = to_->dateTime().toSecsSinceEpoch();
    lastError_.clear();
    if (to <= from)
        lastError_ = QStringLiteral("The end of the period must be after its start.");
    else if (file_->text().trimmed().isEmpty())
        lastError_ = QStringLiteral("Choose a file to export to.");
    if (!lastError_.isEmpty()) {
        status_->setText(lastError_);
        emit finished(false);
        return;
    }
    ExportQuery query{std::nullopt, service_->value(), from, to};
    doneDays_ = 0;
    totalDays_ = 1; // until the worker knows
    cancel_requested_ = false;
    done_ = false;
    progress_->setValue(0);
    status_->setText(QStringLiteral("Exporting..."));
    export_->setEnabled(false);
    cancel_->setText(QStringLiteral("Cancel"));
    // A worker like every other: the exit signals reach the user interface thread.
    worker_ = startWorkerThread(
        [this, query, what = static_cast<What>(what_->currentIndex()),
         file = file_->text().trimmed().toStdString()] { run(query, what, file); });
    timer_->start();
}

void LogExportDialog::run(ExportQuery query, What what, std::string file) {
    std::string error;
    bool ok = false;
    // Export only reads: it never creates, migrates or changes a log.
    if (auto storage = openLogForReading(database_, sqlitePath_, error))
        ok = what == What::Pdf ? exportPdf(*storage, query, file, error)
                               : exportCsv(*storage, query, what, file, error);
    error_ = error;
    ok_ = ok;
    done_ = true;
}

bool LogExportDialog::exportPdf(LogStorage& storage, const ExportQuery& query,
                                const std::string& file, std::string& error) {
    logtool::PdfRequest request;
    request.storage = &storage;
    request.query = query;
    request.outputPath = file;
    request.colorOKBack = colors_[0];
    request.colorOKLabel = colors_[1];
    request.colorErrorBack = colors_[2];
    request.colorErrorLabel = colors_[3];
    request.cancelled = [this] { return cancel_requested_.load(); };
    request.progress = [this](int done, int total) { progressed(done, total); };
    return writePdfReport(request, error);
}

void LogExportDialog::progressed(int done, int total) {
    totalDays_ = total;
    doneDays_ = done;
    if (observer_)
        observer_(done, total);
}

bool LogExportDialog::exportCsv(LogStorage& storage, const ExportQuery& query, What what,
                                const std::string& file, std::string& error) {
    AtomicOutput out(file);
    if (!out.isOpen()) {
        error = "cannot write " + file + ": " + fileErrorText(out.error());
        return false;
    }
    bool ok = true;
    const int total = static_cast<int>((query.toSecond - query.fromSecond + kDay - 1) / kDay);
    int done = 0;
    progressed(done, total);
    // Day by day, so the progress moves and Cancel is heard.
    for (std::int64_t from = query.fromSecond; ok && from < query.toSecond; from += kDay) {
        if (cancel_requested_) {
            error = "cancelled";
            ok = false;
            break;
        }
        ExportQuery day = query;
        day.fromSecond = from;
        day.toSecond = std::min(from + kDay, query.toSecond);
        const bool header = from == query.fromSecond;
        ok = what == What::Results ? writeResultsCsv(storage, day, out.stream(), error, header)
                                   : writeLoudnessCsv(storage, day,
                                                      what == What::Minutes ? Resolution::Minutes
                                                                            : Resolution::Seconds,
                                                      out.stream(), error, header);
        if (ok)
            progressed(++done, total);
    }
    // Without a commit the partial file goes and nothing appears under the name.
    if (ok && !out.commit()) {
        error = "cannot write " + file + ": " + fileErrorText(out.error());
        ok = false;
    }
    return ok;
}

void LogExportDialog::poll() {
    // done_ first: once it is seen, the progress read after it is the last.
    const bool done = done_;
    const int total = std::max(1, totalDays_.load());
    progress_->setValue(std::min(100, doneDays_.load() * 100 / total));
    if (!done)
        return;
    timer_->stop();
    worker_.join();
    lastError_ = ok_ ? QString() : QString::fromStdString(error_);
    progress_->setValue(ok_ ? 100 : progress_->value());
    status_->setText(ok_ ? QStringLiteral("Exported to %1").arg(file_->text())
                         : QStringLiteral("Export failed: %1").arg(lastError_));
    export_->setEnabled(true);
    cancel_->setText(QStringLiteral("Close"));
    emit finished(ok_);
}
