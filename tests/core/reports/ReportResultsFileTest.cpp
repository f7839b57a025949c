/*
 * Tests saving and loading the per-slot report rows in an XML results file under a base
 * directory's Config folder. Each test gets its own temporary directory and SlotTable. Helpers
 * write raw file content, build LiveViewer/ReportList/LastResults markup, and read back a slot's
 * rows or running flag. The cases cover a golden file compared byte for byte and the tenths rule,
 * which stores loudness figures as truncated integers. They also cover random round trips, how
 * lists map to slots by position, defaults for missing children, unusable files that must leave
 * slots untouched, deletion, and failed saves that must keep the previous file.
 */
#include "core/reports/ReportResultsFile.h"

#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <sys/resource.h>

namespace {

// Builds a finished row with fixed dates, flags and loudness values, so callers vary only the name
// and Integrated where the rest of the row is incidental to the test.
ReportRow finishedRow(std::string name, float integrated = -23.0f) {
    ReportRow row;
    row.bIsFinished = true;
    row.date = "2026-12-14 10:30:00";
    row.EventID = "EV";
    row.name = std::move(name);
    row.Integrated = integrated;
    row.bIntegratedInRange = false;
    row.luval = 1.5f;
    row.MMLval = 0.0f;
    row.MSLval = 2.0f;
    return row;
}

class ReportResultsFileTest : public ::testing::Test {
  protected:
    // The path is concatenated straight onto dir.path(), as is "Config" below, so dir.path() ends
    // with a separator.
    std::string file() const { return reportResultsPath(dir.path()); }
    void writeFile(const std::string& content) {
        // The Config folder is created before writing because the results file lives inside it.
        std::filesystem::create_directories(dir.path() + "Config");
        writeBytes(file(), content);
    }
    void addRow(int slot, const ReportRow& row) {
        slots.modify(slot, [&](ServiceSlot& s) { s.reportRows.push_back(row); });
    }
    // Both helpers read a copy of the slot through slots.copy, so each call is a fresh snapshot of
    // the table.
    ReportRows rows(int slot) const { return slots.copy(slot).reportRows; }
    bool running(int slot) const { return slots.copy(slot).running; }

    // A whole file around the given ReportList elements.
    static std::string fileWith(const std::string& lists) {
        // Lines end with CRLF, like the files the save produces.
        return "<LiveViewer>\r\n" + lists + "</LiveViewer>\r\n";
    }
    static std::string listWith(const std::string& results) {
        return "<ReportList><Name>x</Name><LastResults>" + results + "</LastResults></ReportList>";
    }

