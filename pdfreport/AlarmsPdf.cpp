// The alarms section of the compliance report, drawn like the report's
// results table: A4 landscape, a head row, one row per change coloured by
// what it says (raised alarms red, raised warnings amber, the rest plain).
#include "pdfreport/AlarmsPdf.h"

#include "core/alarms/AlarmEvents.h"
#include "core/files/FileSystem.h"
#include "core/loudnesslog/CsvWriter.h"
#include "core/loudnesslog/LogTime.h"
#include "pdfreport/PdfFile.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QIODevice>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

namespace {

using namespace loudnesslog;

// Takes whole seconds; callers turn the rows' millisecond times into seconds by dividing by 1000
// first.
QString iso(std::int64_t second) {
    return QString::fromStdString(isoSeconds(second));
}

// A logged text on one line: control characters from the network become spaces.
QString oneLine(const std::string& bytes) {
    // The bytes are made UTF-8 before the check, and each offending character is swapped one for
    // one, so the text keeps its length. Unicode line and paragraph separators are also replaced,
    // since they too would break a table row.
    QString s = QString::fromStdString(asUtf8(bytes));
    for (QChar& c : s)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return s;
}

// As the operational log and the command hook say it: "+2.5 LU", "-10.0 LUFS".
QString valueOf(const AlarmRow& a) {
    // The cell stays empty when ruleFromName does not know the logged rule name or the row has no
    // value. The value is narrowed to float for valueText.
    const std::optional<AlarmRule> rule = ruleFromName(a.rule);
    if (!rule || !a.value)
        return {};
    return QString::fromStdString(valueText(*rule, static_cast<float>(*a.value)));
}

// The page geometry and page count are worked out once, in the constructor, so "Page n of m" is
// right from the first page on. write() then draws every page through one painter, and must be
// called only once per object.
class AlarmsSection {
  public:
    AlarmsSection(const logtool::AlarmsPdfRequest& request, QPdfWriter& writer)
        : request_(request), writer_(writer), generated_(iso(nowMs() / 1000)) {
        const QRect area = writer.pageLayout().paintRectPixels(writer.resolution());
        width_ = area.width();
        height_ = area.height();
        line_ = writer.resolution() / 5;
        rowsPerPage_ = std::max(1, (height_ - line_ * 7) / line_);
        const auto rows = static_cast<int>(request.alarms.size());
        // This is a rounding-up division: 30 alarms at 29 rows give 2 pages. An empty list still
        // gets 1 page, which carries the "No alarms" line.
        pages_ = std::max(1, (rows + rowsPerPage_ - 1) / rowsPerPage_);
    }

    bool write() {
        // next carries over from page to page, so each page goes on where the previous one
        // stopped.
        std::size_t next = 0;
        for (int page = 0; page < pages_; ++page) {
            if (!startPage())
                return false;
            QPainter& p = *painter_;
            drawHeader(p);
            if (request_.alarms.empty()) {
                drawRow(p, line_ * 5,
                        {QStringLiteral("No alarms logged from %1 to %2 (UTC).")
                             .arg(iso(request_.fromSecond), iso(request_.toSecond))},
                        Qt::white, false, true);
                // With no alarms, pages_ is 1, so this break ends the loop after the single page.
                break;
            }
            drawRow(p, line_ * 5,
                    {QStringLiteral("Time (UTC)"), QStringLiteral("Service"),
                     QStringLiteral("Name"), QStringLiteral("Rule"), QStringLiteral("Level"),
                     QStringLiteral("State"), QStringLiteral("Value"), QStringLiteral("By"),
                     QStringLiteral("Programme")},
                    QColor(220, 220, 220), true);
            const std::size_t end =
                std::min(request_.alarms.size(), next + static_cast<std::size_t>(rowsPerPage_));
            int y = line_ * 6;
            for (; next < end; ++next, y += line_)
                drawAlarm(p, y, request_.alarms[next]);
        }
        // Ending the painter writes the rest of the PDF to the device. The result is false when no
        // page ever got an active painter.
        return painter_ && painter_->isActive() && painter_->end();
    }

    int pages() const { return pages_; }

  private:
    // The first call creates the painter, which starts the PDF and its first page; later calls ask
    // the writer for a new page. An inactive painter means the output cannot be written, and
    // write() stops at once.
    bool startPage() {
        if (!painter_)
            painter_ = std::make_unique<QPainter>(&writer_);
        else if (!writer_.newPage())
            return false;
        ++page_;
        return painter_->isActive();
    }

    static QFont font(int points, bool bold = false) {
        QFont f(QStringLiteral("Liberation Sans"), points);
        f.setBold(bold);
        return f;
    }

