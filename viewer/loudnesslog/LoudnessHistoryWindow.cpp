/*
 * Shows one service's logged loudness over a window of at most a day, which a HistoryView holds.
 * Each change of service, day, zoom or pan calls reload, which sends a Request to the
 * HistoryLoader and starts a 100 ms poll. The poll applies only the answer whose id matches the
 * latest request. A loader that stays busy first gets a message and then, a limited number of
 * times, a restart. A failed read is retried by a single-shot timer. paintEvent draws the axes,
 * the momentary strokes, the integrated line, the programme results and a legend inside plotRect.
 */
#include "viewer/loudnesslog/LoudnessHistoryWindow.h"

#include "core/loudnesslog/LogTime.h"
#include "viewer/preferences/DarkFields.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimeZone>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>
#include <initializer_list>

using namespace loudnesslog;

namespace {

// kTop and kBottom are the LUFS at the plot's top and bottom edges; kBandLu is the half-height of
// the shaded band around the target.
constexpr double kTop = -5.0, kBottom = -50.0, kBandLu = 1.0;
constexpr int kToolbarHeight = 40;
constexpr int kServices = 32;
constexpr std::int64_t kDaySeconds = 86400;
// The most loader restarts allowed before an answer without a problem resets the count.
constexpr int kMaxAbandonedWorkers = 3;

// The plot's colours on the dark windows of the program.
namespace colour {
const QColor background(30, 30, 32);
const QColor grid(78, 78, 84);
const QColor label(215, 215, 215);
const QColor frame(150, 150, 150);
const QColor band(40, 72, 40);
const QColor target(90, 200, 90);
const QColor momentary(90, 140, 255);
const QColor integrated(255, 170, 40);
const QColor resultOk(0, 190, 0);
const QColor resultError(230, 40, 40);
const QColor message(240, 240, 240);
} // namespace colour

// Entries are numbered from one: "3." until a name is known, then "3. Name".
QString serviceText(int index, const std::string& name) {
    return name.empty() ? QStringLiteral("%1.").arg(index + 1)
                        : QStringLiteral("%1. %2").arg(index + 1).arg(QString::fromStdString(name));
}

std::int64_t nowSeconds() {
    return QDateTime::currentSecsSinceEpoch();
}

// Tick spacing along the time axis: at most eight labels.
std::int64_t tickStep(std::int64_t span) {
    // The first step giving at most eight intervals wins. A span of 86400 gives 10800 (86400/10800
    // = 8), and 3600 gives 600.
    for (std::int64_t step : {60, 300, 600, 1800, 3600, 10800})
        if (span / step <= 8)
            return step;
    return 21600;
}

} // namespace