    TempDirectory dir;
    SlotTable slots;
};

// The service name holds a lone Latin-1 byte and markup characters, and the row name holds quotes
// and an ampersand. The saved bytes must match the golden file exactly, escaping included.
TEST_F(ReportResultsFileTest, OneRowInSlotZeroMatchesTheGoldenFile) {
    ReportRow row;
    row.bIsFinished = true;
    row.date = "2026-12-14 10:30:00";
    row.EventID = "";
    row.name = "News \"&\" 'Weather'";
    row.Integrated = -23.14f;
    row.bIntegratedInRange = true;
    row.luval = 0.5f;
    row.MMLval = 0.0f;
    row.MSLval = 1.25f;
    slots.modify(0, [&](ServiceSlot& s) {
        s.serviceName = "Caf\xE9 <1> & Co";
        s.reportRows.push_back(row);
    });
    ASSERT_TRUE(saveReportResults(slots, dir.path()));
    EXPECT_EQ(readBytes(file()), readBytes(QUELVOX_TEST_DATA_DIR "/results_one_row.xml"));
}

TEST_F(ReportResultsFileTest, GoldenFileLoadsBackByTheTenthsRule) {
    std::filesystem::create_directories(dir.path() + "Config");
    std::filesystem::copy_file(QUELVOX_TEST_DATA_DIR "/results_one_row.xml", file());
    ASSERT_TRUE(loadReportResults(slots, dir.path()));
    ReportRows r = rows(0);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(r[0].bIsFinished);
    EXPECT_EQ(r[0].EventID, "");
    EXPECT_EQ(r[0].name, "News \"&\" 'Weather'");
    EXPECT_FLOAT_EQ(r[0].Integrated, -23.1f);
    EXPECT_FLOAT_EQ(r[0].luval, 0.5f);
    EXPECT_FLOAT_EQ(r[0].MSLval, 1.2f);
    EXPECT_TRUE(running(0));
    EXPECT_EQ(slots.copy(0).serviceName, "Waiting..."); // names are not read
    for (int i = 1; i < SlotTable::kSlotCount; ++i) {
        EXPECT_TRUE(rows(i).empty());
        EXPECT_FALSE(running(i)) << "only slots that receive rows are marked running";
    }
}

// Each figure is multiplied by ten and cut toward zero. For example, -0.05 gives -0.5 and then 0,
// and 99.99 gives 999.9 and then 999. Values beyond the int32 range saturate, infinity gives
// INT_MAX, and NaN gives 0.
TEST(TenthsTest, TruncatesTowardZeroInFloatArithmetic) {
    struct Case {
        float value;
        std::int32_t tenths;
    };
    const Case cases[] = {
        {-23.14f, -231},
        {-23.1f, -231},
        {0.0f, 0},
        {-0.05f, 0},
        {0.05f, 0},
        {1.25f, 12},
        {-70.0f, -700},
        {99.99f, 999},
        {-0.1f, -1},
        {3e9f, INT_MAX},
        {-3e9f, INT_MIN},
        {std::numeric_limits<float>::infinity(), INT_MAX},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toTenths(c.value), c.tenths) << c.value;
}

// integratedFromTenths stops at the first non-digit, so " 12abc" gives 12 and then 1.2, and "x"
// gives 0. loudnessFromTenths reads the text as a double, so "-231.9" gives -23.19 and "1e1" gives
// 10 and then 1.0.
TEST(TenthsTest, ReadsBackWithTheIntegerOrDoubleConversion) {
    EXPECT_FLOAT_EQ(integratedFromTenths("-231"), -23.1f);
    EXPECT_FLOAT_EQ(integratedFromTenths("-231.9"), -23.1f); // integer conversion stops at "."
    EXPECT_FLOAT_EQ(integratedFromTenths(" 12abc"), 1.2f);
    EXPECT_FLOAT_EQ(integratedFromTenths("x"), 0.0f);
    EXPECT_FLOAT_EQ(loudnessFromTenths("-231.9"), -23.19f); // double conversion keeps it
    EXPECT_FLOAT_EQ(loudnessFromTenths("5"), 0.5f);
    EXPECT_FLOAT_EQ(loudnessFromTenths("1e1"), 1.0f);
    EXPECT_FLOAT_EQ(loudnessFromTenths(""), 0.0f);
    // The integer shortcut gives exactly what the double conversion gives.
    for (const char* text : {"0", "-1", "123456789", "-987654321", "1234567890", "16777217",
                             "-16777219", "00012", "+5", "-", "5 "}) {
        // This is the reference path: strtod, narrowed to float, divided by ten in double, then
        // narrowed again. The inputs include integers past 2^24, where float cannot hold every
        // integer, as well as signs, leading zeros, a lone "-" and a trailing space.
        float viaDouble = static_cast<float>(static_cast<float>(std::strtod(text, nullptr)) / 10.0);
        EXPECT_EQ(loudnessFromTenths(text), viaDouble) << text;
    }
}

TEST_F(ReportResultsFileTest, RandomRowsComeBackEqual) {
    // The fixed seed makes every run draw the same rows.
    std::mt19937 random(2026);
    auto randomText = [&random] {
        std::string text;
        // Lengths run from 0 to 11, so empty texts come up too.
        std::size_t length = random() % 12;
        for (std::size_t i = 0; i < length; ++i) {
            // Any byte but zero, which ends a text of the measuring system;
            // markup characters and bytes above 127 come up often.
            const char special[] = {'<', '&', '>', '"', '\'', '\xE9', '\x80', '\xFF', ' ', '\r'};
            // About a third of the characters come from the special list. The rest are drawn from
            // 1 to 255, never zero.
            char c = random() % 3 == 0 ? special[random() % sizeof special]
                                       : static_cast<char>(1 + random() % 255);
            text += c;
        }
        return text;
    };
    auto randomLoudness = [&random] {
        return std::uniform_real_distribution<float>(-80.0f, 20.0f)(random);
    };
    SlotTable expected;
    for (int i = 0; i < SlotTable::kSlotCount; ++i) {
        std::string name = randomText();
        ReportRows list;
        // Each slot gets 0 to 5 rows, so some slots stay empty.
        for (int n = static_cast<int>(random() % 6); n > 0; --n) {
            ReportRow row;
            row.bIsFinished = random() % 2;
            row.date = randomText();
            row.EventID = randomText();
            row.name = randomText();
            row.Integrated = randomLoudness();
            row.bIntegratedInRange = random() % 2;
            row.luval = randomLoudness();
            row.MMLval = randomLoudness();
            row.MSLval = randomLoudness();
            list.push_back(row);
        }
        slots.modify(i, [&](ServiceSlot& s) {
            s.serviceName = name;
            s.reportRows = list;
        });
        // What the tenths rule makes of the numbers, and the file of the
        // control characters that XML 1.0 forbids.
        auto written = [](std::string text) {
            for (char& c : text)
                if (c > 0 && c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                    c = '?';
            return text;
        };
        for (ReportRow& row : list) {
            row.date = written(row.date);
            row.EventID = written(row.EventID);
            row.name = written(row.name);
            row.Integrated = static_cast<float>(toTenths(row.Integrated) / 10.0);
            row.luval = static_cast<float>(static_cast<float>(toTenths(row.luval)) / 10.0);
            row.MMLval = static_cast<float>(static_cast<float>(toTenths(row.MMLval)) / 10.0);
            row.MSLval = static_cast<float>(static_cast<float>(toTenths(row.MSLval)) / 10.0);
        }
        // Only rows are compared, because loading does not read service names.
        expected.modify(i, [&](ServiceSlot& s) { s.reportRows = list; });
    }
    ASSERT_TRUE(saveReportResults(slots, dir.path()));
    SlotTable loaded;
    ASSERT_TRUE(loadReportResults(loaded, dir.path()));
    for (int i = 0; i < SlotTable::kSlotCount; ++i)
        EXPECT_EQ(loaded.copy(i).reportRows, expected.copy(i).reportRows) << "slot " << i;
}

// Each slot takes the list at its position, so slot i must hold only the row named i. The extra
// list must not disturb any slot.
TEST_F(ReportResultsFileTest, ThirtyThirdListIsIgnored) {
    std::string lists;
    for (int i = 0; i < 33; ++i)
        lists += listWith("<Result><name>" + std::to_string(i) + "</name></Result>");
    writeFile(fileWith(lists));
    ASSERT_TRUE(loadReportResults(slots, dir.path()));
    for (int i = 0; i < SlotTable::kSlotCount; ++i) {
        ASSERT_EQ(rows(i).size(), 1u);
        EXPECT_EQ(rows(i)[0].name, std::to_string(i));
    }
}

// The first ReportList has no LastResults but still takes slot 0, which stays empty and not
// running. The <Other/> element between the lists takes no slot.
TEST_F(ReportResultsFileTest, ListsFillSlotsByPositionAndAListWithoutResultsCountsToo) {
    writeFile(fileWith("<ReportList><Name>other</Name></ReportList>" +
                       listWith("<Result><name>b</name></Result>") + "<Other/>" +
                       listWith("<Result><name>c</name></Result>")));
    ASSERT_TRUE(loadReportResults(slots, dir.path()));
    EXPECT_TRUE(rows(0).empty());
    EXPECT_FALSE(running(0));
    ASSERT_EQ(rows(1).size(), 1u);
    EXPECT_EQ(rows(1)[0].name, "b");
    ASSERT_EQ(rows(2).size(), 1u);
    EXPECT_EQ(rows(2)[0].name, "c");
}

// The loader seems to look up children one after another, each search starting past the last child
// found. A child that stands earlier in the Result than the most recent find therefore keeps its
// default.
TEST_F(ReportResultsFileTest, ChildrenBeforeTheOneFoundLastAreNotSeen) {
    writeFile(fileWith(listWith("<Result><name>N</name><date>D</date><bIsFinished>1</bIsFinished>"
                                "<EventID>E</EventID><luval>-5</luval><Integrated>-200</Integrated>"
                                "</Result>")));
    ASSERT_TRUE(loadReportResults(slots, dir.path()));
    ASSERT_EQ(rows(0).size(), 1u);
    ReportRow r = rows(0)[0];
    EXPECT_TRUE(r.bIsFinished); // found first
    EXPECT_EQ(r.date, "");      // stands before bIsFinished
    EXPECT_EQ(r.EventID, "E");  // after it
    EXPECT_EQ(r.name, "");      // before EventID
    EXPECT_FLOAT_EQ(r.Integrated, -20.0f);
    EXPECT_FLOAT_EQ(r.luval, -70.0f); // before Integrated: the unfinished row's value
}

// A bare <Result/> still yields a row with default values. Receiving any row marks the slot
// running.
TEST_F(ReportResultsFileTest, MissingChildrenTakeTheValuesOfAnUnfinishedRow) {
    writeFile(fileWith(listWith("<Result/><Result><EventID>E</EventID></Result>")));
    ASSERT_TRUE(loadReportResults(slots, dir.path()));
    ReportRow unfinished; // bIsFinished false, texts empty, -70.0, in range
    ReportRow withId = unfinished;
    withId.EventID = "E";
    EXPECT_EQ(rows(0), (ReportRows{unfinished, withId}));
    EXPECT_TRUE(running(0));
}

// A list longer than a running list grows keeps its newest rows (it was
// once loaded whole and never trimmed), appended after what is there.
TEST_F(ReportResultsFileTest, LoadAppendsTheNewestRowsAndKeepsTheUnfinishedRule) {
    // The existing "old" row stays in front. Of the 60 rows in the file, only the newest 51 are
    // appended, so trimmedRows is 60 - 51 = 9 and the first appended row is "9".
    addRow(0, finishedRow("old"));
    std::string results;
    for (int i = 0; i < 60; ++i)
        results +=
            "<Result><bIsFinished>0</bIsFinished><name>" + std::to_string(i) + "</name></Result>";
    writeFile(fileWith(listWith(results)));
    // Unlike the bool that loadReportResults returns, loadReportResultsFile reports a status and
    // the count of trimmed rows.
    const ResultsLoad outcome = loadReportResultsFile(slots, dir.path());
    ASSERT_EQ(outcome.status, ResultsLoad::Status::Loaded);
    EXPECT_EQ(outcome.trimmedRows, 9u);
    ReportRows r = rows(0);
    ASSERT_EQ(r.size(), 52u); // "old" and the newest 51 of the file
    EXPECT_EQ(r[0].name, "old");
    EXPECT_EQ(r[1].name, "9");
    EXPECT_EQ(r[51].name, "59");
}

// When present is false, no file is written and content is ignored.
struct BadFileCase {
    const char* name;
    std::string content; // none: no file at all
    bool present;
};

// Lets gtest print the case name when a parameterised test fails.
std::ostream& operator<<(std::ostream& os, const BadFileCase& c) {
    return os << c.name;
}

class UnusableResultsFileTest : public ReportResultsFileTest,
                                public ::testing::WithParamInterface<BadFileCase> {};

// Every case must return false, keep slot 3's row, and leave all slots not running.
TEST_P(UnusableResultsFileTest, ChangesNothing) {
    addRow(3, finishedRow("kept"));
    if (GetParam().present)
        writeFile(GetParam().content);
    EXPECT_FALSE(loadReportResults(slots, dir.path()));
    for (int i = 0; i < SlotTable::kSlotCount; ++i) {
        EXPECT_EQ(rows(i).size(), i == 3 ? 1u : 0u);
        EXPECT_FALSE(running(i));
    }
}

// The unusable files are a missing file, an empty one, a wrong root, a mismatched closing tag, two
// roots, and a file cut off mid-tag.
INSTANTIATE_TEST_SUITE_P(
    Files, UnusableResultsFileTest,
    ::testing::Values(
        BadFileCase{"Missing", "", false}, BadFileCase{"Empty", "", true},
        BadFileCase{"ForeignRoot",
                    "<Other>" + std::string("<ReportList><LastResults><Result><name>x</name>"
                                            "</Result></LastResults></ReportList></Other>"),
                    true},
        BadFileCase{"NestingError",
                    "<LiveViewer><ReportList><LastResults><Result><name>x</name></Result>"
                    "</ReportList></LiveViewer>",
                    true},
        BadFileCase{"RootWithSibling", "<LiveViewer/><LiveViewer/>", true},
        BadFileCase{"Truncated", "<LiveViewer><ReportList><LastResults><Result><name>x</na",
                    true}));

// Rows are cleared in every slot but the running flag is left alone. A second delete with no file
// must not fail, and the Config folder remains.
TEST_F(ReportResultsFileTest, DeleteRemovesFileAndRowsButKeepsRunningFlags) {
    addRow(0, finishedRow("a"));
    addRow(31, finishedRow("b"));
    slots.modify(0, [](ServiceSlot& s) { s.running = true; });
    ASSERT_TRUE(saveReportResults(slots, dir.path()));
    deleteAllReportResults(slots, dir.path());
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_TRUE(rows(0).empty());
    EXPECT_TRUE(rows(31).empty());
    EXPECT_TRUE(running(0));
    deleteAllReportResults(slots, dir.path()); // no file: no error
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "Config"));
}

