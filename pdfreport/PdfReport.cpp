// The PDF compliance report of quelvox-log and the viewer's export: per
// source, service and day one page (more when the results do not fit) with
// the loudness plot against the target and its tolerance band, the programme
// results marked on it, and the results table coloured OK or error as in the
// report view. Every page carries the title, source, period, a summary of
// the whole report, when it was generated and its page number, so a page
// handed on alone still says what it is. Qt's own PDF writer; the rest of
// the tool stays Qt-free.
#include "pdfreport/PdfReport.h"
#include "core/files/FileSystem.h"
#include "core/loudnesslog/CsvWriter.h"
#include "core/loudnesslog/LogTime.h"
#include "pdfreport/PdfFile.h"
#include "pdfreport/PlotLabels.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QIODevice>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace loudnesslog;

constexpr double kTopLufs = -5.0, kBottomLufs = -50.0;
// The band around the target when no result says the service's tolerance.
constexpr double kDefaultToleranceLu = 1.0;
constexpr std::int64_t kDay = 86400;

QColor fromBgr(int bgr) {
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

// A logged text on one line: line breaks, tabs and other control characters
// from the network become spaces, so a name never overprints the next row.
QString oneLine(const std::string& bytes) {
    QString s = QString::fromStdString(asUtf8(bytes));
    for (QChar& c : s)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return s;
}

QString iso(std::int64_t second) {
    return QString::fromStdString(isoSeconds(second));
}

QString number(const std::optional<double>& value) {
    return value ? QString::fromStdString(fixedNumber(*value, 1)) : QString();
}

// One source's share of the report, read before the first page so that the
// summary and the page count are known on every page.
struct SourcePart {
    SourceInfo source;
    std::vector<ProgrammeRow> results;   // finished results of the period, oldest first
    std::vector<std::int64_t> dayStarts; // the days of the period
    std::vector<bool> dayHasData;        // minutes or results on that day
};

struct Summary {
    int results = 0, ok = 0, errors = 0, days = 0, daysWithoutData = 0;
};

// Where things go on a page, from the page's size: the same numbers decide
// how many rows a page holds and where they are drawn.
struct Layout {
    int width = 0, height = 0, line = 0;
    int plotTop() const { return line * 6; }
    int plotHeight() const { return height * 7 / 20; }
    int plotBottom() const { return plotTop() + plotHeight(); }
    int firstTableTop() const { return plotBottom() + line * 3; }
    int nextTableTop() const { return line * 5; }
    int tableBottom() const { return height - line * 2; }
    // Result rows under the table's header row.
    int rowsFrom(int top) const { return std::max(1, (tableBottom() - top) / line - 1); }
    int firstRows() const { return rowsFrom(firstTableTop()); }
    int nextRows() const { return rowsFrom(nextTableTop()); }
    int pagesFor(std::size_t results) const {
        const auto n = static_cast<int>(results);
        return n <= firstRows() ? 1 : 1 + (n - firstRows() + nextRows() - 1) / nextRows();
    }
};

Layout layoutOf(QPdfWriter& writer) {
    const QRect area = writer.pageLayout().paintRectPixels(writer.resolution());
    return Layout{area.width(), area.height(), writer.resolution() / 5};
}

// What a day's page shows.
struct DayPage {
    const SourceInfo* source = nullptr;
    std::int64_t dayStart = 0;
    std::vector<MinuteRow> minutes;
    std::vector<const ProgrammeRow*> results;
    bool hasData = false;
    double toleranceLu = kDefaultToleranceLu;
};

class Report {
  public:
    Report(const logtool::PdfRequest& r, QPdfWriter& writer, const std::string& serviceName,
           const Summary& summary, int totalPages)
        : request_(r), writer_(writer), serviceName_(oneLine(serviceName)), summary_(summary),
          totalPages_(totalPages), generated_(iso(nowMs() / 1000)), layout_(layoutOf(writer)) {}

    // The day's pages: the first with the plot, then as many as the results
    // need, each with the header, the table's head row and the footer.
    bool day(const DayPage& day) {
        std::size_t next = 0;
        for (int page = 0; page == 0 || next < day.results.size(); ++page) {
            if (!startPage())
                return false;
            QPainter& p = *painter_;
            drawHeader(p, day, page > 0);
            int top = layout_.nextTableTop();
            if (page == 0) {
                if (!day.hasData) {
                    drawNoData(p);
                    continue;
                }
                drawPlot(p,
                         QRect(layout_.line * 3, layout_.plotTop(),
                               layout_.width - layout_.line * 4, layout_.plotHeight()),
                         day);
                top = layout_.firstTableTop();
            }
            const int rows = page == 0 ? layout_.firstRows() : layout_.nextRows();
            const std::size_t end = std::min(day.results.size(), next + rows);
            drawTable(p, top, day, next, end);
            next = end;
        }
        return true;
    }

    // The one page of a report with nothing in it.
    bool nothingLogged() {
        if (!startPage())
            return false;
        QPainter& p = *painter_;
        drawTitle(p);
        p.setFont(font(9));
        p.drawText(QRect(0, layout_.line * 2, layout_.width, layout_.line * 2),
                   Qt::AlignLeft | Qt::AlignTop,
                   QStringLiteral("No loudness or results logged from %1 to %2 (UTC).")
                       .arg(iso(request_.query.fromSecond), iso(request_.query.toSecond)));
        drawFooter(p);
        return true;
    }

    // Ends the document: the rest of the PDF goes to the device here.
    bool finish() { return painter_ && painter_->isActive() && painter_->end(); }

  private:
    // The painter is made with the first page, as that starts the PDF. Not
    // active when the output cannot be written: the caller stops at once
    // instead of drawing (and warning) on.
    bool startPage() {
        if (!painter_) {
            painter_ = std::make_unique<QPainter>(&writer_);
        } else if (!writer_.newPage()) {
            return false;
        }
        ++page_;
        return painter_->isActive();
    }

    static QFont font(int points, bool bold = false) {
        QFont f(QStringLiteral("Liberation Sans"), points);
        f.setBold(bold);
        return f;
    }

    // Text cut with an ellipsis to the width it has.
    static void drawLine(QPainter& p, const QRectF& box, const QString& text, int flags) {
        const QString shown =
            QFontMetricsF(p.font(), p.device()).elidedText(text, Qt::ElideRight, box.width());
        p.drawText(box, flags | Qt::TextSingleLine, shown);
    }

    void drawTitle(QPainter& p) {
        p.setPen(Qt::black);
        p.setFont(font(12, true));
        drawLine(p, QRectF(0, 0, layout_.width, layout_.line * 2),
                 QStringLiteral("%1: service %2 %3")
                     .arg(QString::fromStdString(request_.title))
                     .arg(request_.query.service + 1) // as the wall counts, 1 to 32
                     .arg(serviceName_),
                 Qt::AlignLeft | Qt::AlignVCenter);
    }

    void drawHeader(QPainter& p, const DayPage& day, bool continued) {
        drawTitle(p);
        const int line = layout_.line;
        p.setFont(font(9));
        QString where = QStringLiteral("Source %1    Period %2 to %3 (UTC)")
                            .arg(QString::fromStdString(day.source->address), iso(day.dayStart),
                                 iso(day.dayStart + kDay));
        if (continued)
            where += QStringLiteral("    continued");
        drawLine(p, QRectF(0, line * 2, layout_.width, line), where,
                 Qt::AlignLeft | Qt::AlignVCenter);
        drawLine(p, QRectF(0, line * 3, layout_.width, line), summaryText(),
                 Qt::AlignLeft | Qt::AlignVCenter);
        drawFooter(p);
    }

    QString summaryText() const {
        // "1 result", "of 1 day": counts read as words do.
        return QStringLiteral("Report %1 to %2 (UTC): %3 %4, %5 OK, %6 error; %7 of %8 %9 "
                              "without data")
            .arg(iso(request_.query.fromSecond), iso(request_.query.toSecond))
            .arg(summary_.results)
            .arg(summary_.results == 1 ? QStringLiteral("result") : QStringLiteral("results"))
            .arg(summary_.ok)
            .arg(summary_.errors)
            .arg(summary_.daysWithoutData)
            .arg(summary_.days)
            .arg(summary_.days == 1 ? QStringLiteral("day") : QStringLiteral("days"));
    }

    void drawFooter(QPainter& p) {
        const QRectF box(0, layout_.height - layout_.line, layout_.width, layout_.line);
        p.setPen(Qt::black);
        p.setFont(font(8));
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Generated at %1 (UTC)").arg(generated_));
        p.drawText(box, Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("Page %1 of %2").arg(page_).arg(totalPages_));
    }

    void drawNoData(QPainter& p) {
        p.setPen(Qt::black);
        p.setFont(font(10));
        p.drawText(QRect(0, layout_.plotTop(), layout_.width, layout_.line * 2),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("No loudness or results logged on this day."));
    }

    static double yOf(const QRect& plot, double lufs) {
        const double clamped = std::clamp(lufs, kBottomLufs, kTopLufs);
        return plot.top() + (kTopLufs - clamped) / (kTopLufs - kBottomLufs) * plot.height();
    }
    static double xOf(const QRect& plot, std::int64_t dayStart, std::int64_t second) {
        return plot.left() + static_cast<double>(second - dayStart) / kDay * plot.width();
    }

    void drawPlot(QPainter& p, const QRect& plot, const DayPage& day) {
        const double target = day.minutes.empty() ? -23.0 : fromTenths(day.minutes.back().target);
        drawBand(p, plot, target, day.toleranceLu);
        drawScales(p, plot);
        drawLoudness(p, plot, day);
        drawResultMarks(p, plot, day);
        p.setPen(QPen(Qt::black, 0));
        p.drawRect(plot);
        p.setFont(font(7));
        p.drawText(
            QRectF(plot.left(), plot.top() - 120, plot.width(), 110),
            Qt::AlignLeft | Qt::AlignBottom,
            QStringLiteral("LUFS    blue: momentary maximum per minute    red: integrated    "
                           "green: target %1 ±%2 LU")
                .arg(target, 0, 'f', 1)
                .arg(day.toleranceLu, 0, 'f', 1));
    }

    static void drawBand(QPainter& p, const QRect& plot, double target, double tolerance) {
        p.fillRect(QRectF(plot.left(), yOf(plot, target + tolerance), plot.width(),
                          yOf(plot, target - tolerance) - yOf(plot, target + tolerance)),
                   QColor(200, 235, 200));
        p.setPen(QPen(QColor(0, 120, 0), 0));
        p.drawLine(QPointF(plot.left(), yOf(plot, target)),
                   QPointF(plot.right(), yOf(plot, target)));
    }

    // Grid lines every 5 LU and every 2 hours, and their labels.
    void drawScales(QPainter& p, const QRect& plot) const {
        p.setFont(font(7));
        p.setPen(QPen(QColor(170, 170, 170), 0, Qt::DotLine));
        for (double l = kTopLufs; l >= kBottomLufs; l -= 5)
            p.drawLine(QPointF(plot.left(), yOf(plot, l)), QPointF(plot.right(), yOf(plot, l)));
        for (int h = 0; h <= 24; h += 2) {
            const double x = plot.left() + h / 24.0 * plot.width();
            p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        }
        for (const pdfreport::PlotLabel& label :
             pdfreport::plotLabels(plot, kTopLufs, kBottomLufs, QFontMetricsF(p.font(), p.device()),
                                   0, layout_.width))
            p.drawText(label.box, Qt::AlignCenter | Qt::TextDontClip, label.text);
    }

    // Momentary maximum per minute and the integrated loudness.
    static void drawLoudness(QPainter& p, const QRect& plot, const DayPage& day) {
        QPainterPath momentary, integrated;
        bool movedM = false, movedI = false;
        for (const MinuteRow& m : day.minutes) {
            const double x = xOf(plot, day.dayStart, m.minute + 30);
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
    }

    // A mark at the time each result arrived.
    static void drawResultMarks(QPainter& p, const QRect& plot, const DayPage& day) {
        for (const ProgrammeRow* r : day.results) {
            const double x = xOf(plot, day.dayStart, r->receivedMs / 1000);
            p.setPen(QPen(resultIsOk(*r) ? QColor(0, 140, 0) : QColor(200, 0, 0), 6));
            p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.top() + 80));
        }
    }

    // The head row and the results [first, end) from `top` down.
    void drawTable(QPainter& p, int top, const DayPage& day, std::size_t first, std::size_t end) {
        static const char* kHeads[] = {"Received (UTC)", "Time", "Event", "Programme", "Integrated",
                                       "Deviation",      "MML",  "MSL",   "Result"};
        const int line = layout_.line;
        int y = top;
        QStringList heads;
        for (const char* h : kHeads)
            heads << QString::fromLatin1(h);
        drawRow(p, y, heads, QColor(220, 220, 220), Qt::black, true);
        y += line;
        for (std::size_t k = first; k < end; ++k, y += line) {
            const ProgrammeRow& r = *day.results[k];
            const bool ok = resultIsOk(r);
            drawRow(p, y,
                    {iso(r.receivedMs / 1000), oneLine(r.date), oneLine(r.eventId), oneLine(r.name),
                     number(r.integrated), number(r.deviation), number(r.maxMomentaryFault),
                     number(r.maxShortTermFault),
                     ok ? QStringLiteral("OK") : QStringLiteral("error")},
                    fromBgr(ok ? request_.colorOKBack : request_.colorErrorBack),
                    fromBgr(ok ? request_.colorOKLabel : request_.colorErrorLabel), false);
        }
        if (day.results.empty())
            drawRow(p, y, {QStringLiteral("No programme results on this day.")}, Qt::white,
                    Qt::black, false, true);
    }

    // One row of cells, each cut to its column. `spanning`: one text over
    // the whole row.
    void drawRow(QPainter& p, int y, const QStringList& cells, QColor back, QColor fore, bool bold,
                 bool spanning = false) {
        static const double kWidths[] = {0.14, 0.14, 0.10, 0.26, 0.08, 0.08, 0.06, 0.06, 0.08};
        const int line = layout_.line, width = layout_.width;
        p.fillRect(QRect(0, y, width, line), back);
        p.setFont(font(8, bold));
        p.setPen(fore);
        double x = 0;
        for (int k = 0; k < cells.size() && k < 9; ++k) {
            const double cw = spanning ? width : kWidths[k] * width;
            drawLine(p, QRectF(x + 20, y, cw - 40, line), cells[k],
                     Qt::AlignLeft | Qt::AlignVCenter);
            x += cw;
        }
    }

    const logtool::PdfRequest& request_;
    QPdfWriter& writer_;
    const QString serviceName_;
    const Summary summary_;
    const int totalPages_;
    const QString generated_;
    const Layout layout_;
    int page_ = 0;
    std::unique_ptr<QPainter> painter_;
};

