// File > Export Loudness Log...: a small SQLite log exported through the
// dialog, across days, to each CSV and to the PDF report, checked row by row
// and page by page; Cancel during an export; a failure that leaves no file.
#include "viewer/loudnesslog/LogExportDialog.h"
#include "core/loudnesslog/LogStorage.h"
#include "tests/support/TempDirectory.h"

#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <regex>
#include <vector>

using namespace loudnesslog;

namespace {

constexpr std::int64_t kDay0 = 1'797'120'000; // 2026-12-13T00:00:00Z
constexpr std::int64_t kDay = 86400;
constexpr int kService = 2;
const Source kSender{0x7F000001, 1234};
const int kColors[4] = {15138790, 0, 15132415, 0};

// Loudness in tenths, as stored; channel maxima in half dB, one byte each.
SecondRow secondAt(int service, std::int64_t second, std::int16_t max, std::int16_t min,
                   std::optional<std::int16_t> integrated, std::optional<std::int16_t> range,
                   std::int16_t target, std::string channels, bool running = true) {
    SecondRow r;
    r.source = kSender;
    r.service = service;
    r.second = second;
    r.running = running;
    r.momentaryMax = max;
    r.momentaryMin = min;
    r.integrated = integrated;
    r.loudnessRange = range;
    r.target = target;
    r.channelMax = std::move(channels);
    return r;
}

struct Result {
    std::int64_t ms;
    int service;
    bool finished;
    const char *date, *eventId, *name, *integrated, *deviation, *inRange, *momentary, *shortTerm;
};

ProgrammeRecord programme(const Result& r) {
    ProgrammeRecord p;
    p.receivedMs = r.ms;
    p.source = kSender;
    p.service = static_cast<std::uint8_t>(r.service);
    p.finished = r.finished;
    p.serviceName = "Night Radio";
    p.date = r.date;
    p.eventId = r.eventId;
    p.name = r.name;
    p.integrated = r.integrated;
    p.deviation = r.deviation;
    p.inRange = r.inRange;
    p.maxMomentaryFault = r.momentary;
    p.maxShortTermFault = r.shortTerm;
    return p;
}

void writeLog(const std::string& path, const LogBatch& batch) {
    std::string error;
    LogStorage storage(openSqlite(path, error));
    ASSERT_EQ(storage.prepare(error), LogStorage::OpenResult::Ok) << error;
    ASSERT_EQ(storage.write(batch), SqlStatus::Ok) << storage.lastError();
}

// Service 3 (the datagrams' index 2) "Night Radio" over 2026-12-13 to 2026-12-15: the last two
// seconds of the 13th, the first of the 14th and noon on the 15th; a result
// (out of range) just before midnight, a recording start and a result (in
// range) just after. Around them, what an export of the three days must
// leave out: the second before and the second after the period, and
// service 3.
LogBatch smallLog() {
    LogBatch b;
    const std::string channels = "\xF4\xF0"; // -12 and -16 half dB
    b.seconds = {
        secondAt(kService, kDay0 + 86398, -200, -250, -230, 50, -230, channels),
        secondAt(kService, kDay0 + 86399, -190, -240, -231, 52, -230, channels),
        secondAt(kService, kDay0 + kDay, -300, -320, -240, 60, -240, ""),
        secondAt(kService, kDay0 + 2 * kDay + 43200, -100, -110, std::nullopt, std::nullopt, -230,
                 std::string(1, '\0'), false),
        secondAt(kService, kDay0 - 1, -50, -60, -50, 10, -230, ""),
        secondAt(kService, kDay0 + 3 * kDay, -50, -60, -50, 10, -230, ""),
        secondAt(kService + 1, kDay0 + 86398, -50, -60, -50, 10, -230, ""),
    };
    for (const Result& r : {
             Result{(kDay0 + 86399) * 1000 + 500, kService, true, "2026-12-13", "EV-1", "Night",
                    "-24.5", "-1.5", "0", "2.0", "1.0"},
             Result{(kDay0 + kDay + 10) * 1000, kService, false, "2026-12-14", "EV-2", "Morning",
                    "", "", "", "", ""},
             Result{(kDay0 + kDay + 30) * 1000, kService, true, "2026-12-14", "EV-2", "Morning",
                    "-23.2", "-0.2", "1", "0", "0"},
             Result{(kDay0 + 86399) * 1000, kService + 1, true, "2026-12-13", "EV-9", "Other",
                    "-30.0", "-7.0", "0", "0", "0"},
             Result{(kDay0 + 3 * kDay) * 1000, kService, true, "2026-12-16", "EV-3", "Later",
                    "-23.0", "0.0", "1", "0", "0"},
         })
        b.programmes.push_back(programme(r));
    b.names.push_back(ServiceName{kDay0 * 1000, kSender, kService, "Night Radio"});
    return b;
}

std::string commandOutput(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe)
        return out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get()))
        out.append(buffer, n);
    return out;
}