LoudnessHistoryWindow::LoudnessHistoryWindow(std::string database, std::string sqlitePath,
                                             QWidget* parent, HistoryLoader::ReadObserver observer)
    : QWidget(parent, Qt::Window),
      loader_(std::make_unique<HistoryLoader>(std::move(database), std::move(sqlitePath),
                                              std::move(observer))) {
    setWindowTitle(QStringLiteral("Loudness History"));
    // Strong focus lets the window itself take the keys that keyPressEvent handles.
    setFocusPolicy(Qt::StrongFocus);
    resize(1000, 500);
    darkenFields(*this);
    service_ = new QComboBox(this);
    for (int k = 0; k < kServices; ++k)
        service_->addItem(serviceText(k, {}));
    service_->setToolTip(QStringLiteral("The service, numbered as in the tile menu"));
    service_->setMinimumContentsLength(18);
    day_ = new QDateEdit(this);
    // The day is a UTC date, so its midnight matches the UTC labels on the time axis.
    day_->setTimeSpec(Qt::UTC);
    day_->setCalendarPopup(true);
    day_->setDisplayFormat(QStringLiteral("yyyy-MM-dd 'UTC'"));
    auto* lastDay = new QPushButton(QStringLiteral("&Last 24 hours"), this);
    status_ = new QLabel(this);
    auto* bar = new QHBoxLayout;
    bar->addWidget(service_);
    bar->addWidget(day_);
    bar->addWidget(lastDay);
    bar->addSpacing(12);
    bar->addWidget(status_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addStretch();
    poll_ = new QTimer(this);
    poll_->setInterval(100);
    connect(poll_, &QTimer::timeout, this, &LoudnessHistoryWindow::poll);
    retry_ = new QTimer(this);
    retry_->setSingleShot(true);
    connect(retry_, &QTimer::timeout, this, &LoudnessHistoryWindow::reload);
    // Both fields lead to onChoice, which ignores the changes showDay and showLastDay make
    // themselves while choosing_ is set.
    connect(service_, &QComboBox::currentIndexChanged, this, &LoudnessHistoryWindow::onChoice);
    connect(day_, &QDateEdit::dateChanged, this, &LoudnessHistoryWindow::onChoice);
    connect(lastDay, &QPushButton::clicked, this,
            [this] { showLastDay(service_->currentIndex()); });
    // Plus, minus and Escape typed in a toolbar field still reach the window; other keys, arrows
    // included, stay with the field.
    for (QWidget* field : std::initializer_list<QWidget*>{service_, day_, lastDay})
        field->installEventFilter(this);
    // The window opens on the first service's last 24 hours.
    showLastDay(0);
}

namespace {
bool isWindowKey(int key) {
    return key == Qt::Key_Plus || key == Qt::Key_Minus || key == Qt::Key_Escape;
}
} // namespace

bool LoudnessHistoryWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (isWindowKey(key->key())) {
            keyPressEvent(key);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void LoudnessHistoryWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Focus goes to the window, not the first field, so the keys work at once.
    setFocus();
}

LoudnessHistoryWindow::~LoudnessHistoryWindow() = default;

void LoudnessHistoryWindow::onChoice() {
    // Without this guard, setting the fields from code would call showDay again and replace the
    // view just made.
    if (choosing_)
        return;
    // The chosen date's UTC midnight is the start of the day shown.
    const QDateTime start(day_->date(), QTime(0, 0), QTimeZone::utc());
    showDay(service_->currentIndex(), start.toSecsSinceEpoch());
}

void LoudnessHistoryWindow::showDay(int service, std::int64_t dayStart) {
    choosing_ = true;
    service_->setCurrentIndex(std::clamp(service, 0, kServices - 1));
    day_->setDate(QDateTime::fromSecsSinceEpoch(dayStart, QTimeZone::utc()).date());
    choosing_ = false;
    // A fresh view shows the whole day unzoomed.
    view_ = std::make_unique<HistoryView>(dayStart);
    reload();
}

void LoudnessHistoryWindow::showLastDay(int service) {
    // Up to the end of the current minute, so the newest minute shows.
    const std::int64_t end = (nowSeconds() / 60 + 1) * 60;
    choosing_ = true;
    service_->setCurrentIndex(std::clamp(service, 0, kServices - 1));
    // The date shown is that of end - 1, the last second inside the window.
    day_->setDate(QDateTime::fromSecsSinceEpoch(end - 1, QTimeZone::utc()).date());
    choosing_ = false;
    view_ = std::make_unique<HistoryView>(end - kDaySeconds);
    reload();
}

void LoudnessHistoryWindow::reload() {
    // Stops a pending retry so it does not send a second request for the same view.
    retry_->stop();
    HistoryLoader::Request request;
    request.service = service_->currentIndex();
    request.from = view_->from();
    request.to = view_->to();
    request.seconds = view_->wantsSeconds();
    // Only the answer carrying this id is applied; answers to older requests are taken and dropped
    // in poll.
    waitingFor_ = loader_->request(request);
    poll_->start();
    update();
}

void LoudnessHistoryWindow::poll() {
    if (std::optional<HistoryLoader::Answer> answer = loader_->take();
        answer && answer->id == waitingFor_) {
        apply(std::move(*answer));
        return;
    }
    const auto busy = loader_->busyFor();
    // While the loader reports no busy time, or less than slowAfter, the window just keeps
    // waiting.
    if (!busy || *busy < timing_.slowAfter)
        return;
    problem_ = QStringLiteral("The loudness log has not answered for %1 s.\n"
                              "The window keeps waiting and asks again.")
                   .arg(busy->count() / 1000);
    // A database that stopped answering: a new worker with a new connection
    // asks again; the old one ends when its read returns.
    static_assert(kMaxAbandonedWorkers > 0);
    // A restart happens only once restartAfter has passed and fewer than kMaxAbandonedWorkers
    // restarts came before. After that the window only keeps polling.
    if (*busy >= timing_.restartAfter && abandoned_ < kMaxAbandonedWorkers) {
        ++abandoned_;
        loader_->restart();
    }
    update();
}

void LoudnessHistoryWindow::apply(HistoryLoader::Answer answer) {
    poll_->stop();
    // Zero marks that no request is outstanding.
    waitingFor_ = 0;
    showNames(answer.names);
    points_ = std::move(answer.points);
    results_ = std::move(answer.results);
    target_ = answer.target;
    // Any non-empty problem text counts as a failed read; a slow-read message from poll is cleared
    // either way.
    failed_ = !answer.problem.empty();
    problem_.clear();
    if (failed_) {
        // The interval is shown in whole seconds and at least 1, so 500 ms reads "1 s".
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timing_.retryAfter);
        problem_ = QStringLiteral("%1\nTrying again every %2 s.")
                       .arg(QString::fromStdString(answer.problem))
                       .arg(std::max<long long>(1, seconds.count()));
        // The retry timer calls reload, which asks again for the same view.
        retry_->start(timing_.retryAfter);
    } else {
        // A good answer gives back the full allowance of restarts.
        abandoned_ = 0;
    }
    update();
}

