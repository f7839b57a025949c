// View > Loudness History: the zoom window's arithmetic, and the window on a
// small log: what it reads (minutes of the day, seconds when zoomed in), where
// it draws them, and what it says when there is no log to read.
#include "core/loudnesslog/LogStorage.h"
#include "tests/support/TempDirectory.h"
#include "tests/viewer/wall/PixelTestSupport.h"
#include "viewer/loudnesslog/HistoryView.h"
#include "viewer/loudnesslog/LoudnessHistoryWindow.h"

#include <QComboBox>
#include <QDateEdit>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <string_view>
#include <thread>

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

namespace {

// ---- The window on a small log ----
//
// The window is 1030 x 540 pixels. Its plot is the window less 50 px on the
// left, 60 at the top (toolbar and gap), 20 on the right and 30 at the
// bottom: columns 50..1009 (960 px wide) and rows 60..509 (450 px high).
// Loudness runs from -5 LUFS at row 60 to -50 at row 510, 10 px per LU:
// y(l) = 60 + (-5 - l) * 10. Time runs from the view's start at column 50
// over 960 px: 90 s a pixel for the day, 11.25 s (4 px in 45 s) for three
// hours. The fixture's times are chosen to fall on whole pixels in both.
constexpr int kWidth = 1030, kHeight = 540;
constexpr int kService = 4;
const Source kSender{0x7F000001, 1234};

// The plot is dark, as every window on the wall.
const QRgb kBackground = qRgb(30, 30, 32);
const QRgb kStroke = qRgb(90, 140, 255);     // momentary range
const QRgb kIntegrated = qRgb(255, 170, 40); // integrated line, 2 px
const QRgb kResultOk = qRgb(0, 190, 0);      // result marks, 3 px
const QRgb kResultError = qRgb(230, 40, 40);
const QRgb kBand = qRgb(40, 72, 40); // target +-1 LU
const QRgb kTarget = qRgb(90, 200, 90);
const QRgb kFrame = qRgb(150, 150, 150);

// Reads run on a worker: the event loop turns until the window has its answer.
void waitLoaded(const LoudnessHistoryWindow& window) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.loading(); }, 10000));
}

// Loudness in tenths, as stored.
SecondRow secondAt(int service, std::int64_t second, std::int16_t max, std::int16_t min,
                   std::int16_t integrated) {
    SecondRow r;
    r.source = kSender;
    r.service = service;
    r.second = second;
    r.running = true;
    r.momentaryMax = max;
    r.momentaryMin = min;
    r.integrated = integrated;
    return r;
}

ProgrammeRecord programmeAt(int service, std::int64_t second, bool finished, const char* inRange,
                            const char* eventId) {
    ProgrammeRecord p;
    p.receivedMs = second * 1000;
    p.source = kSender;
    p.service = static_cast<std::uint8_t>(service);
    p.finished = finished;
    p.date = "2026-12-13";
    p.eventId = eventId;
    p.name = "News";
    if (finished) {
        p.integrated = "-23.0";
        p.deviation = "0.0";
        p.inRange = inRange;
    }
    return p;
}

// Service index 4 (the menus' 5, "Radio Five") on 2026-12-13: two seconds, at 11:01:30 (-10 to -20
// LUFS) and 12:01:30 (-30 to -40 LUFS), both with -36 LUFS integrated; a result in range at 12:30,
// one out of range at 13:00, a recording start at 12:15. Around them, what the window must leave
// out: the same times on the day before and after, and service 5.
void writeFixtureLog(const std::string& path) {
    std::string error;
    LogStorage storage(openSqlite(path, error));
    ASSERT_EQ(storage.prepare(error), LogStorage::OpenResult::Ok) << error;
    LogBatch batch;
    batch.seconds = {secondAt(kService, kDay + 39690, -100, -200, -360),
                     secondAt(kService, kDay + 43290, -300, -400, -360),
                     secondAt(kService, kDay - 86400 + 39690, -60, -70, -60),
                     secondAt(kService, kDay + 86400 + 43290, -60, -70, -60),
                     secondAt(kService + 1, kDay + 41400, -60, -70, -60)};
    batch.programmes = {programmeAt(kService, kDay + 45000, true, "1", "EV-1"),
                        programmeAt(kService, kDay + 46800, true, "0", "EV-2"),
                        programmeAt(kService, kDay + 44100, false, "", "EV-3"),
                        programmeAt(kService, kDay - 86400 + 45000, true, "1", "EV-4"),
                        programmeAt(kService + 1, kDay + 45900, true, "0", "EV-5")};
    batch.names = {ServiceName{kDay * 1000, kSender, kService, "Radio Five"}};
    ASSERT_EQ(storage.write(batch), SqlStatus::Ok) << storage.lastError();
}

