#include "viewer/loudnesslog/LoudnessHistoryWindow.h"

#include "core/loudnesslog/LogTime.h"
#include "core/loudnesslog/SqlConnection.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeZone>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>
#include <filesystem>
#include <limits>

using namespace loudnesslog;

namespace {

constexpr double kTop = -5.0, kBottom = -50.0, kBandLu = 1.0;
constexpr int kToolbarHeight = 40;

double lufs(const std::optional<std::int16_t>& v) {
    return v ? fromTenths(*v) : std::numeric_limits<double>::quiet_NaN();
}

} // namespace

LoudnessHistoryWindow::LoudnessHistoryWindow(std::string database, std::string sqlitePath,
                                             QWidget* parent)
    : QWidget(parent, Qt::Window), database_(std::move(database)),
      sqlitePath_(std::move(sqlitePath)) {
    setWindowTitle(QStringLiteral("Loudness History"));
    setFocusPolicy(Qt::StrongFocus);
    resize(1000, 500);
    service_ = new QSpinBox(this);
    service_->setRange(0, 31);
    service_->setPrefix(QStringLiteral("Service "));
    day_ = new QDateEdit(this);
    day_->setTimeSpec(Qt::UTC);
    day_->setCalendarPopup(true);
    day_->setDisplayFormat(QStringLiteral("yyyy-MM-dd 'UTC'"));
    auto* show = new QPushButton(QStringLiteral("Show"), this);
    auto* bar = new QHBoxLayout;
    bar->addWidget(service_);
    bar->addWidget(day_);
    bar->addWidget(show);
    bar->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addStretch();
    connect(show, &QPushButton::clicked, this, [this] {
        const QDateTime start(day_->date(), QTime(0, 0), QTimeZone::utc());
        showDay(service_->value(), start.toSecsSinceEpoch());
    });
    const std::int64_t today = QDateTime::currentSecsSinceEpoch() / 86400 * 86400;
    view_ = std::make_unique<HistoryView>(today);
    day_->setDate(QDateTime::fromSecsSinceEpoch(today, QTimeZone::utc()).date());
}

LoudnessHistoryWindow::~LoudnessHistoryWindow() = default;

bool LoudnessHistoryWindow::openStorage() {
    if (storage_)
        return true;
    // The window only reads: it never creates, migrates or changes a log.
    const std::string file = database_.empty() ? sqlitePath_ : database_;
    std::error_code ignored;
    if (!isPostgresConnection(file) && !std::filesystem::is_regular_file(file, ignored)) {
        problem_ =
            QStringLiteral("There is no loudness log at %1.").arg(QString::fromStdString(file));
        return false;
    }
    std::string error;
    storage_ = openLogForReading(database_, sqlitePath_, error);
    if (storage_)
        return true;
    problem_ =
        QStringLiteral("The loudness log cannot be read: %1").arg(QString::fromStdString(error));
    return false;
}

void LoudnessHistoryWindow::showDay(int service, std::int64_t dayStart) {
    service_->setValue(service);
    day_->setDate(QDateTime::fromSecsSinceEpoch(dayStart, QTimeZone::utc()).date());
    view_ = std::make_unique<HistoryView>(dayStart);
    reload();
}

void LoudnessHistoryWindow::reload() {
    points_.clear();
    results_.clear();
    problem_.clear();
    if (openStorage()) {
        const int service = service_->value();
        const std::int64_t from = view_->from(), to = view_->to();
        SqlStatus status = SqlStatus::Ok;
        for (const SourceInfo& source : storage_->sources()) {
            if (view_->wantsSeconds())
                status = storage_->seconds(source.id, service, from, to, [&](const SecondRow& r) {
                    points_.push_back(
                        {r.second, lufs(r.momentaryMax), lufs(r.momentaryMin), lufs(r.integrated)});
                    target_ = fromTenths(r.target);
                });
            else
                status = storage_->minutes(source.id, service, from, to, [&](const MinuteRow& m) {
                    points_.push_back({m.minute + 30, lufs(m.momentaryMax), lufs(m.momentaryMin),
                                       lufs(m.integrated)});
                    target_ = fromTenths(m.target);
                });
            if (status == SqlStatus::Ok)
                status = storage_->programmes(source.id, service, from * 1000, to * 1000, results_);
            if (status != SqlStatus::Ok) {
                problem_ = QString::fromStdString(storage_->lastError());
                break;
            }
        }
    }
    update();
}

