// View > Loudness History: the zoom window's arithmetic, and the window on a
// real log switching from minutes to seconds as it zooms in.
#include "core/loudnesslog/LogStorage.h"
#include "tests/support/TempDirectory.h"
#include "viewer/loudnesslog/HistoryView.h"
#include "viewer/loudnesslog/LoudnessHistoryWindow.h"

#include <QCoreApplication>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace loudnesslog;

namespace {

constexpr std::int64_t kDay = 1'797'120'000; // 2026-12-13T00:00:00Z

struct ZoomCase {
    const char* name;
    double factor;
    std::int64_t at;       // seconds into the day
    std::int64_t from, to; // expected, seconds into the day
};

class HistoryZoom : public ::testing::TestWithParam<ZoomCase> {};

} // namespace

TEST_P(HistoryZoom, KeepsThePointAndStaysWithinADayAndAMinute) {
    const ZoomCase& c = GetParam();
    HistoryView view(kDay);
    view.zoom(c.factor, kDay + c.at);
    EXPECT_EQ(view.from() - kDay, c.from);
    EXPECT_EQ(view.to() - kDay, c.to);
}

// Worked out by hand: halving around the middle keeps it in the middle;
// around the start keeps the start; zooming out of a whole day changes
// nothing; 1/10000 of a day is below a minute, so a minute.
INSTANTIATE_TEST_SUITE_P(Cases, HistoryZoom,
                         ::testing::Values(ZoomCase{"HalfAroundNoon", 0.5, 43200, 21600, 64800},
                                           ZoomCase{"HalfAroundMidnight", 0.5, 0, 0, 43200},
                                           ZoomCase{"HalfAroundTheEnd", 0.5, 86400, 43200, 86400},
                                           ZoomCase{"OutOfADay", 2.0, 43200, 0, 86400},
                                           ZoomCase{"BelowAMinute", 0.0001, 43200, 43170, 43230}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HistoryPan, StopsAtTheEdgesOfTheDay) {
    HistoryView view(kDay);
    view.zoom(1.0 / 24, kDay); // the first hour
    view.pan(-600);
    EXPECT_EQ(view.from(), kDay);
    view.pan(100000);
    EXPECT_EQ(view.to(), kDay + 86400);
    EXPECT_EQ(view.span(), 3600);
    EXPECT_TRUE(view.wantsSeconds());
}

TEST(LoudnessHistoryWindow, ShowsMinutesOfTheDayAndSecondsWhenZoomedIn) {
    TempDirectory dir;
    const std::string path = dir.path() + "Logs/loudness.sqlite";
    {
        std::string error;
        LogStorage storage(openSqlite(path, error));
        ASSERT_EQ(storage.prepare(error), LogStorage::OpenResult::Ok);
        LogBatch batch;
        for (int s = 0; s < 180; ++s) { // three minutes from 12:00
            SecondRow r;
            r.source = Source{0x7F000001, 1234};
            r.service = 4;
            r.second = kDay + 43200 + s;
            r.momentaryMax = -200;
            r.momentaryMin = -240;
            r.integrated = -230;
            batch.seconds.push_back(r);
        }
        ProgrammeRecord p;
        p.receivedMs = (kDay + 43230) * 1000;
        p.source = Source{0x7F000001, 1234};
        p.service = 4;
        p.finished = true;
        p.date = "d";
        p.eventId = "E";
        p.name = "N";
        batch.programmes.push_back(p);
        ASSERT_EQ(storage.write(batch), SqlStatus::Ok);
    }
    LoudnessHistoryWindow window("", path);
    window.showDay(4, kDay);
    EXPECT_TRUE(window.problem().isEmpty()) << window.problem().toStdString();
    EXPECT_EQ(window.points().size(), 3u); // minutes
    EXPECT_EQ(window.resultCount(), 1u);
    // Zoom in with the wheel until seconds are read.
    window.resize(1000, 500);
    for (int k = 0; k < 4 && !window.view().wantsSeconds(); ++k) {
        QWheelEvent wheel(QPointF(500, 250), QPointF(500, 250), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&window, &wheel);
    }
    ASSERT_TRUE(window.view().wantsSeconds());
    EXPECT_EQ(window.points().size(), 180u);
    EXPECT_DOUBLE_EQ(window.points()[0].high, -20.0);
    EXPECT_DOUBLE_EQ(window.points()[0].low, -24.0);
    // Painting what was read does not fail.
    const QImage image = window.grab().toImage();
    EXPECT_FALSE(image.isNull());
}

TEST(LoudnessHistoryWindow, AMissingLogIsSaidInTheWindow) {
    TempDirectory dir;
    // "Logs" is a file: no database can be made or read below it.
    writeBytes(dir.path() + "Logs", "x");
    LoudnessHistoryWindow window("", dir.path() + "Logs/loudness.sqlite");
    window.showDay(0, kDay);
    EXPECT_FALSE(window.problem().isEmpty());
    EXPECT_TRUE(window.points().empty());
}