struct Drawn {
    std::int64_t second;
    double high, low, integrated;
};

// One view of the fixture: how far it is zoomed and where things land.
struct ViewCase {
    const char* name;
    int zoomIns; // "+" key presses, each halving the span around its middle
    std::int64_t from, to;
    bool seconds;                // seconds read rather than minutes
    std::vector<Drawn> points;   // what the window read
    int strokeX[2];              // columns of the two momentary strokes
    int resultOkX, resultErrorX; // columns of the two result marks
    int startX;                  // where the recording start would be: no mark
};

// Day: x = 50 + t / 90 with t in seconds into the day. A minute is drawn at
// its middle, so 11:01 at 11:01:30 = 39690 s -> 50 + 441 = 491 and 12:01 at
// 43290 s -> 50 + 481 = 531; results at 45000 -> 550 and 46800 -> 570; the
// start at 44100 -> 540.
// Three presses: 43200 s around noon, 21600, then 10800 from 10:30 (37800)
// to 13:30 (48600), where seconds are read: x = 50 + (t - 37800) * 4 / 45:
// 39690 -> 50 + 168 = 218, 43290 -> 50 + 488 = 538, 45000 -> 50 + 640 = 690,
// 46800 -> 50 + 800 = 850, 44100 -> 50 + 560 = 610.
const ViewCase kViews[] = {
    {"Day",
     0,
     kDay,
     kDay + 86400,
     false,
     {{kDay + 39690, -10.0, -20.0, -36.0}, {kDay + 43290, -30.0, -40.0, -36.0}},
     {491, 531},
     550,
     570,
     540},
    {"ThreeHoursAroundNoon",
     3,
     kDay + 37800,
     kDay + 48600,
     true,
     {{kDay + 39690, -10.0, -20.0, -36.0}, {kDay + 43290, -30.0, -40.0, -36.0}},
     {218, 538},
     690,
     850,
     610},
};

class HistoryWindowView : public ::testing::TestWithParam<ViewCase> {
  protected:
    TempDirectory dir;
    std::string path = dir.path() + "Logs/loudness.sqlite";

    QImage show(LoudnessHistoryWindow& window) {
        window.resize(kWidth, kHeight);
        window.showDay(kService, kDay);
        waitLoaded(window);
        for (int k = 0; k < GetParam().zoomIns; ++k) {
            QTest::keyClick(&window, Qt::Key_Plus);
            waitLoaded(window);
        }
        return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
};

} // namespace

TEST_P(HistoryWindowView, ReadsTheServiceOnTheChosenDayOnly) {
    const ViewCase& c = GetParam();
    writeFixtureLog(path);
    LoudnessHistoryWindow window("", path);
    show(window);
    EXPECT_TRUE(window.problem().isEmpty()) << window.problem().toStdString();
    EXPECT_EQ(window.view().from(), c.from);
    EXPECT_EQ(window.view().to(), c.to);
    EXPECT_EQ(window.view().wantsSeconds(), c.seconds);
    ASSERT_EQ(window.points().size(), c.points.size());
    for (std::size_t k = 0; k < c.points.size(); ++k) {
        const LoudnessHistoryWindow::Point& p = window.points()[k];
        EXPECT_EQ(p.second, c.points[k].second) << k;
        EXPECT_DOUBLE_EQ(p.high, c.points[k].high) << k;
        EXPECT_DOUBLE_EQ(p.low, c.points[k].low) << k;
        EXPECT_DOUBLE_EQ(p.integrated, c.points[k].integrated) << k;
    }
    // Two results and the recording start of service 4 on that day.
    EXPECT_EQ(window.resultCount(), 3u);
    // The toolbar shows the service as the tile menu numbers it, with its
    // logged name, and the day.
    const auto* service = window.findChild<QComboBox*>();
    const auto* day = window.findChild<QDateEdit*>();
    ASSERT_NE(service, nullptr);
    ASSERT_NE(day, nullptr);
    EXPECT_EQ(service->currentText().toStdString(), "5. Radio Five");
    EXPECT_EQ(service->itemText(0).toStdString(), "1.");
    EXPECT_EQ(day->text().toStdString(), "2026-12-13 UTC");
}