QRect LoudnessHistoryWindow::plotRect() const {
    return rect().adjusted(50, kToolbarHeight + 20, -20, -30);
}

void LoudnessHistoryWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const QRect plot = plotRect();
    const double span = static_cast<double>(std::max<std::int64_t>(1, view_->span()));
    auto x = [&](std::int64_t t) {
        return plot.left() + (t - view_->from()) / span * plot.width();
    };
    auto y = [&](double l) {
        return plot.top() +
               (kTop - std::clamp(l, kBottom, kTop)) / (kTop - kBottom) * plot.height();
    };
    p.fillRect(QRectF(plot.left(), y(target_ + kBandLu), plot.width(),
                      y(target_ - kBandLu) - y(target_ + kBandLu)),
               QColor(200, 235, 200));
    p.setPen(QColor(0, 120, 0));
    p.drawLine(QPointF(plot.left(), y(target_)), QPointF(plot.right(), y(target_)));
    p.setPen(QPen(QColor(180, 180, 180), 1, Qt::DotLine));
    for (double l = kTop; l >= kBottom; l -= 5) {
        p.drawLine(QPointF(plot.left(), y(l)), QPointF(plot.right(), y(l)));
        p.drawText(QRectF(0, y(l) - 8, plot.left() - 6, 16), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(l, 'f', 0));
    }
    p.setPen(Qt::black);
    p.drawText(QRectF(plot.left(), plot.bottom() + 4, plot.width(), 20), Qt::AlignLeft,
               QString::fromStdString(isoSeconds(view_->from())));
    p.drawText(QRectF(plot.left(), plot.bottom() + 4, plot.width(), 20), Qt::AlignRight,
               QString::fromStdString(isoSeconds(view_->to())));
    // Momentary range as vertical strokes, integrated as a line.
    p.setPen(QColor(60, 90, 220));
    QPainterPath integrated;
    bool started = false;
    for (const Point& pt : points_) {
        if (!std::isnan(pt.high))
            p.drawLine(QPointF(x(pt.second), y(pt.high)),
                       QPointF(x(pt.second), y(std::isnan(pt.low) ? pt.high : pt.low)));
        if (!std::isnan(pt.integrated)) {
            const QPointF at(x(pt.second), y(pt.integrated));
            started ? integrated.lineTo(at) : integrated.moveTo(at);
            started = true;
        }
    }
    p.setPen(QPen(QColor(200, 30, 30), 2));
    p.drawPath(integrated);
    for (const ProgrammeRow& r : results_) {
        if (!r.finished)
            continue;
        p.setPen(QPen(r.inRange.value_or(false) ? QColor(0, 150, 0) : QColor(210, 0, 0), 3));
        const double at = x(r.receivedMs / 1000);
        p.drawLine(QPointF(at, plot.top()), QPointF(at, plot.bottom()));
    }
    p.setPen(Qt::black);
    p.drawRect(plot);
    if (!problem_.isEmpty())
        p.drawText(plot, Qt::AlignCenter, problem_);
}

void LoudnessHistoryWindow::wheelEvent(QWheelEvent* event) {
    const QRect plot = plotRect();
    const double ratio = (event->position().x() - plot.left()) / std::max(1, plot.width());
    const auto at =
        view_->from() + static_cast<std::int64_t>(ratio * static_cast<double>(view_->span()));
    view_->zoom(event->angleDelta().y() > 0 ? 0.5 : 2.0, at);
    reload();
}

void LoudnessHistoryWindow::keyPressEvent(QKeyEvent* event) {
    const std::int64_t step = view_->span() / 4;
    switch (event->key()) {
    case Qt::Key_Left:
        view_->pan(-step);
        break;
    case Qt::Key_Right:
        view_->pan(step);
        break;
    case Qt::Key_Plus:
        view_->zoom(0.5, view_->from() + view_->span() / 2);
        break;
    case Qt::Key_Minus:
        view_->zoom(2.0, view_->from() + view_->span() / 2);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    reload();
}
