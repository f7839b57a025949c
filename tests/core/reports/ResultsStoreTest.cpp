#include "core/reports/ResultsStore.h"

#include "core/files/FileSystem.h"
#include "tests/core/reception/RecordedLog.h"
#include "tests/support/SkipRule.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

class RecordedMessages : public UserMessages {
  public:
    void show(const std::string& text, const std::string&, MessageIcon) override {
        std::lock_guard lock(mutex);
        texts.push_back(text);
    }
    std::vector<std::string> all() {
        std::lock_guard lock(mutex);
        return texts;
    }

  private:
    std::mutex mutex;
    std::vector<std::string> texts;
};

ReportRow finished(const std::string& name) {
    ReportRow row;
    row.bIsFinished = true;
    row.name = name;
    row.Integrated = -23.0f;
    return row;
}

// Waits for a condition of the saving thread; the bound only ends a broken
// test, it is no measure of speed.
template <class Fn> bool eventually(Fn&& done) {
    for (int i = 0; i < 400; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return done();
}

class ResultsStoreTest : public ::testing::Test {
  protected:
    std::string file() const { return reportResultsPath(dir.path()); }
    std::string config() const { return dir.path() + kReportResultsFolder; }
    std::vector<std::string> keptFiles() const {
        std::vector<std::string> kept;
        if (std::filesystem::exists(config()))
            for (const auto& e : std::filesystem::directory_iterator(config()))
                if (e.path().filename().string().find(".unreadable-") != std::string::npos)
                    kept.push_back(e.path().string());
        return kept;
    }
    void addRow(int slot, const ReportRow& row) {
        slots.modify(slot, [&](ServiceSlot& s) { s.reportRows.push_back(row); });
    }

    TempDirectory dir;
    SlotTable slots;
    RecordedMessages messages;
};

TEST_F(ResultsStoreTest, ChangesReachTheFileWithoutAnExitSave) {
    ResultsStore store(slots, dir.path(), messages);
    store.load();
    store.startAutoSave();
    addRow(3, finished("first"));
    ASSERT_TRUE(eventually([&] { return readBytes(file()).find("first") != std::string::npos; }));
    // The stopped service's rows are cleared: the file follows.
    slots.modify(3, [](ServiceSlot& s) { s.reportRows.clear(); });
    ASSERT_TRUE(eventually([&] { return readBytes(file()).find("first") == std::string::npos; }));
    store.stopAutoSave();
    SlotTable read;
    ASSERT_TRUE(loadReportResults(read, dir.path()));
    EXPECT_TRUE(read.copy(3).reportRows.empty());
    EXPECT_TRUE(messages.all().empty());
}

TEST_F(ResultsStoreTest, UnchangedListsAreNotWrittenAgain) {
    ResultsStore store(slots, dir.path(), messages);
    store.load();
    addRow(0, finished("x"));
    ASSERT_TRUE(store.saveNow());
    const auto saves = store.saveCount();
    store.startAutoSave();
    // Three looks at the unchanged lists, each a chance to save again.
    ASSERT_TRUE(eventually([&] { return store.lookCount() >= 3; })) << store.lookCount();
    store.stopAutoSave();
    EXPECT_EQ(store.saveCount(), saves);
}

// Files that are there but do not load are kept under another name, byte for
// byte, before anything is written; the user is told once with the reason.
TEST_F(ResultsStoreTest, FileThatDidNotLoadIsKeptAndTold) {
    struct Case {
        const char* name;
        std::string content;
        const char* reason;
    };
    const Case cases[] = {
        {"raw < in a value",
         "<LiveViewer>\r\n<ReportList>\r\n<Name>a < b</Name>\r\n</ReportList>\r\n",
         "Incorrect tag name character"},
        {"wrong root", "<Other/>", "no root element 'LiveViewer'"},
        {"empty", "", "Empty document"},
        {"binary", std::string("\0\1\2<", 4), "unterminated"},
    };
    for (const Case& c : cases) {
        TempDirectory folder;
        std::filesystem::create_directories(folder.path() + kReportResultsFolder);
        const std::string path = reportResultsPath(folder.path());
        writeBytes(path, c.content);
        SlotTable table;
        RecordedMessages told;
        {
            ResultsStore store(table, folder.path(), told);
            EXPECT_EQ(store.load().status, ResultsLoad::Status::Failed) << c.name;
            store.startAutoSave();
            ASSERT_TRUE(eventually([&] { return !told.all().empty(); })) << c.name;
            table.modify(0, [](ServiceSlot& s) { s.reportRows.push_back(finished("new")); });
            ASSERT_TRUE(eventually([&] { return std::filesystem::exists(path); })) << c.name;
        }
        std::vector<std::string> kept;
        for (const auto& e : std::filesystem::directory_iterator(folder.path() + "Config"))
            if (e.path().filename().string().rfind("LiveViewer_LastReportResults.unreadable-", 0) ==
                0)
                kept.push_back(e.path().string());
        ASSERT_EQ(kept.size(), 1u) << c.name;
        EXPECT_EQ(readBytes(kept[0]), c.content) << c.name;
        ASSERT_EQ(told.all().size(), 1u) << c.name;
        EXPECT_NE(told.all()[0].find(kept[0]), std::string::npos) << c.name;
        EXPECT_NE(told.all()[0].find(c.reason), std::string::npos) << told.all()[0];
    }
}

// A list far longer than a running list grows was once loaded whole and
// never trimmed: every new result saved and copied all of it again. The
// lists keep their newest rows from the load on; the whole file is kept once.
TEST_F(ResultsStoreTest, OverLongListsKeepTheirNewestRowsAndTheFileIsKeptWhole) {
    SlotTable written;
    for (int i = 0; i < 60; ++i)
        written.modify(
            0, [&](ServiceSlot& s) { s.reportRows.push_back(finished("a" + std::to_string(i))); });
    for (int i = 0; i < 51; ++i)
        written.modify(
            1, [&](ServiceSlot& s) { s.reportRows.push_back(finished("b" + std::to_string(i))); });
    ASSERT_TRUE(saveReportResults(written, dir.path()));
    const std::string original = readBytes(file());
    {
        ResultsStore store(slots, dir.path(), messages);
        const ResultsLoad outcome = store.load();
        EXPECT_EQ(outcome.status, ResultsLoad::Status::Loaded);
        EXPECT_EQ(outcome.trimmedRows, 9u); // 60 - 51 in the first list, none in the second
        store.startAutoSave();
        ASSERT_TRUE(eventually([&] { return !messages.all().empty(); }));
    }
    const ReportRows first = slots.copy(0).reportRows;
    ASSERT_EQ(first.size(), 51u);
    EXPECT_EQ(first.front().name, "a9");
    EXPECT_EQ(first.back().name, "a59");
    EXPECT_EQ(slots.copy(1).reportRows.size(), 51u);

    std::vector<std::string> kept;
    for (const auto& e : std::filesystem::directory_iterator(config()))
        if (e.path().filename().string().rfind("LiveViewer_LastReportResults.oversized-", 0) == 0)
            kept.push_back(e.path().string());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(readBytes(kept[0]), original);
    SlotTable reread;
    ASSERT_TRUE(loadReportResults(reread, dir.path()));
    EXPECT_EQ(reread.copy(0).reportRows.size(), 51u);
    EXPECT_EQ(reread.copy(0).reportRows.front().name, "a9");
    ASSERT_EQ(messages.all().size(), 1u);
    EXPECT_NE(messages.all()[0].find(kept[0]), std::string::npos) << messages.all()[0];
    EXPECT_NE(messages.all()[0].find("9 rows more"), std::string::npos) << messages.all()[0];
}

// Not a regular file, or a folder where the file cannot be renamed: nothing
// is renamed or written in this run.
TEST_F(ResultsStoreTest, FileThatCannotBeKeptBlocksWriting) {
    std::filesystem::create_directories(config());
    ::mkfifo(file().c_str(), 0666);
    {
        ResultsStore store(slots, dir.path(), messages);
        EXPECT_EQ(store.load().status, ResultsLoad::Status::Failed);
        EXPECT_TRUE(store.writingBlocked());
        addRow(0, finished("x"));
        EXPECT_FALSE(store.saveNow());
    }
    struct stat info {};
    ASSERT_EQ(::lstat(file().c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_TRUE(keptFiles().empty());

    // Unreadable to an ordinary user in a folder the user may not write.
    TempDirectory other;
    const std::string folder = other.path() + kReportResultsFolder;
    std::filesystem::create_directories(folder);
    const std::string path = reportResultsPath(other.path());
    writeBytes(path, "<LiveViewer/>");
    ::chmod(path.c_str(), 0000);
    ::chmod(other.path().c_str(), 0755);
    ::chmod(folder.c_str(), 0555);
    ChildOutcome outcome = asUnprivileged([&] {
        SlotTable table;
        ResultsStore store(table, other.path(), UserMessages::silent());
        bool failed = store.load().status == ResultsLoad::Status::Failed;
        table.modify(0, [](ServiceSlot& s) { s.reportRows.push_back(finished("x")); });
        bool saved = store.saveNow();
        return ChildOutcome{failed && store.writingBlocked() && !saved ? 1 : 0, 0};
    });
    ::chmod(folder.c_str(), 0755);
    ::chmod(path.c_str(), 0644);
    EXPECT_EQ(outcome.ok, 1);
    EXPECT_EQ(readBytes(path), "<LiveViewer/>");
}

// A failed save is told once per cause until a save succeeds again.
TEST_F(ResultsStoreTest, FailedSaveIsToldOncePerCause) {
    ResultsStore store(slots, dir.path(), messages);
    store.load();
    std::filesystem::create_directories(file()); // a folder where the file goes
    addRow(0, finished("a"));
    EXPECT_FALSE(store.saveNow());
    addRow(0, finished("b"));
    EXPECT_FALSE(store.saveNow());
    ASSERT_EQ(messages.all().size(), 1u);
    EXPECT_NE(messages.all()[0].find(file()), std::string::npos);
    EXPECT_NE(messages.all()[0].find("not a regular file"), std::string::npos);

    std::filesystem::remove(file());
    EXPECT_TRUE(store.saveNow());
    std::filesystem::remove(file());
    std::filesystem::create_directories(file());
    addRow(0, finished("c"));
    EXPECT_FALSE(store.saveNow());
    EXPECT_EQ(messages.all().size(), 2u); // told again after the success
}

// The save at exit is the last: its failure goes to the operational log in
// words that fit the end, each time (even a cause told during the run), and
// never to a box, which would hold the exit up.
TEST_F(ResultsStoreTest, FailedSaveAtExitGoesToTheOperationalLogOnly) {
    testlog::RecordedLog log;
    ResultsStore store(slots, dir.path(), messages);
    store.load();
    std::filesystem::create_directories(file()); // a folder where the file goes
    addRow(0, finished("a"));
    EXPECT_FALSE(store.saveNow()); // told during the run: one box
    addRow(0, finished("b"));
    EXPECT_FALSE(store.saveAtExit());
    EXPECT_EQ(messages.all().size(), 1u);
    const std::string line = log.find("could not be saved at exit");
    EXPECT_EQ(line, "error messages: The report results (" + file() +
                        ") could not be saved at exit: not a regular file; the previous "
                        "file is kept")
        << line;
    EXPECT_EQ(log.find("goes on"), "");
}

// Other tools read the file: forbidden control characters are written as "?".
TEST_F(ResultsStoreTest, WrittenFileIsWellFormedToXmllint) {
    if (std::system("command -v xmllint >/dev/null 2>&1") != 0)
        QUELVOX_SKIP_OUTSIDE_CI("xmllint (libxml2-utils) is not installed");
    std::string all;
    for (int b = 1; b < 256; ++b)
        all += static_cast<char>(b);
    ReportRow row = finished(all);
    row.date = "\x01\x1F\x7F<&>\"'";
    addRow(0, row);
    slots.modify(1, [](ServiceSlot& s) { s.serviceName = "tab\tcr\rlf\n\x0B\x0C"; });
    ASSERT_TRUE(saveReportResults(slots, dir.path()));
    EXPECT_EQ(std::system(("xmllint --noout '" + file() + "'").c_str()), 0);
}

} // namespace
