// The PDF compliance report: what a manager reads on every page (title,
// source, period, summary, when it was generated, page numbers), results
// that run over a page, days without data, the verdict from every fault,
// names that are long or hold line breaks; and the file whole or not at
// all: a full disk, a missing folder or a failed read leave no file, keep
// the old one, and say why in one line without Qt's painter warnings.
#include "pdfreport/PdfReport.h"
#include "core/loudnesslog/LogStorage.h"
#include "pdfreport/PlotLabels.h"
#include "tests/support/FullDisk.h"
#include "tests/support/SkipRule.h"
#include "tests/support/TempDirectory.h"

#include <QFont>
#include <QFontMetricsF>
#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <sys/wait.h>
#include <vector>

using namespace loudnesslog;

namespace {

constexpr std::int64_t kDay0 = 1'797'120'000; // 2026-12-13T00:00:00Z
constexpr std::int64_t kDay = 86400;
constexpr int kService = 2;
const Source kSender{0x7F000001, 1234};
constexpr int kResults = 30; // more than one page holds

std::string run(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    const int raw = ::pclose(pipe);
    if (status)
        *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

// A page's text with runs of blanks as one space.
std::string pageText(const std::string& file, int page) {
    const std::string n = std::to_string(page);
    return std::regex_replace(run("pdftotext -layout -f " + n + " -l " + n + " '" + file + "' -"),
                              std::regex("[ \t]+"), " ");
}

int pagesOf(const std::string& file) {
    std::smatch m;
    const std::string info = run("pdfinfo '" + file + "'");
    return std::regex_search(info, m, std::regex("\nPages: +([0-9]+)\n")) ? std::stoi(m[1]) : 0;
}

std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

SecondRow secondAt(std::int64_t second) {
    SecondRow r;
    r.source = kSender;
    r.service = kService;
    r.second = second;
    r.running = true;
    r.momentaryMax = -200;
    r.momentaryMin = -250;
    r.integrated = -230;
    r.loudnessRange = 50;
    r.target = -230;
    return r;
}

ProgrammeRecord result(int k, const std::string& name, const char* inRange, const char* momentary,
                       const char* shortTerm) {
    ProgrammeRecord p;
    p.receivedMs = (kDay0 + 600 + k * 1200) * 1000;
    p.source = kSender;
    p.service = kService;
    p.finished = true;
    p.serviceName = "Night\nRadio";
    p.date = "2026-12-13";
    p.eventId = "EV-" + std::to_string(k);
    p.name = name;
    p.integrated = "-23.5";
    p.deviation = "-0.5";
    p.inRange = inRange;
    p.maxMomentaryFault = momentary;
    p.maxShortTermFault = shortTerm;
    return p;
}

const std::string kLongName =
    "Long name " + std::string(180, 'x') + " END"; // far wider than its column

// Service 3 (the datagrams' index 2) over 2026-12-13 to 2026-12-15: on the
// 13th a second of loudness, a recording start and 30 results, three of them
// errors (out of range; in range with a 2.1 LU momentary fault; in range with
// a 0.5 LU short-term fault); nothing on the 14th; on the 15th loudness
// without results.
LogBatch threeDays() {
    LogBatch b;
    b.seconds = {secondAt(kDay0 + 6 * 3600), secondAt(kDay0 + 2 * kDay + 12 * 3600)};
    for (int k = 0; k < kResults; ++k) {
        const std::string name = k == 3 ? "Two\nlines" : k == 4 ? kLongName : "News";
        if (k == 5)
            b.programmes.push_back(result(k, name, "1", "2.1", "0"));
        else if (k == 6)
            b.programmes.push_back(result(k, name, "1", "0", "0.5"));
        else if (k == 7)
            b.programmes.push_back(result(k, name, "0", "0", "0"));
        else
            b.programmes.push_back(result(k, name, "1", "0", "0"));
    }
    ProgrammeRecord start = result(0, "News", "", "", "");
    start.finished = false;
    start.receivedMs -= 60'000;
    start.eventId = "EV-START";
    b.programmes.push_back(start);
    b.names.push_back(ServiceName{kDay0 * 1000, kSender, kService, "Night\nRadio"});
    return b;
}

class PdfReportTest : public ::testing::Test {
  protected:
    TempDirectory dir;
    std::string log = dir.path() + "Logs/loudness.sqlite";
    std::unique_ptr<LogStorage> storage;

    void SetUp() override {
        std::string error;
        storage = std::make_unique<LogStorage>(openSqlite(log, error));
        ASSERT_EQ(storage->prepare(error), LogStorage::OpenResult::Ok) << error;
        ASSERT_EQ(storage->write(threeDays()), SqlStatus::Ok) << storage->lastError();
    }

    bool write(const std::string& file, std::int64_t from, std::int64_t to, std::string& error) {
        logtool::PdfRequest request;
        request.storage = storage.get();
        request.query = ExportQuery{std::nullopt, kService, from, to};
        request.outputPath = file;
        return writePdfReport(request, error);
    }
};

} // namespace

TEST_F(PdfReportTest, EveryPageSaysWhatItIsAndEveryResultIsShownOnce) {
    const std::string file = dir.path() + "report.pdf";
    std::string error;
    ASSERT_TRUE(write(file, kDay0, kDay0 + 3 * kDay, error)) << error;
    const int pages = pagesOf(file);
    ASSERT_GE(pages, 4) << "the 13th needs two pages, the 14th and 15th one each";
    const std::string period = "Report 2026-12-13T00:00:00Z to 2026-12-16T00:00:00Z (UTC): ";
    std::string all;
    int firstDayPages = 0;
    for (int n = 1; n <= pages; ++n) {
        const std::string text = pageText(file, n);
        SCOPED_TRACE("page " + std::to_string(n) + ":\n" + text);
        // The service name's line break is a space; the summary counts
        // results, not the recording start.
        EXPECT_NE(text.find("Loudness report: service 3 Night Radio"), std::string::npos);
        EXPECT_NE(text.find("Source 127.0.0.1:1234 Period "), std::string::npos);
        EXPECT_NE(text.find(period + "30 results, 27 OK, 3 error; 1 of 3 days without data"),
                  std::string::npos);
        EXPECT_TRUE(std::regex_search(
            text,
            std::regex("Generated at 20[0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9:]{8}Z \\(UTC\\)")));
        EXPECT_NE(text.find("Page " + std::to_string(n) + " of " + std::to_string(pages)),
                  std::string::npos);
        if (text.find("Period 2026-12-13T00:00:00Z to 2026-12-14T00:00:00Z") != std::string::npos) {
            ++firstDayPages;
            // Continued pages repeat the table's head row.
            EXPECT_NE(text.find("Received (UTC) Time Event Programme"), std::string::npos);
            EXPECT_EQ(text.find("continued") != std::string::npos, firstDayPages > 1);
        }
        all += text;
    }
    EXPECT_EQ(firstDayPages, pages - 2);
    for (int k = 0; k < kResults; ++k) {
        const std::string id = " EV-" + std::to_string(k) + " ";
        std::size_t count = 0;
        for (std::size_t at = all.find(id); at != std::string::npos; at = all.find(id, at + 1))
            ++count;
        EXPECT_EQ(count, 1u) << id;
    }
    EXPECT_EQ(all.find("EV-START"), std::string::npos) << "a recording start is not a result";
}

TEST_F(PdfReportTest, ResultsAreJudgedByEveryFaultAndNamesStayOnTheirRow) {
    const std::string file = dir.path() + "report.pdf";
    std::string error;
    ASSERT_TRUE(write(file, kDay0, kDay0 + kDay, error)) << error;
    const std::string text = pageText(file, 1);
    struct Row {
        const char* id;
        const char* ends; // integrated deviation MML MSL result
    };
    for (const Row& row :
         {Row{"EV-2", "-23.5 -0.5 0.0 0.0 OK"}, Row{"EV-5", "-23.5 -0.5 2.1 0.0 error"},
          Row{"EV-6", "-23.5 -0.5 0.0 0.5 error"}, Row{"EV-7", "-23.5 -0.5 0.0 0.0 error"}}) {
        std::smatch m;
        EXPECT_TRUE(std::regex_search(text, m, std::regex(std::string(row.id) + " [^\n]*\n")))
            << row.id;
        EXPECT_NE(m.str().find(row.ends), std::string::npos) << m.str();
    }
    EXPECT_NE(text.find("2026-12-13 EV-3 Two lines -23.5"), std::string::npos) << text;
    // The long name is cut with an ellipsis inside its column.
    EXPECT_NE(text.find("EV-4 Long name xxx"), std::string::npos) << text;
    EXPECT_EQ(text.find("END"), std::string::npos) << text;
    EXPECT_NE(text.find("\u2026"), std::string::npos) << text;
    // No tolerance in the log: the band is the default one.
    EXPECT_NE(text.find("green: target -23.0 \u00B11.0 LU"), std::string::npos) << text;
}

// The summary counts in words: one result, one day.
TEST_F(PdfReportTest, TheSummaryCountsOneResultAndOneDayInTheSingular) {
    const std::string file = dir.path() + "report.pdf";
    std::string error;
    ASSERT_TRUE(write(file, kDay0, kDay0 + 1800, error)) << error; // the first result only
    const std::string text = pageText(file, 1);
    EXPECT_NE(text.find(": 1 result, 1 OK, 0 error; 0 of 1 day without data"), std::string::npos)
        << text;
}

TEST_F(PdfReportTest, DaysWithoutDataAreSaidSo) {
    const std::string file = dir.path() + "report.pdf";
    std::string error;
    ASSERT_TRUE(write(file, kDay0 + kDay, kDay0 + 3 * kDay, error)) << error;
    ASSERT_EQ(pagesOf(file), 2);
    const std::string empty = pageText(file, 1), later = pageText(file, 2);
    EXPECT_NE(empty.find("Period 2026-12-14T00:00:00Z to 2026-12-15T00:00:00Z"), std::string::npos);
    EXPECT_NE(empty.find("No loudness or results logged on this day."), std::string::npos) << empty;
    EXPECT_NE(later.find("No programme results on this day."), std::string::npos) << later;
    EXPECT_NE(later.find("0 results, 0 OK, 0 error; 1 of 2 days without data"), std::string::npos)
        << later;

    // A period with nothing at all: one page that says so.
    ASSERT_TRUE(write(file, kDay0 + 10 * kDay, kDay0 + 11 * kDay, error)) << error;
    ASSERT_EQ(pagesOf(file), 1);
    const std::string nothing = pageText(file, 1);
    EXPECT_NE(nothing.find("No loudness or results logged from 2026-12-23T00:00:00Z to "
                           "2026-12-24T00:00:00Z (UTC)."),
              std::string::npos)
        << nothing;
    EXPECT_NE(nothing.find("Page 1 of 1"), std::string::npos) << nothing;
}

// A period that starts or ends inside a minute holds that minute's seconds:
// the day they are on has data, as their CSV of the period shows.
TEST_F(PdfReportTest, APeriodInsideAMinuteHoldsItsSeconds) {
    const std::int64_t lastMinute = kDay0 + 2 * kDay - 60; // 2026-12-14T23:59:00Z
    LogBatch late;
    for (std::int64_t s = lastMinute + 30; s < lastMinute + 60; ++s)
        late.seconds.push_back(secondAt(s));
    ASSERT_EQ(storage->write(late), SqlStatus::Ok) << storage->lastError();
    struct Period {
        const char* what;
        std::int64_t from, to;
        const char* summary;
    };
    const Period periods[] = {
        {"from the first second", lastMinute + 30, lastMinute + 60 + 58 * 60,
         "1 of 2 days without data"},
        {"from inside the seconds", lastMinute + 45, lastMinute + 60, "0 of 1 day without data"},
        {"to inside the seconds", lastMinute, lastMinute + 40, "0 of 1 day without data"},
        {"inside the seconds", lastMinute + 50, lastMinute + 55, "0 of 1 day without data"},
    };
    const std::string file = dir.path() + "report.pdf";
    for (const Period& period : periods) {
        SCOPED_TRACE(period.what);
        std::string error;
        ASSERT_TRUE(write(file, period.from, period.to, error)) << error;
        const std::string first = pageText(file, 1);
        EXPECT_EQ(first.find("No loudness or results logged"), std::string::npos) << first;
        EXPECT_NE(first.find("Period 2026-12-14T"), std::string::npos) << first;
        EXPECT_NE(first.find(period.summary), std::string::npos) << first;
    }
}

namespace {

struct Word {
    std::string text;
    double left, top, right, bottom; // points
};

// The words of a page and their boxes, as poppler reads them from the PDF.
std::vector<Word> wordsOf(const std::string& file, int page) {
    const std::string n = std::to_string(page);
    const std::string html = run("pdftotext -bbox -f " + n + " -l " + n + " '" + file + "' -");
    const std::regex word("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" "
                          "yMax=\"([0-9.]+)\">([^<]*)</word>");
    std::vector<Word> words;
    for (std::sregex_iterator it(html.begin(), html.end(), word), end; it != end; ++it)
        words.push_back({(*it)[5], std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]),
                         std::stod((*it)[4])});
    return words;
}