// The names in a folder, sorted: what an export left there.
std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs of white space as one space, so table cells compare as one line.
std::string squeezed(const std::string& text) {
    return std::regex_replace(text, std::regex("[ \t]+"), " ");
}

class LogExportDialogTest : public ::testing::Test {
  protected:
    TempDirectory dir;
    std::string path = dir.path() + "Logs/loudness.sqlite";

    void SetUp() override { writeLog(path, smallLog()); }

    // Exports the three days 2026-12-13 to 2026-12-15 of service 3 (index 2).
    bool exportTo(LogExportDialog::What what, const std::string& file, QString& error) {
        LogExportDialog dialog("", path, kColors);
        QSignalSpy finished(&dialog, &LogExportDialog::finished);
        dialog.choose(kService, kDay0, kDay0 + 3 * kDay, what, QString::fromStdString(file));
        dialog.startExport();
        EXPECT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 60000));
        error = dialog.lastError();
        return finished.count() == 1 && finished.at(0).at(0).toBool();
    }
};

struct CsvCase {
    const char* name;
    LogExportDialog::What what;
    std::vector<std::string> lines; // header first; each ends in CR LF in the file
};

class LogExportCsv : public LogExportDialogTest, public ::testing::WithParamInterface<CsvCase> {};

// The service as the wall counts it: the datagrams' index 2 is service 3.
const std::string kSender1 = "127.0.0.1:1234,3,";

// Worked out by hand from the fixture: tenths to one decimal, half dB to dB,
// a minute's mean the mean of its seconds' (max + min) / 2 and its
// integrated value, range and target those of its last second.
const CsvCase kCsvCases[] = {
    {"Seconds",
     LogExportDialog::What::Seconds,
     {"source,service,time_utc,running,momentary_max_lufs,momentary_min_lufs,integrated_lufs,"
      "loudness_range_lu,target_lufs,channel_1_max_db,channel_2_max_db,channel_3_max_db,"
      "channel_4_max_db,channel_5_max_db,channel_6_max_db,channel_7_max_db,channel_8_max_db",
      kSender1 + "2026-12-13T23:59:58Z,1,-20.0,-25.0,-23.0,5.0,-23.0,-6.0,-8.0,,,,,,",
      kSender1 + "2026-12-13T23:59:59Z,1,-19.0,-24.0,-23.1,5.2,-23.0,-6.0,-8.0,,,,,,",
      kSender1 + "2026-12-14T00:00:00Z,1,-30.0,-32.0,-24.0,6.0,-24.0,,,,,,,,",
      kSender1 + "2026-12-15T12:00:00Z,0,-10.0,-11.0,,,-23.0,0.0,,,,,,,"}},
    // 23:59: mean of -22.5 and -21.5 is -22.0; noon: (-10 + -11) / 2 = -10.5.
    {"Minutes",
     LogExportDialog::What::Minutes,
     {"source,service,time_utc,momentary_min_lufs,momentary_max_lufs,momentary_mean_lufs,"
      "integrated_lufs,loudness_range_lu,target_lufs",
      kSender1 + "2026-12-13T23:59:00Z,-25.0,-19.0,-22.0,-23.1,5.2,-23.0",
      kSender1 + "2026-12-14T00:00:00Z,-32.0,-30.0,-31.0,-24.0,6.0,-24.0",
      kSender1 + "2026-12-15T12:00:00Z,-11.0,-10.0,-10.5,,,-23.0"}},
    {"Results",
     LogExportDialog::What::Results,
     {"source,service,service_name,received_utc,kind,date,event_id,programme,integrated_lufs,"
      "deviation_lu,in_range,max_momentary_fault_lu,max_short_term_fault_lu",
      kSender1 +
          "Night Radio,2026-12-13T23:59:59.500Z,result,2026-12-13,EV-1,Night,-24.5,-1.5,0,2.0,1.0",
      kSender1 + "Night Radio,2026-12-14T00:00:10.000Z,start,2026-12-14,EV-2,Morning,,,,,",
      kSender1 + "Night Radio,2026-12-14T00:00:30.000Z,result,2026-12-14,EV-2,Morning,-23.2,-0.2,"
                 "1,0.0,0.0"}},
};

} // namespace