void LoudnessHistoryWindow::showNames(const std::array<std::string, 32>& names) {
    for (int k = 0; k < kServices; ++k)
        service_->setItemText(k, serviceText(k, names[static_cast<std::size_t>(k)]));
}

QString LoudnessHistoryWindow::statusText() const {
    // Loading, then failure, then emptiness take precedence over describing the data.
    if (loading())
        return QStringLiteral("Reading the loudness log...");
    if (failed_)
        return QStringLiteral("The loudness log could not be read.");
    if (points_.empty() && results_.empty())
        return QStringLiteral("Nothing logged for this service in this period.");
    // Reads "Loudness at one second per point" for short windows and "Loudness range at one minute
    // per point" otherwise.
    return QStringLiteral("%1 at %2 per point")
        .arg(view_->wantsSeconds() ? QStringLiteral("Loudness") : QStringLiteral("Loudness range"))
        .arg(view_->wantsSeconds() ? QStringLiteral("one second") : QStringLiteral("one minute"));
}

QRect LoudnessHistoryWindow::plotRect() const {
    // Margins: 50 px on the left for level labels, the toolbar plus 20 px on top for the legend,
    // and 30 px below for time labels.
    return rect().adjusted(50, kToolbarHeight + 20, -20, -30);
}

void LoudnessHistoryWindow::paintEvent(QPaintEvent*) {
    // The status label is refreshed on every paint, so each update() also updates it.
    status_->setText(statusText());
    QPainter p(this);
    p.fillRect(rect(), colour::background);
    const QRect plot = plotRect();
    paintAxes(p, plot);
    paintData(p, plot);
    paintLegend(p, plot);
    p.setPen(colour::frame);
    p.drawRect(plot);
    if (!problem_.isEmpty()) {
        p.setPen(colour::message);
        p.drawText(plot, Qt::AlignCenter, problem_);
    }
}

void LoudnessHistoryWindow::paintAxes(QPainter& p, const QRect& plot) const {
    // Maps kTop to the plot's top and kBottom to its bottom; -27.5 lands halfway. Unlike
    // paintData, nothing is clamped here.
    auto y = [&](double l) { return plot.top() + (kTop - l) / (kTop - kBottom) * plot.height(); };
    p.fillRect(QRectF(plot.left(), y(target_ + kBandLu), plot.width(),
                      y(target_ - kBandLu) - y(target_ + kBandLu)),
               colour::band);
    p.setPen(colour::target);
    p.drawLine(QPointF(plot.left(), y(target_)), QPointF(plot.right(), y(target_)));
    // A dotted grid line and label every 5 LU, ten in all from -5 to -50.
    for (double l = kTop; l >= kBottom; l -= 5) {
        p.setPen(QPen(colour::grid, 1, Qt::DotLine));
        p.drawLine(QPointF(plot.left(), y(l)), QPointF(plot.right(), y(l)));
        p.setPen(colour::label);
        p.drawText(QRectF(0, y(l) - 8, plot.left() - 6, 16), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(l, 'f', 0));
    }
    p.drawText(QRectF(4, kToolbarHeight + 2, plot.left(), 16), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("LUFS"));
    // Time ticks below the plot, UTC.
    const std::int64_t step = tickStep(view_->span());
    const double span = static_cast<double>(std::max<std::int64_t>(1, view_->span()));
    // Ticks start at the first multiple of step at or after from: with from 1000 and step 600, the
    // first is at 1200.
    for (std::int64_t t = (view_->from() + step - 1) / step * step; t <= view_->to(); t += step) {
        const double x = plot.left() + static_cast<double>(t - view_->from()) / span * plot.width();
        p.drawLine(QPointF(x, plot.bottom() + 2), QPointF(x, plot.bottom() + 5));
        const QString text =
            QDateTime::fromSecsSinceEpoch(t, QTimeZone::utc())
                .toString(t % kDaySeconds == 0 ? QStringLiteral("MM-dd") : QStringLiteral("HH:mm"));
        p.drawText(QRectF(x - 40, plot.bottom() + 6, 80, 16), Qt::AlignCenter, text);
    }
    p.drawText(QRectF(4, plot.bottom() + 6, plot.left() - 8, 16), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("UTC"));
}