// The last name the log heard for the service. False when the log could
// not be read.
bool serviceNameOf(LogStorage& storage, int service, std::string& name, std::string& error) {
    std::vector<ServiceInfo> services;
    if (storage.services(services) != SqlStatus::Ok) {
        error = storage.lastError();
        return false;
    }
    for (const ServiceInfo& s : services)
        if (s.service == service)
            name = s.name;
    return true;
}

std::vector<std::int64_t> daysOf(const ExportQuery& q) {
    std::vector<std::int64_t> days;
    for (std::int64_t day = q.fromSecond / kDay * kDay; day < q.toSecond; day += kDay)
        days.push_back(day);
    return days;
}

std::size_t dayIndex(const std::vector<std::int64_t>& days, std::int64_t second) {
    return static_cast<std::size_t>((second - days.front()) / kDay);
}

// A source's results of the period and which of its days have anything
// logged. False when a read of the log failed (`error` says why).
bool readPart(const logtool::PdfRequest& request, const SourceInfo& source, SourcePart& part,
              std::string& error) {
    LogStorage& storage = *request.storage;
    const ExportQuery& q = request.query;
    part.source = source;
    part.dayStarts = daysOf(q);
    part.dayHasData.assign(part.dayStarts.size(), false);
    if (part.dayStarts.empty())
        return true;
    std::vector<ProgrammeRow> rows;
    // A minute is read whole when the period starts inside it (its seconds
    // in the period are in it): it marks its day though it starts before.
    const auto markDay = [&](std::int64_t second) {
        if (second >= part.dayStarts.front() && second < q.toSecond)
            part.dayHasData[dayIndex(part.dayStarts, second)] = true;
    };
    if (storage.minutes(source.id, q.service, q.fromSecond, q.toSecond,
                        [&](const MinuteRow& m) { markDay(m.minute); }) != SqlStatus::Ok ||
        storage.programmes(source.id, q.service, q.fromSecond * 1000, q.toSecond * 1000, rows) !=
            SqlStatus::Ok) {
        error = storage.lastError();
        return false;
    }
    for (ProgrammeRow& r : rows) {
        markDay(r.receivedMs / 1000);
        // The start of a recording is not a result.
        if (r.finished)
            part.results.push_back(std::move(r));
    }
    return true;
}