// Saving into a/b/, which does not exist, creates the folders. A plain file named Config then
// blocks the folder, so the save returns false.
TEST_F(ReportResultsFileTest, SaveCreatesTheFolderChainAndFailsWhereNoneCanBe) {
    TempDirectory other;
    std::string nested = other.path() + "a/b/";
    addRow(0, finishedRow("x"));
    ASSERT_TRUE(saveReportResults(slots, nested));
    EXPECT_TRUE(std::filesystem::exists(reportResultsPath(nested)));

    writeBytes(dir.path() + "Config", "a file where the folder should be");
    EXPECT_FALSE(saveReportResults(slots, dir.path()));
}

// A full disk while writing leaves the previous file whole.
TEST_F(ReportResultsFileTest, FailedSaveKeepsThePreviousFile) {
    addRow(0, finishedRow("first"));
    ASSERT_TRUE(saveReportResults(slots, dir.path()));
    const std::string previous = readBytes(file());
    for (int i = 0; i < 200; ++i)
        addRow(1, finishedRow(std::string(100, 'x')));

    // RLIMIT_FSIZE caps file size for the whole process. Writing past it raises SIGXFSZ, whose
    // default action ends the process, so the signal is ignored for the duration of the save.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // The limit is set 100 bytes above the earlier file. The 200 added rows, each with a 100-byte
    // name, make the new file far larger.
    small.rlim_cur = previous.size() + 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool written = saveReportResults(slots, dir.path());
    // The limit and handler are restored right after the save, so later reads and gtest output are
    // not capped.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(written);
    // The file must still hold the earlier save byte for byte and must still load with its single
    // row.
    EXPECT_EQ(readBytes(file()), previous);
    SlotTable loaded;
    ASSERT_TRUE(loadReportResults(loaded, dir.path()));
    EXPECT_EQ(loaded.copy(0).reportRows.size(), 1u);
}

} // namespace