// More than a hairline (0.1 pt) shared in both directions.
bool overlap(const Word& a, const Word& b) {
    constexpr double kHairline = 0.1;
    return std::min(a.right, b.right) - std::max(a.left, b.left) > kHairline &&
           std::min(a.bottom, b.bottom) - std::max(a.top, b.top) > kHairline;
}

} // namespace

// The "-50" of the loudness scale overlapped the "00:00" of the hours at the
// plot's lower left. No two words of any page touch: the scales, the legend
// above the plot, the header, the table and the footer, read back from the
// written PDF.
TEST_F(PdfReportTest, NoTwoWordsOverlap) {
    const std::string file = dir.path() + "report.pdf";
    std::string error;
    ASSERT_TRUE(write(file, kDay0, kDay0 + 3 * kDay, error)) << error;
    const int pages = pagesOf(file);
    ASSERT_GE(pages, 4);
    for (int n = 1; n <= pages; ++n) {
        const std::vector<Word> words = wordsOf(file, n);
        ASSERT_GT(words.size(), 20u) << "page " << n;
        for (std::size_t i = 0; i < words.size(); ++i)
            for (std::size_t j = i + 1; j < words.size(); ++j)
                EXPECT_FALSE(overlap(words[i], words[j]))
                    << "page " << n << ": '" << words[i].text << "' at " << words[i].left << ","
                    << words[i].top << " and '" << words[j].text << "' at " << words[j].left << ","
                    << words[j].top;
    }
    // Both scales are there, each label once, on the plot's page.
    std::vector<std::string> texts;
    for (const Word& w : wordsOf(file, 1))
        texts.push_back(w.text);
    for (const char* label : {"-5", "-50", "00:00", "12:00", "24:00"})
        EXPECT_EQ(std::count(texts.begin(), texts.end(), label), 1) << label;
}