// The tolerance of the service on a day: that of the last result before the
// day ended, else of the first result of the report, else the default.
double toleranceOn(const SourcePart& part, std::int64_t dayEnd) {
    std::optional<double> first, last;
    for (const ProgrammeRow& r : part.results) {
        if (!r.toleranceLu)
            continue;
        if (!first)
            first = r.toleranceLu;
        if (r.receivedMs / 1000 < dayEnd)
            last = r.toleranceLu;
    }
    return last ? *last : first.value_or(kDefaultToleranceLu);
}

Summary summaryOf(const std::vector<SourcePart>& parts) {
    Summary s;
    for (const SourcePart& part : parts) {
        s.days += static_cast<int>(part.dayStarts.size());
        s.daysWithoutData +=
            static_cast<int>(std::count(part.dayHasData.begin(), part.dayHasData.end(), false));
        for (const ProgrammeRow& r : part.results) {
            ++s.results;
            ++(resultIsOk(r) ? s.ok : s.errors);
        }
    }
    return s;
}

int pagesOf(const std::vector<SourcePart>& parts, const Layout& layout) {
    int pages = 0;
    for (const SourcePart& part : parts) {
        std::vector<std::size_t> perDay(part.dayStarts.size(), 0);
        for (const ProgrammeRow& r : part.results)
            ++perDay[dayIndex(part.dayStarts, r.receivedMs / 1000)];
        for (std::size_t d = 0; d < perDay.size(); ++d)
            pages += part.dayHasData[d] ? layout.pagesFor(perDay[d]) : 1;
    }
    return std::max(1, pages);
}