TEST_P(HistoryWindowView, DrawsTheMomentaryRangesAtTheirTimeAndLoudness) {
    const ViewCase& c = GetParam();
    writeFixtureLog(path);
    LoudnessHistoryWindow window("", path);
    const QImage image = show(window);
    // 11:01:30 from -10 (row 110) to -20 LUFS (row 210).
    const int x0 = c.strokeX[0];
    for (int y = 111; y < 210; ++y)
        ASSERT_EQ(pixelAt(image, x0, y), rgbText(kStroke)) << "x=" << x0 << " y=" << y;
    EXPECT_EQ(pixelAt(image, x0, 105), rgbText(kBackground));
    EXPECT_EQ(pixelAt(image, x0, 215), rgbText(kBackground));
    EXPECT_EQ(pixelAt(image, x0 - 1, 150), rgbText(kBackground));
    EXPECT_EQ(pixelAt(image, x0 + 1, 150), rgbText(kBackground));
    // 12:01:30 from -30 (row 310) to -40 LUFS (row 410); the integrated line
    // crosses it at row 370.
    const int x1 = c.strokeX[1];
    for (int y = 311; y < 410; ++y) {
        if (y >= 365 && y <= 375)
            continue;
        ASSERT_EQ(pixelAt(image, x1, y), rgbText(kStroke)) << "x=" << x1 << " y=" << y;
    }
    EXPECT_EQ(pixelAt(image, x1, 305), rgbText(kBackground));
    EXPECT_EQ(pixelAt(image, x1, 415), rgbText(kBackground));
    EXPECT_EQ(pixelAt(image, x1 - 1, 330), rgbText(kBackground));
    EXPECT_EQ(pixelAt(image, x1 + 1, 330), rgbText(kBackground));
}

TEST_P(HistoryWindowView, DrawsTheIntegratedLineBetweenThePoints) {
    const ViewCase& c = GetParam();
    writeFixtureLog(path);
    LoudnessHistoryWindow window("", path);
    const QImage image = show(window);
    // -36 LUFS: row 370, 2 px wide (rows 369 and 370), from one point to the other.
    const int middle = (c.strokeX[0] + c.strokeX[1]) / 2;
    EXPECT_EQ(pixelAt(image, middle, 369), rgbText(kIntegrated));
    EXPECT_EQ(pixelAt(image, middle, 370), rgbText(kIntegrated));
    EXPECT_EQ(pixelAt(image, middle, 367), rgbText(kBackground));
    EXPECT_EQ(pixelAt(image, middle, 372), rgbText(kBackground));
    EXPECT_EQ(pixelAt(image, c.strokeX[0] - 5, 370), rgbText(kBackground));
    EXPECT_EQ(pixelAt(image, c.strokeX[1] + 5, 370), rgbText(kBackground));
}