// The scale labels of plots from a page's width down to a thumbnail, in the
// report's font and bigger: pairwise apart, on the page, and the ends of
// both scales labelled wherever they fit.
TEST(PlotLabels, NeverOverlapOnAnyPlot) {
    const struct {
        QRectF plot;
        int points;
        double pageRight;
        bool ends; // both ends of both scales labelled
    } cases[] = {
        {{360, 720, 6420, 1520}, 7, 6540, true},  // the report: A4 landscape at 600 dpi
        {{360, 720, 4000, 2600}, 7, 4480, true},  // A4 portrait
        {{360, 720, 6420, 1520}, 14, 6540, true}, // a bigger font: "24:00" pushed onto the page
        {{360, 720, 1200, 600}, 7, 1600, true},   // a small plot: fewer labels
        {{0, 0, 200, 40}, 9, 200, false},         // a thumbnail, no margins: "-50" left out
    };
    for (const auto& c : cases) {
        QFont font(QStringLiteral("Liberation Sans"));
        font.setPixelSize(c.points * 600 / 72);
        const std::vector<pdfreport::PlotLabel> labels =
            pdfreport::plotLabels(c.plot, -5, -50, QFontMetricsF(font), 0, c.pageRight);
        SCOPED_TRACE(c.plot.width());
        std::vector<QString> texts;
        for (std::size_t i = 0; i < labels.size(); ++i) {
            texts.push_back(labels[i].text);
            EXPECT_GE(labels[i].box.left(), 0) << labels[i].text.toStdString();
            EXPECT_LE(labels[i].box.right(), c.pageRight) << labels[i].text.toStdString();
            for (std::size_t j = i + 1; j < labels.size(); ++j)
                EXPECT_FALSE(labels[i].box.intersects(labels[j].box))
                    << labels[i].text.toStdString() << " and " << labels[j].text.toStdString();
        }
        for (const char* end : {"-5", "-50", "00:00", "24:00"})
            if (c.ends)
                EXPECT_EQ(std::count(texts.begin(), texts.end(), QString::fromLatin1(end)), 1)
                    << end;
        EXPECT_GE(texts.size(), 2u);
    }
}

