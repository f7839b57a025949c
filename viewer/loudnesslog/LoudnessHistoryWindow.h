#pragma once

#include "core/loudnesslog/LogStorage.h"
#include "viewer/loudnesslog/HistoryLoader.h"
#include "viewer/loudnesslog/HistoryView.h"

#include <QWidget>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QDateEdit;
class QLabel;
class QTimer;

// View > Loudness History: one service over a day, momentary loudness (per
// second when zoomed to three hours or less, else per minute, made from the
// seconds where the log still holds them) and the integrated loudness
// against the target and a band of +-1 LU, with the programme results marked
// (green OK, red error). It opens on the last 24 hours; choosing a service or
// a day shows it at once. The mouse wheel zooms from the day to a minute
// around the pointer; the arrow keys pan. The log is read on a worker
// thread: a slow or lost database shows a message and is tried again.
class LoudnessHistoryWindow : public QWidget {
    Q_OBJECT
  public:
    LoudnessHistoryWindow(std::string database, std::string sqlitePath, QWidget* parent = nullptr,
                          HistoryLoader::ReadObserver observer = {});
    ~LoudnessHistoryWindow() override;

    // Shows service `service` (0-based) on the UTC day that starts at `dayStart`.
    void showDay(int service, std::int64_t dayStart);
    // Shows service `service` over the 24 hours up to now.
    void showLastDay(int service);
    const HistoryView& view() const { return *view_; }
    using Point = HistoryLoader::Point;
    // What is drawn now, for tests.
    const std::vector<Point>& points() const { return points_; }
    std::size_t resultCount() const { return results_.size(); }
    // What the plot says over its data: a log that cannot be read, or a
    // read that takes long; empty otherwise.
    const QString& problem() const { return problem_; }
    // True while a read is asked for and not yet answered.
    bool loading() const { return waitingFor_ != 0; }
    // The line below the tool bar: what is shown, or why nothing is.
    QString statusText() const;

    // When a read counts as slow, when the worker is replaced, and how long
    // after a failure the log is tried again.
    struct Timing {
        std::chrono::milliseconds slowAfter{2000};
        std::chrono::milliseconds restartAfter{15000};
        std::chrono::milliseconds retryAfter{5000};
    };
    void setTiming(const Timing& timing) { timing_ = timing; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // The zoom keys and Escape work whichever field has the focus.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Opens with the plot's keys, not the service list's, under the fingers.
    void showEvent(QShowEvent* event) override;

  private:
    void reload();
    void poll();
    void apply(HistoryLoader::Answer answer);
    void showNames(const std::array<std::string, 32>& names);
    void onChoice();
    QRect plotRect() const;
    void paintAxes(QPainter& p, const QRect& plot) const;
    void paintData(QPainter& p, const QRect& plot) const;
    void paintLegend(QPainter& p, const QRect& plot) const;

    std::unique_ptr<HistoryLoader> loader_;
    QComboBox* service_;
    QDateEdit* day_;
    QLabel* status_;
    QTimer* poll_;
    QTimer* retry_;
    std::unique_ptr<HistoryView> view_;
    std::vector<Point> points_;
    std::vector<loudnesslog::ProgrammeRow> results_;
    double target_ = -23.0;
    QString problem_;
    bool failed_ = false;
    std::uint64_t waitingFor_ = 0;
    int abandoned_ = 0;     // workers left in a database that stopped answering
    bool choosing_ = false; // the program sets the tool bar, not the user
    Timing timing_;
};