TEST_P(LogExportCsv, HasOneHeaderAndExactlyTheRowsOfThePeriod) {
    const std::string file = dir.path() + "out.csv";
    QString error;
    ASSERT_TRUE(exportTo(GetParam().what, file, error)) << error.toStdString();
    std::string expected;
    for (const std::string& line : GetParam().lines)
        expected += line + "\r\n";
    EXPECT_EQ(readBytes(file), expected);
    EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"Logs", "out.csv"}))
        << "a temporary file was left behind";
}

INSTANTIATE_TEST_SUITE_P(Kinds, LogExportCsv, ::testing::ValuesIn(kCsvCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One page a day with data, each with the service, its period and its
// results; the start of a recording is not a result.
TEST_F(LogExportDialogTest, PdfHasAPageADayWithItsResults) {
    const std::string file = dir.path() + "report.pdf";
    QString error;
    ASSERT_TRUE(exportTo(LogExportDialog::What::Pdf, file, error)) << error.toStdString();
    EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"Logs", "report.pdf"}))
        << "a temporary file was left behind";
    const std::string info = commandOutput("pdfinfo '" + file + "'");
    EXPECT_NE(info.find("\nPages:"), std::string::npos) << info;
    EXPECT_TRUE(std::regex_search(info, std::regex("\nPages: +3\n"))) << info;
    struct Page {
        int number;
        std::vector<std::string> texts;
        std::vector<std::string> absent;
    };
    const Page pages[] = {
        {1,
         {"Loudness report: service 3 Night Radio",
          "Source 127.0.0.1:1234 Period 2026-12-13T00:00:00Z to 2026-12-14T00:00:00Z (UTC)",
          "2026-12-13T23:59:59Z 2026-12-13 EV-1 Night -24.5 -1.5 2.0 1.0 error"},
         {"EV-2", "EV-9", "No programme results"}},
        {2,
         {"Loudness report: service 3 Night Radio",
          "Period 2026-12-14T00:00:00Z to 2026-12-15T00:00:00Z (UTC)",
          "2026-12-14T00:00:30Z 2026-12-14 EV-2 Morning -23.2 -0.2 0.0 0.0 OK"},
         {"EV-1", "00:00:10", "No programme results"}},
        {3,
         {"Loudness report: service 3 Night Radio",
          "Period 2026-12-15T00:00:00Z to 2026-12-16T00:00:00Z (UTC)",
          "No programme results on this day."},
         {"EV-1", "EV-2", "EV-3"}},
    };
    for (const Page& page : pages) {
        const std::string n = std::to_string(page.number);
        const std::string text =
            squeezed(commandOutput("pdftotext -layout -f " + n + " -l " + n + " '" + file + "' -"));
        for (const std::string& t : page.texts)
            EXPECT_NE(text.find(t), std::string::npos) << "page " << n << ": " << t << "\n" << text;
        for (const std::string& t : page.absent)
            EXPECT_EQ(text.find(t), std::string::npos) << "page " << n << ": " << t << "\n" << text;
    }
}