TEST_P(HistoryWindowView, MarksResultsWhereTheyArrivedAndNotTheRecordingStart) {
    const ViewCase& c = GetParam();
    writeFixtureLog(path);
    LoudnessHistoryWindow window("", path);
    const QImage image = show(window);
    // 3 px marks over the plot's height, centred on the arrival time. Row 450
    // is clear of data, band and grid.
    for (const auto& [x, colour] :
         {std::pair{c.resultOkX, kResultOk}, std::pair{c.resultErrorX, kResultError}}) {
        for (int dx : {-1, 0, 1}) {
            EXPECT_EQ(pixelAt(image, x + dx, 450), rgbText(colour)) << "x=" << x + dx;
            EXPECT_EQ(pixelAt(image, x + dx, 100), rgbText(colour)) << "x=" << x + dx;
        }
        EXPECT_EQ(pixelAt(image, x - 3, 450), rgbText(kBackground)) << "x=" << x - 3;
        EXPECT_EQ(pixelAt(image, x + 3, 450), rgbText(kBackground)) << "x=" << x + 3;
    }
    for (int dx = -2; dx <= 2; ++dx)
        EXPECT_EQ(pixelAt(image, c.startX + dx, 450), rgbText(kBackground))
            << "x=" << c.startX + dx;
}

TEST_P(HistoryWindowView, FramesThePlotAndShowsTheTargetBand) {
    writeFixtureLog(path);
    LoudnessHistoryWindow window("", path);
    const QImage image = show(window);
    // Column 950 is clear of data and marks in both views.
    const int x = 950;
    // Band from -22 (row 230) to -24 LUFS (row 250, excluded), the target
    // line at -23 (row 240).
    EXPECT_EQ(pixelAt(image, x, 229), rgbText(kBackground));
    EXPECT_EQ(pixelAt(image, x, 230), rgbText(kBand));
    EXPECT_EQ(pixelAt(image, x, 239), rgbText(kBand));
    EXPECT_EQ(pixelAt(image, x, 240), rgbText(kTarget));
    EXPECT_EQ(pixelAt(image, x, 249), rgbText(kBand));
    EXPECT_EQ(pixelAt(image, x, 250), rgbText(kBackground));
    // Frame: a 1 px outline of the plot, which the toolkit draws from its left
    // and top edges to left + width and top + height: columns 50 and 1010,
    // rows 60 and 510; white just outside.
    for (const auto& [px, py] :
         {std::pair{50, 300}, std::pair{1010, 300}, std::pair{x, 60}, std::pair{x, 510}})
        EXPECT_EQ(pixelAt(image, px, py), rgbText(kFrame)) << px << "," << py;
    for (const auto& [px, py] : {std::pair{49, 300}, std::pair{1011, 300}, std::pair{x, 59},
                                 std::pair{x, 511}, std::pair{1009, 300}, std::pair{x, 509}})
        EXPECT_EQ(pixelAt(image, px, py), rgbText(kBackground)) << px << "," << py;
}

INSTANTIATE_TEST_SUITE_P(Views, HistoryWindowView, ::testing::ValuesIn(kViews),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// ---- No log to read ----

std::set<std::string> contentOf(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        names.insert(std::filesystem::relative(entry.path(), folder).string());
    return names;
}

struct MissingCase {
    const char* name;
    void (*prepare)(const std::string& folder);
    const char* message; // the start of what the window says; the path follows
};

const MissingCase kMissing[] = {
    {"NoLogsFolder", [](const std::string&) {}, "There is no loudness log at "},
    {"EmptyLogsFolder",
     [](const std::string& folder) { std::filesystem::create_directory(folder + "Logs"); },
     "There is no loudness log at "},
    // "Logs" is a file: there is no log below it either.
    {"LogsIsAFile", [](const std::string& folder) { writeBytes(folder + "Logs", "x"); },
     "There is no loudness log at "},
    // A file that is not a database is kept as it is.
    {"NotADatabase",
     [](const std::string& folder) {
         std::filesystem::create_directory(folder + "Logs");
         writeBytes(folder + "Logs/loudness.sqlite", std::string(4096, 'x'));
     },
     "The loudness log cannot be read: "},
};

class HistoryWindowWithoutLog : public ::testing::TestWithParam<MissingCase> {};

// Light pixels in the middle rows of the plot (rows 275..295 of 60..509),
// where the message is centred; there is no data to draw there.
int lightPixelsInTheMiddle(const QImage& image) {
    int light = 0;
    for (int y = 275; y <= 295; ++y)
        for (int x = 60; x < 1000; ++x)
            if (qGray(image.pixel(x, y)) > 128)
                ++light;
    return light;
}

} // namespace

