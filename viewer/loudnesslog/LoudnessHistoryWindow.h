#pragma once

#include "core/loudnesslog/LogStorage.h"
#include "viewer/loudnesslog/HistoryView.h"

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QDateEdit;
class QLabel;
class QSpinBox;

// View > Loudness History: one service on a chosen day, momentary loudness
// (per second when zoomed to three hours or less, else the per-minute range)
// and the integrated loudness against the target and a band of +-1 LU, with
// the programme results marked (green OK, red error). The mouse wheel zooms
// from the day to a minute around the pointer; the arrow keys pan.
class LoudnessHistoryWindow : public QWidget {
    Q_OBJECT
  public:
    LoudnessHistoryWindow(std::string database, std::string sqlitePath, QWidget* parent = nullptr);
    ~LoudnessHistoryWindow() override;

    // Shows service `service` on the UTC day that starts at `dayStart`.
    void showDay(int service, std::int64_t dayStart);
    const HistoryView& view() const { return *view_; }
    // What is drawn now, for tests.
    struct Point {
        std::int64_t second;
        double high, low;  // momentary maximum and minimum, LUFS
        double integrated; // LUFS, NaN when none
    };
    const std::vector<Point>& points() const { return points_; }
    std::size_t resultCount() const { return results_.size(); }
    const QString& problem() const { return problem_; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void reload();
    QRect plotRect() const;
    bool openStorage();

    std::string database_, sqlitePath_;
    std::unique_ptr<loudnesslog::LogStorage> storage_;
    QSpinBox* service_;
    QDateEdit* day_;
    std::unique_ptr<HistoryView> view_;
    std::vector<Point> points_;
    std::vector<loudnesslog::ProgrammeRow> results_;
    double target_ = -23.0;
    QString problem_;
};
