// The PDF compliance report of quelvox-log: per service and day one page
// with the loudness plot against the target and its band, the programme
// results marked on it, and the results table coloured OK or error as in the
// report view. Qt's own PDF writer; the rest of the tool stays Qt-free.
#include "pdfreport/PdfReport.h"
#include "core/files/AtomicOutput.h"
#include "core/files/FileSystem.h"
#include "core/loudnesslog/CsvWriter.h"
#include "core/loudnesslog/LogTime.h"

#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace loudnesslog;

constexpr double kTopLufs = -5.0, kBottomLufs = -50.0;
constexpr double kBandLu = 1.0; // the band drawn around the target

QColor fromBgr(int bgr) {
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

QString text(const std::string& bytes) {
    return QString::fromStdString(asUtf8(bytes));
}

struct Day {
    std::vector<MinuteRow> minutes;
    std::vector<ProgrammeRow> results;
};

class Report {
  public:
    Report(const logtool::PdfRequest& r, QPdfWriter& writer) : request_(r), writer_(writer) {}

    bool page(const SourceInfo& source, const std::string& serviceName, std::int64_t dayStart,
              const Day& day, bool first) {
        if (!first && !writer_.newPage())
            return false;
        QPainter& p = painter();
        if (!p.isActive())
            return false;
        const QRect area = writer_.pageLayout().paintRectPixels(writer_.resolution());
        const int w = area.width(), line = writer_.resolution() / 5;
        p.setFont(QFont(QStringLiteral("Liberation Sans"), 12, QFont::Bold));
        p.drawText(QRect(0, 0, w, line * 2), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Loudness report: service %1 %2")
                       .arg(request_.query.service)
                       .arg(text(serviceName)));
        p.setFont(QFont(QStringLiteral("Liberation Sans"), 9));
        p.drawText(QRect(0, line * 2, w, line), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Source %1    Period %2 to %3 (UTC)")
                       .arg(QString::fromStdString(source.address),
                            QString::fromStdString(isoSeconds(dayStart)),
                            QString::fromStdString(isoSeconds(dayStart + 86400))));
        const QRect plot(line * 3, line * 4, w - line * 4, area.height() * 4 / 10);
        drawPlot(p, plot, dayStart, day);
        drawTable(p,
                  QRect(0, plot.bottom() + line * 3, w, area.height() - plot.bottom() - line * 3),
                  day.results, line);
        return true;
    }

    // Made on first use, as it starts the PDF's first page. Not active when
    // the output cannot be written: the caller stops at once instead of
    // drawing (and warning) on.
    QPainter& painter() {
        if (!painter_)
            painter_ = std::make_unique<QPainter>(&writer_);
        return *painter_;
    }

    // Ends the document: the rest of the PDF goes to the device here.
    bool finish() { return painter_ && painter_->isActive() && painter_->end(); }

  private:
    static double yOf(const QRect& plot, double lufs) {
        const double clamped = std::clamp(lufs, kBottomLufs, kTopLufs);
        return plot.top() + (kTopLufs - clamped) / (kTopLufs - kBottomLufs) * plot.height();
    }
    static double xOf(const QRect& plot, std::int64_t dayStart, std::int64_t second) {
        return plot.left() + static_cast<double>(second - dayStart) / 86400.0 * plot.width();
    }

    void drawPlot(QPainter& p, const QRect& plot, std::int64_t dayStart, const Day& day) {
        const double target = day.minutes.empty() ? -23.0 : fromTenths(day.minutes.back().target);
        // Band and target.
        p.fillRect(QRectF(plot.left(), yOf(plot, target + kBandLu), plot.width(),
                          yOf(plot, target - kBandLu) - yOf(plot, target + kBandLu)),
                   QColor(200, 235, 200));
        p.setPen(QPen(QColor(0, 120, 0), 0));
        p.drawLine(QPointF(plot.left(), yOf(plot, target)),
                   QPointF(plot.right(), yOf(plot, target)));
        // Scales: every 5 LU and every 2 hours.
        p.setFont(QFont(QStringLiteral("Liberation Sans"), 7));
        p.setPen(QPen(QColor(170, 170, 170), 0, Qt::DotLine));
        for (double l = kTopLufs; l >= kBottomLufs; l -= 5) {
            const double y = yOf(plot, l);
            p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
            p.drawText(QRectF(0, y - 60, plot.left() - 20, 120), Qt::AlignRight | Qt::AlignVCenter,
                       QString::number(l, 'f', 0));
        }
        for (int h = 0; h <= 24; h += 2) {
            const double x = plot.left() + h / 24.0 * plot.width();
            p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
            p.drawText(QRectF(x - 200, plot.bottom() + 10, 400, 100),
                       Qt::AlignHCenter | Qt::AlignTop,
                       QStringLiteral("%1:00").arg(h, 2, 10, QLatin1Char('0')));
        }
        // Momentary range per minute and the integrated loudness.
        QPainterPath momentary, integrated;
        bool movedM = false, movedI = false;
        for (const MinuteRow& m : day.minutes) {
            const double x = xOf(plot, dayStart, m.minute + 30);
            if (m.momentaryMax) {
                const QPointF at(x, yOf(plot, fromTenths(*m.momentaryMax)));
                movedM ? momentary.lineTo(at) : momentary.moveTo(at);
                movedM = true;
            }
            if (m.integrated) {
                const QPointF at(x, yOf(plot, fromTenths(*m.integrated)));
                movedI ? integrated.lineTo(at) : integrated.moveTo(at);
                movedI = true;
            }
        }
        p.setPen(QPen(QColor(30, 60, 200), 0));
        p.drawPath(momentary);
        p.setPen(QPen(QColor(200, 30, 30), 8));
        p.drawPath(integrated);
        // Programme results: a mark at the time each arrived.
        for (const ProgrammeRow& r : day.results) {
            const double x = xOf(plot, dayStart, r.receivedMs / 1000);
            p.setPen(QPen(r.inRange.value_or(false) ? QColor(0, 140, 0) : QColor(200, 0, 0), 6));
            p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.top() + 80));
        }
        p.setPen(QPen(Qt::black, 0));
        p.drawRect(plot);
        p.drawText(
            QRectF(plot.left(), plot.top() - 120, plot.width(), 110),
            Qt::AlignLeft | Qt::AlignBottom,
            QStringLiteral("LUFS    blue: momentary maximum per minute    red: integrated    "
                           "green: target %1 ±%2 LU")
                .arg(target, 0, 'f', 1)
                .arg(kBandLu, 0, 'f', 0));
    }

    void drawTable(QPainter& p, const QRect& area, const std::vector<ProgrammeRow>& results,
                   int line) {
        static const char* kHeads[] = {"Received (UTC)", "Time", "Event", "Programme", "Integrated",
                                       "Deviation",      "MML",  "MSL",   "Result"};
        static const double kWidths[] = {0.14, 0.14, 0.10, 0.26, 0.08, 0.08, 0.06, 0.06, 0.08};
        p.setFont(QFont(QStringLiteral("Liberation Sans"), 8));
        int y = area.top();
        auto row = [&](const QStringList& cells, QColor back, QColor fore, bool bold) {
            if (y + line > writer_.height()) {
                writer_.newPage();
                y = 0;
            }
            p.fillRect(QRect(area.left(), y, area.width(), line), back);
            QFont f = p.font();
            f.setBold(bold);
            p.setFont(f);
            p.setPen(fore);
            double x = area.left();
            for (int k = 0; k < cells.size(); ++k) {
                const double cw = kWidths[k] * area.width();
                p.drawText(QRectF(x + 20, y, cw - 40, line), Qt::AlignLeft | Qt::AlignVCenter,
                           cells[k]);
                x += cw;
            }
            y += line;
        };
        QStringList heads;
        for (const char* h : kHeads)
            heads << QString::fromLatin1(h);
        row(heads, QColor(220, 220, 220), Qt::black, true);
        for (const ProgrammeRow& r : results) {
            if (!r.finished)
                continue;
            const bool ok = r.inRange.value_or(false);
            row({QString::fromStdString(isoSeconds(r.receivedMs / 1000)), text(r.date),
                 text(r.eventId), text(r.name),
                 QString::fromStdString(fixedNumber(r.integrated.value_or(0), 1)),
                 QString::fromStdString(fixedNumber(r.deviation.value_or(0), 1)),
                 QString::fromStdString(fixedNumber(r.maxMomentaryFault.value_or(0), 1)),
                 QString::fromStdString(fixedNumber(r.maxShortTermFault.value_or(0), 1)),
                 ok ? QStringLiteral("OK") : QStringLiteral("error")},
                fromBgr(ok ? request_.colorOKBack : request_.colorErrorBack),
                fromBgr(ok ? request_.colorOKLabel : request_.colorErrorLabel), false);
        }
        if (results.empty())
            row({QStringLiteral("No programme results on this day.")}, Qt::white, Qt::black, false);
    }

    const logtool::PdfRequest& request_;
    QPdfWriter& writer_;
    std::unique_ptr<QPainter> painter_;
};