TEST_P(HistoryWindowWithoutLog, SaysSoAndCreatesNothing) {
    TempDirectory dir;
    GetParam().prepare(dir.path());
    const std::set<std::string> before = contentOf(dir.path());
    const std::string path = dir.path() + "Logs/loudness.sqlite";
    const std::string bytes = readBytes(path);
    LoudnessHistoryWindow window("", path);
    window.resize(kWidth, kHeight);
    window.showDay(kService, kDay);
    waitLoaded(window);
    const std::string message = window.problem().toStdString();
    EXPECT_EQ(message.rfind(GetParam().message, 0), 0u) << message;
    EXPECT_NE(message.find(path), std::string::npos) << message;
    EXPECT_TRUE(window.points().empty());
    EXPECT_EQ(window.resultCount(), 0u);
    EXPECT_EQ(contentOf(dir.path()), before);
    EXPECT_EQ(readBytes(path), bytes);
    const QImage image = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_GT(lightPixelsInTheMiddle(image), 20) << "the message is not drawn";
    // Showing the day again still creates nothing.
    window.showDay(kService, kDay);
    waitLoaded(window);
    EXPECT_EQ(contentOf(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, HistoryWindowWithoutLog, ::testing::ValuesIn(kMissing),
                         [](const auto& info) { return std::string(info.param.name); });

// A log that exists and draws its data has no message over the plot.
TEST(HistoryWindowWithLog, HasNoMessage) {
    TempDirectory dir;
    const std::string path = dir.path() + "Logs/loudness.sqlite";
    writeFixtureLog(path);
    LoudnessHistoryWindow window("", path);
    window.resize(kWidth, kHeight);
    window.showDay(kService, kDay + 86400 * 10); // a day without data
    waitLoaded(window);
    EXPECT_TRUE(window.problem().isEmpty()) << window.problem().toStdString();
    EXPECT_TRUE(window.points().empty());
    const QImage image = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(lightPixelsInTheMiddle(image), 0);
    EXPECT_EQ(window.statusText().toStdString(), "Nothing logged for this service in this period.");
}

namespace {

// ---- Reading without holding up the window ----

// Holds the worker's reads until released, and notes where they ran.
struct HeldReads {
    std::promise<void> release;
    std::shared_future<void> released{release.get_future().share()};
    std::atomic<int> reads{0}, onUiThread{0};
    int holdFirst = 1000; // reads held: all, unless set lower
    std::thread::id uiThread = std::this_thread::get_id();

    HistoryLoader::ReadObserver observer() {
        return [this] {
            if (std::this_thread::get_id() == uiThread)
                ++onUiThread;
            if (reads++ < holdFirst)
                released.wait();
        };
    }
};

} // namespace

// The window opens on the last 24 hours at once, without a button.
TEST(HistoryWindowOpen, ShowsTheLastDayAtOnce) {
    TempDirectory dir;
    const std::string path = dir.path() + "Logs/loudness.sqlite";
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    {
        std::string error;
        LogStorage storage(openSqlite(path, error));
        ASSERT_EQ(storage.prepare(error), LogStorage::OpenResult::Ok) << error;
        LogBatch batch;
        batch.seconds = {secondAt(0, now - 3600, -200, -250, -230)};
        ASSERT_EQ(storage.write(batch), SqlStatus::Ok) << storage.lastError();
    }
    LoudnessHistoryWindow window("", path);
    waitLoaded(window);
    EXPECT_EQ(window.view().span(), 86400);
    EXPECT_GE(window.view().to(), now);
    EXPECT_LT(window.view().to(), now + 120);
    ASSERT_EQ(window.points().size(), 1u) << "the second of an hour ago, as its minute";
    EXPECT_DOUBLE_EQ(window.points()[0].high, -20.0);
    EXPECT_TRUE(window.problem().isEmpty());
}

// + and - zoom and Escape closes whichever field has the focus: the service
// list once took + and - for itself.
class HistoryWindowKeys : public ::testing::TestWithParam<const char*> {};

TEST_P(HistoryWindowKeys, ZoomAndEscapeWorkWhicheverFieldHasTheFocus) {
    TempDirectory dir;
    LoudnessHistoryWindow window("", dir.path() + "Logs/loudness.sqlite");
    window.show();
    QWidget* field = &window;
    if (std::string_view(GetParam()) == "ServiceList")
        field = window.findChild<QComboBox*>();
    else if (std::string_view(GetParam()) == "DayField")
        field = window.findChild<QDateEdit*>();
    ASSERT_NE(field, nullptr);
    const int service = window.findChild<QComboBox*>()->currentIndex();
    const std::int64_t span = window.view().span();
    QTest::keyClick(field, Qt::Key_Plus);
    EXPECT_EQ(window.view().span(), span / 2);
    QTest::keyClick(field, Qt::Key_Minus);
    EXPECT_EQ(window.view().span(), span);
    EXPECT_EQ(window.findChild<QComboBox*>()->currentIndex(), service);
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
}

INSTANTIATE_TEST_SUITE_P(Fields, HistoryWindowKeys,
                         ::testing::Values("Window", "ServiceList", "DayField"),
                         [](const auto& info) { return std::string(info.param); });

// A database that takes long: the read runs on the worker, the window says
// so while its own events go on, and the answer arrives when the database
// does.
TEST(HistoryWindowSlowLog, ReadsOffTheUiThreadAndSaysItWaits) {
    TempDirectory dir;
    const std::string path = dir.path() + "Logs/loudness.sqlite";
    writeFixtureLog(path);
    HeldReads held;
    LoudnessHistoryWindow window("", path, nullptr, held.observer());
    window.setTiming(
        {std::chrono::milliseconds(100), std::chrono::hours(1), std::chrono::milliseconds(50)});
    window.resize(kWidth, kHeight);
    window.showDay(kService, kDay);
    // showDay returned although every read is held: it did not read.
    EXPECT_TRUE(window.loading());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.problem().isEmpty(); }, 10000));
    EXPECT_TRUE(window.problem().startsWith("The loudness log has not answered for"))
        << window.problem().toStdString();
    EXPECT_TRUE(window.loading());
    held.release.set_value();
    waitLoaded(window);
    EXPECT_EQ(window.points().size(), 2u);
    EXPECT_TRUE(window.problem().isEmpty()) << window.problem().toStdString();
    EXPECT_EQ(held.onUiThread.load(), 0);
}