    // The text is measured on the PDF device, so the ellipsis falls where the cell really ends at
    // that resolution.
    static void drawLine(QPainter& p, const QRectF& box, const QString& text, int flags) {
        const QString shown =
            QFontMetricsF(p.font(), p.device()).elidedText(text, Qt::ElideRight, box.width());
        p.drawText(box, flags | Qt::TextSingleLine, shown);
    }

    // The counts cover the whole request, so every page shows the same totals. A state other than
    // these three is not counted anywhere.
    QString summary() const {
        int raised = 0, acknowledged = 0, cleared = 0;
        for (const AlarmRow& a : request_.alarms) {
            raised += a.state == "raised";
            acknowledged += a.state == "acknowledged";
            cleared += a.state == "cleared";
        }
        return QStringLiteral("%1 raised, %2 acknowledged, %3 cleared")
            .arg(raised)
            .arg(acknowledged)
            .arg(cleared);
    }

    void drawHeader(QPainter& p) {
        p.setPen(Qt::black);
        p.setFont(font(12, true));
        drawLine(p, QRectF(0, 0, width_, line_ * 2),
                 QStringLiteral("Alarms: %1").arg(QString::fromStdString(request_.services)),
                 Qt::AlignLeft | Qt::AlignVCenter);
        p.setFont(font(9));
        drawLine(p, QRectF(0, line_ * 2, width_, line_),
                 QStringLiteral("Period %1 to %2 (UTC): %3")
                     .arg(iso(request_.fromSecond), iso(request_.toSecond), summary()),
                 Qt::AlignLeft | Qt::AlignVCenter);
        // The two footer texts share one box, one aligned left and one aligned right.
        const QRectF footer(0, height_ - line_, width_, line_);
        p.setFont(font(8));
        p.drawText(footer, Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Generated at %1 (UTC)").arg(generated_));
        p.drawText(footer, Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("Page %1 of %2").arg(page_).arg(pages_));
    }

    void drawAlarm(QPainter& p, int y, const AlarmRow& a) {
        const bool raised = a.state == "raised";
        // Only raised rows are coloured. A raised row whose level is anything other than "alarm"
        // gets the amber background.
        const QColor back = !raised              ? QColor(Qt::white)
                            : a.level == "alarm" ? QColor(255, 205, 205)
                                                 : QColor(255, 235, 190);
        const QString by = a.state == "acknowledged"
                               ? oneLine(a.byUser) + QLatin1Char('@') + oneLine(a.byHost)
                               : QString();
        // Services are shown counting from 1. A row without a service is labelled "(system)".
        drawRow(p, y,
                {iso(a.timeMs / 1000), a.service ? QString::number(*a.service + 1) : QString(),
                 a.service ? oneLine(a.serviceName) : QStringLiteral("(system)"), oneLine(a.rule),
                 oneLine(a.level), oneLine(a.state), valueOf(a), by, oneLine(a.detail)},
                back, false);
    }

    void drawRow(QPainter& p, int y, const QStringList& cells, QColor back, bool bold,
                 bool spanning = false) {
        // The fractions add up to 1.0 of the width. Each cell is inset 20 pixels on both sides,
        // and a spanning row's single cell takes the full width.
        static const double kWidths[] = {0.15, 0.06, 0.18, 0.09, 0.07, 0.10, 0.09, 0.12, 0.14};
        p.fillRect(QRect(0, y, width_, line_), back);
        p.setFont(font(8, bold));
        p.setPen(Qt::black);
        double x = 0;
        for (int k = 0; k < cells.size() && k < 9; ++k) {
            const double cw = spanning ? width_ : kWidths[k] * width_;
            drawLine(p, QRectF(x + 20, y, cw - 40, line_), cells[k],
                     Qt::AlignLeft | Qt::AlignVCenter);
            x += cw;
        }
    }

    // Both are references, so the section must not outlive the request or the writer;
    // writeAlarmsPdf uses it only as a temporary inside the writer's callback.
    const logtool::AlarmsPdfRequest& request_;
    QPdfWriter& writer_;
    const QString generated_;
    int width_ = 0, height_ = 0, line_ = 0, rowsPerPage_ = 1, pages_ = 1, page_ = 0;
    std::unique_ptr<QPainter> painter_;
};

} // namespace

bool writeAlarmsPdf(const logtool::AlarmsPdfRequest& request, std::string& error) {
    // The callback never fills the error slot. On a drawing failure, writePdfFile therefore
    // reports "cannot write" with the file's error, or EIO when the file has none.
    return writePdfFile(
        request.outputPath, QStringLiteral("Alarms"),
        [&](QPdfWriter& writer, std::string&) { return AlarmsSection(request, writer).write(); },
        error);
}