TEST_F(LogExportDialogTest, AFolderThatDoesNotExistFailsAndLeavesNoFile) {
    QString error;
    const std::string file = dir.path() + "missing/out.csv";
    EXPECT_FALSE(exportTo(LogExportDialog::What::Seconds, file, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(std::filesystem::exists(file));
}

namespace {

// Failures of both exports on real files: nothing under the name unless the
// whole file was written, an old file kept, no temporary left, and no flood
// of painter warnings from the PDF writer.
struct FailureCase {
    const char* name;
    LogExportDialog::What what;
    bool folderMissing;
    bool oldFile;
    bool readFails; // the log lost its programmes table: a read fails partway
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

int painterWarnings = 0;
void countPainterWarnings(QtMsgType, const QMessageLogContext&, const QString& text) {
    if (text.contains(QStringLiteral("QPainter")))
        ++painterWarnings;
}

class LogExportFailure : public LogExportDialogTest,
                         public ::testing::WithParamInterface<FailureCase> {};

} // namespace

TEST_P(LogExportFailure, LeavesNoFileAndKeepsTheOldOne) {
    const FailureCase& c = GetParam();
    const std::string folder = dir.path() + "exports";
    if (!c.folderMissing)
        std::filesystem::create_directory(folder);
    const std::string file = folder + "/export.out";
    if (c.oldFile)
        writeBytes(file, "old export\n");
    if (c.readFails) {
        std::string error;
        auto raw = openSqlite(path, error);
        ASSERT_TRUE(raw) << error;
        ASSERT_EQ(raw->execute("DROP TABLE programmes"), SqlStatus::Ok);
    }
    painterWarnings = 0;
    const QtMessageHandler previous = qInstallMessageHandler(countPainterWarnings);
    QString error;
    const bool ok = exportTo(c.what, file, error);
    qInstallMessageHandler(previous);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(painterWarnings, 0);
    if (c.oldFile) {
        EXPECT_EQ(readBytes(file), "old export\n");
    } else {
        EXPECT_FALSE(std::filesystem::exists(file));
    }
    EXPECT_EQ(entriesOf(folder),
              c.oldFile ? std::vector<std::string>{"export.out"} : std::vector<std::string>{})
        << "a temporary file was left behind";
}

using W = LogExportDialog::What;
INSTANTIATE_TEST_SUITE_P(
    Cases, LogExportFailure,
    ::testing::Values(FailureCase{"CsvFolderMissing", W::Results, true, false, false},
                      FailureCase{"PdfFolderMissing", W::Pdf, true, false, false},
                      FailureCase{"CsvReadFailsPartway", W::Results, false, false, true},
                      FailureCase{"CsvReadFailsPartwayKeepsOld", W::Results, false, true, true},
                      FailureCase{"PdfReadFailsPartway", W::Pdf, false, false, true},
                      FailureCase{"PdfReadFailsPartwayKeepsOld", W::Pdf, false, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// ---- Cancel ----
//
// The export itself says when Cancel is pressed: when its progress reaches a
// chosen day the worker waits in the dialog's progress observer, the test
// presses Cancel and lets it go on. Nothing depends on how fast either side
// runs, nor on how the temporary file is named.

constexpr int kLongDays = 20;
constexpr int kSecondsPerDay = 1000;

// Twenty days of service 3 (index 2), 1000 seconds each from midnight.
LogBatch longLog() {
    LogBatch b;
    for (int d = 0; d < kLongDays; ++d) {
        for (int s = 0; s < kSecondsPerDay; ++s)
            b.seconds.push_back(
                secondAt(kService, kDay0 + d * kDay + s, -200, -250, -230, 50, -230, "\xF4\xF0"));
        // A result a day, so every kind of export has records.
        b.programmes.push_back(
            programme(Result{(kDay0 + d * kDay + 900) * 1000, kService, true, "2026-12-13", "EV-L",
                             "Long", "-23.0", "0.0", "1", "0", "0"}));
    }
    return b;
}

// Holds the export on its own thread the first time its progress reaches
// `at` days done, until release(). The wait is bounded (a minute) only so
// that a broken test cannot hang; that the point was reached is asserted.
class CancelPoint {
  public:
    explicit CancelPoint(int at) : at_(at) {}

    // The dialog's progress observer, on the export's thread.
    void heard(int done, int total) {
        if (done != at_ || reached_)
            return;
        std::unique_lock lock(mutex_);
        total_ = total;
        reached_ = true;
        released_.wait_for(lock, std::chrono::minutes(1), [this] { return release_; });
    }
    bool reached() const { return reached_; }
    int total() const { return total_; }
    void release() {
        {
            std::lock_guard lock(mutex_);
            release_ = true;
        }
        released_.notify_all();
    }

  private:
    const int at_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
    std::atomic<bool> reached_{false};
    std::atomic<int> total_{0};
};

// Lets a held export go on when a test ends early, before the dialog (made
// before this) waits for its worker.
struct ReleaseOnExit {
    CancelPoint& point;
    ~ReleaseOnExit() { point.release(); }
};

struct CancelCase {
    const char* name;
    LogExportDialog::What what;
    const char* file;
    int cancelAfterDays; // 0: before the first day
    int progressShown;   // percent: days done of the twenty when cancelled
};

void PrintTo(const CancelCase& c, std::ostream* out) {
    *out << c.name;
}

// The seconds are cancelled in the middle, with two days written; the PDF
// with its first page drawn.
const CancelCase kCancelCases[] = {
    {"SecondsInTheMiddle", LogExportDialog::What::Seconds, "out.csv", 2, 10},
    {"MinutesBeforeTheFirstDay", LogExportDialog::What::Minutes, "out.csv", 0, 0},
    {"ResultsBeforeTheFirstDay", LogExportDialog::What::Results, "out.csv", 0, 0},
    {"PdfAfterTheFirstPage", LogExportDialog::What::Pdf, "report.pdf", 1, 5},
};

class LogExportCancel : public ::testing::TestWithParam<CancelCase> {
  protected:
    TempDirectory dir;
    std::string path = dir.path() + "Logs/loudness.sqlite";

    void SetUp() override { writeLog(path, longLog()); }
};

QPushButton* buttonNamed(QWidget& dialog, const QString& text) {
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

bool showsLabel(QWidget& dialog, const QString& text) {
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        if (label->text() == text)
            return true;
    return false;
}

int progressShown(QWidget& dialog) {
    const auto* bar = dialog.findChild<QProgressBar*>();
    return bar ? bar->value() : -1;
}

} // namespace

TEST_P(LogExportCancel, StopsTheExportAndLeavesNoFile) {
    const CancelCase& c = GetParam();
    const std::string folder = dir.path() + "exports";
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    const std::string file = folder + "/" + c.file;
    CancelPoint point(c.cancelAfterDays);
    LogExportDialog dialog("", path, kColors);
    const ReleaseOnExit release{point};
    dialog.setProgressObserver([&point](int done, int total) { point.heard(done, total); });
    QSignalSpy finished(&dialog, &LogExportDialog::finished);
    dialog.choose(kService, kDay0, kDay0 + kLongDays * kDay, c.what, QString::fromStdString(file));
    dialog.startExport();
    ASSERT_TRUE(dialog.running());
    ASSERT_TRUE(QTest::qWaitFor([&] { return point.reached() || !finished.isEmpty(); }, 60000));
    ASSERT_TRUE(point.reached()) << "the export ended before its cancel point";
    EXPECT_EQ(point.total(), kLongDays);
    QPushButton* cancel = buttonNamed(dialog, QStringLiteral("Cancel"));
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    point.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 60000));
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    EXPECT_EQ(dialog.lastError().toStdString(), "cancelled");
    EXPECT_TRUE(showsLabel(dialog, QStringLiteral("Export failed: cancelled")));
    EXPECT_EQ(progressShown(dialog), c.progressShown) << "the export went on after Cancel";
    EXPECT_NE(buttonNamed(dialog, QStringLiteral("Close")), nullptr);
    EXPECT_EQ(entriesOf(folder), std::vector<std::string>{})
        << "a file or a temporary file was left behind";
    // The same export, not cancelled, then writes the whole file.
    dialog.startExport();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 2; }, 60000));
    EXPECT_TRUE(finished.at(1).at(0).toBool()) << dialog.lastError().toStdString();
    EXPECT_EQ(progressShown(dialog), 100);
    EXPECT_EQ(entriesOf(folder), std::vector<std::string>{c.file});
}

INSTANTIATE_TEST_SUITE_P(Kinds, LogExportCancel, ::testing::ValuesIn(kCancelCases),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {
class LogExportCancel_OneDay : public ::testing::Test {
  protected:
    TempDirectory dir;
    std::string path = dir.path() + "Logs/loudness.sqlite";

    void SetUp() override { writeLog(path, longLog()); }
};
} // namespace

namespace {

// ---- A period with nothing logged, Cancel after the last page, names ----

struct EmptyCase {
    const char* name;
    LogExportDialog::What what;
    const char* file;
};

class LogExportEmpty : public LogExportDialogTest,
                       public ::testing::WithParamInterface<EmptyCase> {};

} // namespace

// A period without a record of the kind writes no file (not a header alone)
// and says so.
TEST_P(LogExportEmpty, SaysSoAndWritesNoFile) {
    const std::string folder = dir.path() + "exports";
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    LogExportDialog dialog("", path, kColors);
    QSignalSpy finished(&dialog, &LogExportDialog::finished);
    // Forty days after the fixture: nothing of any kind.
    dialog.choose(kService, kDay0 + 40 * kDay, kDay0 + 42 * kDay, GetParam().what,
                  QString::fromStdString(folder + "/" + GetParam().file));
    dialog.startExport();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 60000));
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    EXPECT_EQ(entriesOf(folder), std::vector<std::string>{});
    bool said = false;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        said = said || label->text().startsWith(QStringLiteral("Nothing is logged for"));
    EXPECT_TRUE(said) << "the dialog does not say the period is empty";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, LogExportEmpty,
    ::testing::Values(EmptyCase{"Seconds", LogExportDialog::What::Seconds, "out.csv"},
                      EmptyCase{"Minutes", LogExportDialog::What::Minutes, "out.csv"},
                      EmptyCase{"Results", LogExportDialog::What::Results, "out.csv"},
                      EmptyCase{"Pdf", LogExportDialog::What::Pdf, "report.pdf"}),
    [](const auto& info) { return std::string(info.param.name); });

