#include "viewer/loudnesslog/LogExportDialog.h"

#include "core/files/AtomicOutput.h"
#include "core/files/FileSystem.h"
#include "core/loudnesslog/LogStorage.h"
#include "core/loudnesslog/LogTime.h"
#include "core/loudnesslog/SqlConnection.h"
#include "core/threads/WorkerThread.h"
#include "pdfreport/PdfReport.h"
#include "viewer/preferences/DarkFields.h"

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
#include <QTimeZone>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <unistd.h>

using namespace loudnesslog;

struct LogExportDialog::Names {
    std::mutex mutex;
    bool done = false;
    std::array<std::string, 32> names;
};

namespace {

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kHour = 3600;
constexpr int kServices = 32;

// The period is entered in local time, as the user lives it.
QDateTimeEdit* localEdit(QWidget* parent, const QDateTime& at) {
    auto* edit = new QDateTimeEdit(parent);
    edit->setTimeSpec(Qt::LocalTime);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    edit->setCalendarPopup(true);
    edit->setDateTime(at);
    return edit;
}

QString serviceEntry(int index, const std::string& name) {
    return name.empty() ? QStringLiteral("%1.").arg(index + 1)
                        : QStringLiteral("%1. %2").arg(index + 1).arg(QString::fromStdString(name));
}

// Opens the log only to read it: a log file that is not there is not made.
std::unique_ptr<LogStorage> openForReading(const std::string& database,
                                           const std::string& sqlitePath, std::string& error) {
    const std::string file = database.empty() ? sqlitePath : database;
    std::error_code ignored;
    if (!isPostgresConnection(file) && !std::filesystem::is_regular_file(file, ignored)) {
        error = "there is no loudness log at " + file;
        return nullptr;
    }
    // Read-only: never creates, migrates or changes a log.
    return openLogForReading(database, sqlitePath, error);
}

// Whether the log holds minutes or results of the query's service in its
// period, looked at day by day so a long period stops at its first find.
bool anythingLogged(LogStorage& storage, const ExportQuery& query) {
    std::vector<SourceInfo> sources;
    // A log that cannot be read is no empty one: the export says why.
    if (sourcesFor(storage, query.source, sources) != SqlStatus::Ok)
        return true;
    for (const SourceInfo& source : sources) {
        for (std::int64_t from = query.fromSecond; from < query.toSecond; from += kDay) {
            const std::int64_t to = std::min(from + kDay, query.toSecond);
            bool found = false;
            storage.minutes(source.id, query.service, from, to,
                            [&](const MinuteRow&) { found = true; });
            std::vector<ProgrammeRow> results;
            storage.programmes(source.id, query.service, from * 1000, to * 1000, results);
            if (found || !results.empty())
                return true;
        }
    }
    return false;
}

std::int64_t minuteStart(std::int64_t second) {
    return second - ((second % 60) + 60) % 60;
}

// The temporary name a PDF is written under until it may appear: hidden,
// beside the file, so the last step is a rename on one file system.
std::string pdfTemporary(const std::string& file) {
    const std::filesystem::path path(file);
    return (path.parent_path() /
            ("." + path.filename().string() + ".export-" + std::to_string(::getpid())))
        .string();
}

} // namespace

LogExportDialog::LogExportDialog(std::string database, std::string sqlitePath, const int colors[4],
                                 QWidget* parent)
    : QDialog(parent), database_(std::move(database)), sqlitePath_(std::move(sqlitePath)) {
    std::copy(colors, colors + 4, colors_);
    setWindowTitle(QStringLiteral("Export Loudness Log"));
    darkenFields(*this);
    service_ = new QComboBox(this);
    for (int k = 0; k < kServices; ++k)
        service_->addItem(serviceEntry(k, {}));
    // Yesterday, midnight to midnight, local time: the last whole day.
    const QDateTime today(QDate::currentDate(), QTime(0, 0), Qt::LocalTime);
    from_ = localEdit(this, today.addDays(-1));
    to_ = localEdit(this, today);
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
    form->addRow(QStringLiteral("&Service:"), service_);
    form->addRow(QStringLiteral("&From (local time):"), from_);
    form->addRow(QStringLiteral("&To (local time):"), to_);
    form->addRow(QStringLiteral("&Export:"), what_);
    // A row of two widgets gets no buddy from the form: without one the
    // label would show its '&' and Alt+I would do nothing.
    auto* fileLabel = new QLabel(QStringLiteral("F&ile:"), this);
    fileLabel->setBuddy(file_);
    form->addRow(fileLabel, fileRow);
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
    connect(cancel_, &QPushButton::clicked, this, &LogExportDialog::reject);
    // The names come from the log, on a thread: the dialog never waits for it.
    names_ = std::make_shared<Names>();
    namesTimer_ = new QTimer(this);
    namesTimer_->setInterval(100);
    connect(namesTimer_, &QTimer::timeout, this, &LogExportDialog::pollNames);
    namesTimer_->start();
    startWorkerThread([names = names_, database = database_, sqlitePath = sqlitePath_] {
        std::string error;
        std::array<std::string, 32> found;
        if (auto storage = openForReading(database, sqlitePath, error))
            for (const ServiceInfo& info : storage->services())
                if (info.service >= 0 && info.service < kServices && !info.name.empty())
                    found[static_cast<std::size_t>(info.service)] = info.name;
        std::lock_guard lock(names->mutex);
        names->names = found;
        names->done = true;
    }).detach(); // holds only its own state: a stalled server never holds the dialog
}

void LogExportDialog::pollNames() {
    std::lock_guard lock(names_->mutex);
    if (!names_->done)
        return;
    namesTimer_->stop();
    for (int k = 0; k < kServices; ++k)
        service_->setItemText(k, serviceEntry(k, names_->names[static_cast<std::size_t>(k)]));
}