// A worker stuck in the database is left behind and a new one, with a new
// connection, reads the view.
TEST(HistoryWindowSlowLog, AStuckReadIsAskedAgainByANewWorker) {
    TempDirectory dir;
    const std::string path = dir.path() + "Logs/loudness.sqlite";
    writeFixtureLog(path);
    HeldReads held;
    held.holdFirst = 1; // the first read never returns on its own
    {
        LoudnessHistoryWindow window("", path, nullptr, held.observer());
        window.setTiming({std::chrono::milliseconds(50), std::chrono::milliseconds(200),
                          std::chrono::milliseconds(50)});
        window.showDay(kService, kDay);
        waitLoaded(window);
        EXPECT_EQ(window.points().size(), 2u);
        EXPECT_TRUE(window.problem().isEmpty()) << window.problem().toStdString();
    }
    held.release.set_value(); // lets the left worker end
}

// A log that is not there (a server away) is tried again until it is; the
// message goes with the first good read.
TEST(HistoryWindowLostLog, TriesAgainUntilTheLogAnswers) {
    TempDirectory dir;
    const std::string path = dir.path() + "Logs/loudness.sqlite";
    LoudnessHistoryWindow window("", path);
    window.setTiming(
        {std::chrono::milliseconds(2000), std::chrono::hours(1), std::chrono::milliseconds(50)});
    window.showDay(kService, kDay);
    waitLoaded(window);
    ASSERT_FALSE(window.problem().isEmpty());
    writeFixtureLog(path);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.points().size() == 2; }, 10000));
    EXPECT_TRUE(window.problem().isEmpty()) << window.problem().toStdString();
}