namespace {

int painterWarnings = 0;
void countPainterWarnings(QtMsgType, const QMessageLogContext&, const QString& text) {
    if (text.contains(QStringLiteral("QPainter")))
        ++painterWarnings;
}

struct FailureCase {
    const char* name;
    bool folderMissing;
    bool fullDisk;
    const char* lostTable; // a table the log lost (a log damaged by hand); "" none
    bool oldFile;
    const char* reason;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class PdfReportFailure : public PdfReportTest, public ::testing::WithParamInterface<FailureCase> {};

} // namespace

TEST_P(PdfReportFailure, LeavesNoFileKeepsTheOldOneAndSaysWhyOnce) {
    const FailureCase& c = GetParam();
    std::string folder = dir.path() + "exports";
    const auto oldReport = [&](const std::string& in) {
        if (c.oldFile)
            writeBytes(in + "/report.pdf", "old report\n");
    };
    std::unique_ptr<FullDisk> disk;
    if (c.fullDisk) {
        // Room for all of the report but its last page of bytes: the disk
        // fills in the last write, which then comes out short, as it did
        // for users (a write that fails whole is the easy case).
        std::string probeError;
        const std::string probe = dir.path() + "probe.pdf";
        ASSERT_TRUE(write(probe, kDay0, kDay0 + 3 * kDay, probeError)) << probeError;
        const auto size = static_cast<long>(std::filesystem::file_size(probe));
        std::filesystem::remove(probe);
        disk = std::make_unique<FullDisk>(dir.path() + "disk", oldReport, (size - 1) / 4096 * 4096);
        if (!disk->made())
            QUELVOX_SKIP_OUTSIDE_CI(disk->why());
        folder = disk->folder();
    } else if (!c.folderMissing) {
        std::filesystem::create_directory(folder);
        oldReport(folder);
    }
    if (*c.lostTable) {
        std::string openError;
        auto raw = openSqlite(log, openError);
        ASSERT_TRUE(raw) << openError;
        ASSERT_EQ(raw->execute(std::string("DROP TABLE ") + c.lostTable), SqlStatus::Ok);
    }
    const std::string file = folder + "/report.pdf";
    painterWarnings = 0;
    const QtMessageHandler previous = qInstallMessageHandler(countPainterWarnings);
    std::string error;
    const bool ok = write(file, kDay0, kDay0 + 3 * kDay, error);
    qInstallMessageHandler(previous);
    EXPECT_FALSE(ok);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_EQ(painterWarnings, 0);
    if (c.oldFile)
        EXPECT_EQ(readBytes(file), "old report\n");
    EXPECT_EQ(entriesOf(folder),
              c.oldFile ? std::vector<std::string>{"report.pdf"} : std::vector<std::string>{})
        << "a file or a temporary file was left";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PdfReportFailure,
    ::testing::Values(
        FailureCase{"FolderMissing", true, false, "", false, "No such file or directory"},
        FailureCase{"FullDisk", false, true, "", false, "No space left on device"},
        FailureCase{"FullDiskKeepsOld", false, true, "", true, "No space left on device"},
        FailureCase{"ReadFails", false, false, "programmes", false, "no such table"},
        FailureCase{"ReadFailsKeepsOld", false, false, "programmes", true, "no such table"},
        FailureCase{"SourcesLost", false, false, "sources", false, "no such table: sources"},
        FailureCase{"ServicesLost", false, false, "services", false, "no such table: services"},
        FailureCase{"MinutesLost", false, false, "minutes", false, "no such table: minutes"}),
    [](const auto& info) { return std::string(info.param.name); });

// quelvox-log writing a report, as cron runs it: nothing on standard error
// when it works, and one line when the folder is missing (Qt is not even
// started then). XDG_RUNTIME_DIR is unset, as it is under cron.
TEST_F(PdfReportTest, TheToolSaysNothingOrOneLine) {
    struct Case {
        std::string file;
        int status;
        std::string stderrText;
    };
    const std::string missing = dir.path() + "missing/report.pdf";
    for (const Case& c :
         {Case{dir.path() + "report.pdf", 0, ""},
          Case{missing, 1,
               "quelvox-log: cannot write " + missing + ": No such file or directory\n"}}) {
        int status = -1;
        const std::string err =
            run("env -u XDG_RUNTIME_DIR " QUELVOX_LOG_PROGRAM " --database '" + log + "' -o '" +
                    c.file +
                    "' loudness --service 3 --from 2026-12-13 --to 2026-12-14 --format pdf "
                    "2>&1 >/dev/null",
                &status);
        EXPECT_EQ(status, c.status) << err;
        EXPECT_EQ(err, c.stderrText);
    }
    EXPECT_GE(pagesOf(dir.path() + "report.pdf"), 1);
}

// quelvox-log's results as PDF cover what their CSV covers: without --from
// and --to every result kept (the fixture's are days old), not the last 24
// hours, and the report is titled for what it is.
TEST_F(PdfReportTest, TheToolsResultsReportHoldsEveryResultKept) {
    const std::string file = dir.path() + "results.pdf";
    int status = -1;
    const std::string err = run(QUELVOX_LOG_PROGRAM " --database '" + log + "' -o '" + file +
                                    "' results --service 3 --format pdf 2>&1 >/dev/null",
                                &status);
    ASSERT_EQ(status, 0) << err;
    const std::string first = pageText(file, 1);
    EXPECT_NE(first.find("Programme results: service 3"), std::string::npos) << first;
    EXPECT_NE(first.find(": 30 results, 27 OK, 3 error"), std::string::npos) << first;
    EXPECT_NE(run("pdfinfo '" + file + "'").find("Programme results"), std::string::npos);
}