void tellProgress(const logtool::PdfRequest& request, int done, int total) {
    if (request.progress)
        request.progress(done, total);
}

// The parts of the sources with anything logged in the period: a sender
// that never had the service adds no pages of "no data".
bool readParts(const logtool::PdfRequest& request, std::vector<SourcePart>& parts,
               std::string& error) {
    std::vector<SourceInfo> sources;
    if (sourcesFor(*request.storage, request.query.source, sources) != SqlStatus::Ok) {
        error = request.storage->lastError();
        return false;
    }
    for (const SourceInfo& source : sources) {
        SourcePart part;
        if (!readPart(request, source, part, error))
            return false;
        if (std::find(part.dayHasData.begin(), part.dayHasData.end(), true) !=
            part.dayHasData.end())
            parts.push_back(std::move(part));
    }
    return true;
}

// One page or more per source and day, a day without data said so. False
// when a read of the log failed (`error` says why), the painter could not
// draw or the caller cancelled (`error` "cancelled").
bool writePages(const logtool::PdfRequest& request, QPdfWriter& writer, std::string& error) {
    std::vector<SourcePart> parts;
    if (!readParts(request, parts, error))
        return false;
    const Summary summary = summaryOf(parts);
    std::string serviceName;
    if (!serviceNameOf(*request.storage, request.query.service, serviceName, error))
        return false;
    Report report(request, writer, serviceName, summary, pagesOf(parts, layoutOf(writer)));
    const int total = summary.days;
    int done = 0;
    tellProgress(request, done, total);
    if (parts.empty())
        return report.nothingLogged() && report.finish();
    for (const SourcePart& part : parts) {
        for (std::size_t d = 0; d < part.dayStarts.size(); ++d) {
            // Asked per day: a page takes long enough for Cancel to be heard.
            if (request.cancelled && request.cancelled()) {
                error = "cancelled";
                return false;
            }
            DayPage page;
            page.source = &part.source;
            page.dayStart = part.dayStarts[d];
            page.hasData = part.dayHasData[d];
            page.toleranceLu = toleranceOn(part, page.dayStart + kDay);
            for (const ProgrammeRow& r : part.results)
                if (dayIndex(part.dayStarts, r.receivedMs / 1000) == d)
                    page.results.push_back(&r);
            const std::int64_t from = std::max(page.dayStart, request.query.fromSecond);
            const std::int64_t to = std::min(page.dayStart + kDay, request.query.toSecond);
            if (page.hasData && request.storage->minutes(part.source.id, request.query.service,
                                                         from, to, [&](const MinuteRow& m) {
                                                             page.minutes.push_back(m);
                                                         }) != SqlStatus::Ok) {
                error = request.storage->lastError();
                return false;
            }
            if (!report.day(page))
                return false;
            tellProgress(request, ++done, total);
        }
    }
    return report.finish();
}

} // namespace

bool writePdfReport(const logtool::PdfRequest& request, std::string& error) {
    return writePdfFile(
        request.outputPath, QString::fromStdString(request.title),
        [&](QPdfWriter& writer, std::string& failure) {
            return writePages(request, writer, failure);
        },
        error);
}