// One day of PDF: Escape while its only page is done and the file not yet
// in place still leaves no file, and the dialog stays open to say so.
TEST_F(LogExportCancel_OneDay, EscapeAfterTheLastPageLeavesNoFile) {
    const std::string folder = dir.path() + "exports";
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    CancelPoint point(1); // held after the one day, before the file is made
    LogExportDialog dialog("", path, kColors);
    const ReleaseOnExit release{point};
    dialog.setProgressObserver([&point](int done, int total) { point.heard(done, total); });
    QSignalSpy finished(&dialog, &LogExportDialog::finished);
    dialog.choose(kService, kDay0, kDay0 + kDay, LogExportDialog::What::Pdf,
                  QString::fromStdString(folder + "/report.pdf"));
    dialog.show();
    dialog.startExport();
    ASSERT_TRUE(QTest::qWaitFor([&] { return point.reached() || !finished.isEmpty(); }, 60000));
    ASSERT_TRUE(point.reached());
    EXPECT_EQ(point.total(), 1);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible()) << "Escape while exporting cancels; it does not close";
    point.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 60000));
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    EXPECT_EQ(dialog.lastError().toStdString(), "cancelled");
    EXPECT_EQ(entriesOf(folder), std::vector<std::string>{})
        << "a file or a temporary file was left behind";
    // Escape once nothing runs closes the dialog.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
}