// The minutes and results of one source between two seconds. False when a
// read of the log failed (`error` says why).
bool readDay(const logtool::PdfRequest& request, const SourceInfo& source, std::int64_t from,
             std::int64_t to, Day& data, std::string& error) {
    LogStorage& storage = *request.storage;
    const int service = request.query.service;
    if (storage.minutes(source.id, service, from, to,
                        [&](const MinuteRow& m) { data.minutes.push_back(m); }) == SqlStatus::Ok &&
        storage.programmes(source.id, service, from * 1000, to * 1000, data.results) ==
            SqlStatus::Ok)
        return true;
    error = storage.lastError();
    return false;
}

void tellProgress(const logtool::PdfRequest& request, int done, int total) {
    if (request.progress)
        request.progress(done, total);
}

// One page per source and day with anything logged, or one page that says
// nothing was. False when a read of the log failed (`error` says why), the
// painter could not draw or the caller cancelled (`error` "cancelled").
bool writePages(const logtool::PdfRequest& request, QPdfWriter& writer, Report& report,
                std::string& error) {
    std::string serviceName;
    for (const ServiceInfo& s : request.storage->services())
        if (s.service == request.query.service)
            serviceName = s.name;
    const std::int64_t firstDay = request.query.fromSecond / 86400 * 86400;
    const std::vector<SourceInfo> sources = sourcesFor(*request.storage, request.query.source);
    const std::int64_t days =
        std::max<std::int64_t>(0, (request.query.toSecond - firstDay + 86400 - 1) / 86400);
    const int total = static_cast<int>(days * static_cast<std::int64_t>(sources.size()));
    int done = 0;
    tellProgress(request, done, total);
    bool anyPage = false;
    for (const SourceInfo& source : sources) {
        for (std::int64_t day = firstDay; day < request.query.toSecond; day += 86400) {
            // Asked per day: a page takes long enough for Cancel to be heard.
            if (request.cancelled && request.cancelled()) {
                error = "cancelled";
                return false;
            }
            const std::int64_t from = std::max(day, request.query.fromSecond);
            const std::int64_t to = std::min(day + 86400, request.query.toSecond);
            Day data;
            if (!readDay(request, source, from, to, data, error))
                return false;
            if (!data.minutes.empty() || !data.results.empty()) {
                if (!report.page(source, serviceName, day, data, !anyPage))
                    return false;
                anyPage = true;
            }
            tellProgress(request, ++done, total);
        }
    }
    if (anyPage)
        return true;
    QPainter& p = report.painter();
    if (!p.isActive())
        return false;
    p.drawText(QRect(0, 0, writer.width(), writer.height() / 4), Qt::AlignLeft | Qt::AlignTop,
               QStringLiteral("Loudness report: service %1\nNo loudness or results logged "
                              "from %2 to %3 (UTC).")
                   .arg(request.query.service)
                   .arg(QString::fromStdString(isoSeconds(request.query.fromSecond)),
                        QString::fromStdString(isoSeconds(request.query.toSecond))));
    return true;
}

} // namespace