QString LogExportDialog::serviceText(int service) const {
    return service_->itemText(service);
}

void LogExportDialog::reject() {
    if (running())
        cancelExport();
    else
        QDialog::reject();
}

// The worker stops at its next check (an hour of CSV or a PDF page) and
// leaves no file; the dialog says so when it has.
void LogExportDialog::cancelExport() {
    cancel_requested_ = true;
    status_->setText(QStringLiteral("Cancelling..."));
    cancel_->setEnabled(false);
}

LogExportDialog::~LogExportDialog() {
    cancel_requested_ = true;
    if (worker_.joinable())
        worker_.join();
}

void LogExportDialog::choose(int service, std::int64_t fromSecond, std::int64_t toSecond, What what,
                             const QString& file) {
    service_->setCurrentIndex(std::clamp(service, 0, kServices - 1));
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
    ExportQuery query{std::nullopt, service_->currentIndex(), from, to};
    doneDays_ = 0;
    totalDays_ = 1; // until the worker knows
    cancel_requested_ = false;
    done_ = false;
    empty_ = false;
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
    if (auto storage = openForReading(database_, sqlitePath_, error))
        ok = what == What::Pdf ? exportPdf(*storage, query, file, error)
                               : exportCsv(*storage, query, what, file, error);
    error_ = error;
    ok_ = ok;
    done_ = true;
}

bool LogExportDialog::exportPdf(LogStorage& storage, const ExportQuery& query,
                                const std::string& file, std::string& error) {
    if (!anythingLogged(storage, query)) {
        empty_ = true;
        error = "nothing is logged for this service in this period";
        return false;
    }
    // Written under a temporary name: a Cancel heard only after the last
    // page still keeps the file from appearing.
    const std::string temporary = pdfTemporary(file);
    logtool::PdfRequest request;
    request.storage = &storage;
    request.query = query;
    request.outputPath = temporary;
    request.colorOKBack = colors_[0];
    request.colorOKLabel = colors_[1];
    request.colorErrorBack = colors_[2];
    request.colorErrorLabel = colors_[3];
    request.cancelled = [this] { return cancel_requested_.load(); };
    request.progress = [this](int done, int total) { progressed(done, total); };
    if (!writePdfReport(request, error))
        return false;
    std::error_code failure;
    if (cancel_requested_) {
        std::filesystem::remove(temporary, failure);
        error = "cancelled";
        return false;
    }
    std::filesystem::rename(temporary, file, failure);
    if (failure) {
        std::filesystem::remove(temporary, failure);
        error = "cannot write " + file + ": " + failure.message();
        return false;
    }
    return true;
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
    bool ok = writeCsvDays(storage, query, what, out.stream(), error);
    // Cancelled after its last day, or empty: nothing appears under the name.
    if (ok && cancel_requested_) {
        error = "cancelled";
        ok = false;
    }
    // Without a commit the partial file goes and nothing appears under the name.
    if (ok && !out.commit()) {
        error = "cannot write " + file + ": " + fileErrorText(out.error());
        ok = false;
    }
    return ok;
}

// Day by day, so the progress moves, and an hour at a time within the day,
// so Cancel is heard at once. Only the first part has the header. False
// with `empty_` when the period holds no record of the kind.
bool LogExportDialog::writeCsvDays(LogStorage& storage, const ExportQuery& query, What what,
                                   std::ostream& out, std::string& error) {
    const Resolution resolution = what == What::Minutes ? Resolution::Minutes : Resolution::Seconds;
    auto write = [&](const ExportQuery& part, std::ostream& to, bool header) {
        return what == What::Results
                   ? writeResultsCsv(storage, part, to, error, header)
                   : writeLoudnessCsv(storage, part, resolution, to, error, header);
    };
    const int total = static_cast<int>((query.toSecond - query.fromSecond + kDay - 1) / kDay);
    int done = 0;
    bool anyRecord = false;
    progressed(done, total);
    for (std::int64_t day = query.fromSecond; day < query.toSecond; day += kDay) {
        const std::int64_t dayEnd = std::min(day + kDay, query.toSecond);
        // Parts after the first start on a whole minute, so no minute is
        // written in two parts.
        for (std::int64_t from = day; from < dayEnd; from = minuteStart(from) + kHour) {
            if (cancel_requested_) {
                error = "cancelled";
                return false;
            }
            ExportQuery part = query;
            part.fromSecond = from;
            part.toSecond = std::min(minuteStart(from) + kHour, dayEnd);
            std::ostringstream records;
            if (!write(part, records, false))
                return false;
            anyRecord = anyRecord || records.tellp() > 0;
            if (from == query.fromSecond) {
                ExportQuery none = query;
                none.toSecond = none.fromSecond; // the header alone
                if (!write(none, out, true))
                    return false;
            }
            out << records.str();
        }
        progressed(++done, total);
    }
    if (!anyRecord) {
        empty_ = true;
        error = "nothing is logged for this service in this period";
        return false;
    }
    return true;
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
    if (ok_)
        status_->setText(QStringLiteral("Exported to %1").arg(file_->text()));
    else if (empty_)
        status_->setText(QStringLiteral("Nothing is logged for \u201c%1\u201d in this period: "
                                        "no file was written.")
                             .arg(service_->currentText()));
    else if (lastError_ == QStringLiteral("cancelled"))
        status_->setText(QStringLiteral("Export failed: cancelled"));
    else
        status_->setText(QStringLiteral("Export failed: %1").arg(lastError_));
    export_->setEnabled(true);
    cancel_->setEnabled(true);
    cancel_->setText(QStringLiteral("Close"));
    emit finished(ok_);
}