// The services are listed as the tile menu numbers them, with the names the
// log holds; the period is yesterday, midnight to midnight, local time.
TEST_F(LogExportDialogTest, ListsServicesByNameAndOffersYesterday) {
    LogExportDialog dialog("", path, kColors);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return dialog.serviceText(kService) == QStringLiteral("3. Night Radio"); }, 10000))
        << dialog.serviceText(kService).toStdString();
    EXPECT_EQ(dialog.serviceText(0).toStdString(), "1.");
    const auto edits = dialog.findChildren<QDateTimeEdit*>();
    ASSERT_EQ(edits.size(), 2);
    const QDate today = QDate::currentDate();
    EXPECT_EQ(edits[0]->dateTime(), QDateTime(today.addDays(-1), QTime(0, 0)));
    EXPECT_EQ(edits[1]->dateTime(), QDateTime(today, QTime(0, 0)));
}

// Every label with an access key has the field it names as buddy: a label
// without one shows its '&' and its Alt key reaches nothing.
TEST_F(LogExportDialogTest, EveryAccessKeyLeadsToItsField) {
    LogExportDialog dialog("", path, kColors);
    int withKey = 0;
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        if (!label->text().contains(QRegularExpression(QStringLiteral("&[^&]"))))
            continue;
        ++withKey;
        EXPECT_NE(label->buddy(), nullptr) << label->text().toStdString() << " has no field";
    }
    EXPECT_EQ(withKey, 5) << "Service, From, To, Export and File";
    // The date fields hold line edits of their own, one level further down.
    const auto* file = dialog.findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(file, nullptr);
    bool fileHasItsLabel = false;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        fileHasItsLabel |= label->text() == QStringLiteral("F&ile:") && label->buddy() == file;
    EXPECT_TRUE(fileHasItsLabel) << "F&ile: does not lead to the file name";
}