bool writePdfReport(const logtool::PdfRequest& request, std::string& error) {
    // Fonts need a GUI application object; offscreen, as this is a tool.
    std::unique_ptr<QGuiApplication> app;
    if (!QGuiApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "quelvox-log";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QGuiApplication>(argc, argv);
    }
    AtomicOutput output(request.outputPath);
    QFile file;
    if (!output.isOpen() ||
        !file.open(output.descriptor(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
        error = "cannot write " + request.outputPath + ": " +
                fileErrorText(output.error() != 0 ? output.error() : EBADF);
        return false;
    }
    bool ok = true;
    {
        QPdfWriter writer(&file);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageOrientation(QPageLayout::Landscape);
        writer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
        writer.setResolution(600);
        writer.setTitle(QStringLiteral("Loudness report"));
        writer.setCreator(QStringLiteral("quelvox-log"));
        Report report(request, writer);
        ok = writePages(request, writer, report, error) && report.finish();
    }
    // The PDF is whole only when every byte reached the temporary file.
    const bool written = file.flush() && file.error() == QFileDevice::NoError;
    // Why the writes failed (a full disk), said before the file forgets it.
    const std::string writeError = written ? std::string() : file.errorString().toStdString();
    ok = ok && written;
    file.close();
    if (!ok || !output.commit()) {
        if (error.empty()) {
            error = "cannot write " + request.outputPath;
            if (output.error())
                error += ": " + fileErrorText(output.error());
            else if (!writeError.empty())
                error += ": " + writeError;
        }
        return false;
    }
    return true;
}