void LoudnessHistoryWindow::paintData(QPainter& p, const QRect& plot) const {
    // A span of at least 1 keeps the x mapping from dividing by zero.
    const double span = static_cast<double>(std::max<std::int64_t>(1, view_->span()));
    auto x = [&](std::int64_t t) {
        return plot.left() + (t - view_->from()) / span * plot.width();
    };
    auto y = [&](double l) {
        // Levels outside kBottom..kTop are drawn on the plot's edge.
        return plot.top() +
               (kTop - std::clamp(l, kBottom, kTop)) / (kTop - kBottom) * plot.height();
    };
    // Momentary range as vertical strokes, integrated as a line.
    p.setPen(colour::momentary);
    QPainterPath integrated;
    bool started = false;
    for (const Point& pt : points_) {
        // Points with no high draw no stroke; a missing low draws a stroke from high to high.
        if (!std::isnan(pt.high))
            p.drawLine(QPointF(x(pt.second), y(pt.high)),
                       QPointF(x(pt.second), y(std::isnan(pt.low) ? pt.high : pt.low)));
        // The integrated line skips points without a value and joins across them; the first valued
        // point starts the path.
        if (!std::isnan(pt.integrated)) {
            const QPointF at(x(pt.second), y(pt.integrated));
            started ? integrated.lineTo(at) : integrated.moveTo(at);
            started = true;
        }
    }
    p.setPen(QPen(colour::integrated, 2));
    p.drawPath(integrated);
    for (const ProgrammeRow& r : results_) {
        // Only finished programmes are marked; a result without inRange gets the error colour.
        if (!r.finished)
            continue;
        p.setPen(QPen(r.inRange.value_or(false) ? colour::resultOk : colour::resultError, 3));
        // Milliseconds become whole seconds for the x position.
        const double at = x(r.receivedMs / 1000);
        p.drawLine(QPointF(at, plot.top()), QPointF(at, plot.bottom()));
    }
}

// A line of samples above the plot, right-aligned: what each colour means.
void LoudnessHistoryWindow::paintLegend(QPainter& p, const QRect& plot) const {
    const std::pair<QColor, QString> items[] = {
        {colour::momentary, QStringLiteral("Momentary range")},
        {colour::integrated, QStringLiteral("Integrated")},
        {colour::band, QStringLiteral("Target \u00b11 LU")},
        {colour::resultOk, QStringLiteral("Result OK")},
        {colour::resultError, QStringLiteral("Result error")},
    };
    const QFontMetrics metrics(font());
    const int top = kToolbarHeight + 2, height = 16, swatch = 14, gap = 14;
    int right = plot.right();
    // Items are laid out leftward from the plot's right edge in reverse, so they read left to
    // right in the listed order. Each takes its text width, the swatch, 4 px and a gap.
    for (auto it = std::rbegin(items); it != std::rend(items); ++it) {
        const int textWidth = metrics.horizontalAdvance(it->second);
        right -= textWidth;
        p.setPen(colour::label);
        p.drawText(QRect(right, top, textWidth, height), Qt::AlignLeft | Qt::AlignVCenter,
                   it->second);
        right -= swatch + 4;
        p.fillRect(QRect(right, top + 4, swatch, height - 8), it->first);
        right -= gap;
    }
}

void LoudnessHistoryWindow::wheelEvent(QWheelEvent* event) {
    const QRect plot = plotRect();
    // The pointer's fraction across the plot may fall outside 0..1; zoom clamps the point into the
    // window.
    const double ratio = (event->position().x() - plot.left()) / std::max(1, plot.width());
    const auto at =
        view_->from() + static_cast<std::int64_t>(ratio * static_cast<double>(view_->span()));
    // Wheeling up halves the span and wheeling down doubles it, around the time under the pointer.
    view_->zoom(event->angleDelta().y() > 0 ? 0.5 : 2.0, at);
    reload();
}

void LoudnessHistoryWindow::keyPressEvent(QKeyEvent* event) {
    // Arrow keys pan by a quarter of the span: 21600 s when a whole day is shown.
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
    case Qt::Key_Escape:
        // Escape closes the window without a reload; unhandled keys go to QWidget.
        close();
        return;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // Every pan or zoom fetches the data for the new window.
    reload();
}
