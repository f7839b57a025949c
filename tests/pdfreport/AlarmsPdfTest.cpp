// The alarms section as quelvox-log writes it: what every page says (title,
// period, summary, when, page number), every change once over the pages, a
// period without alarms said so, and the file as cron sees it. Pages read
// back with poppler's pdftotext and pdfinfo. (The request the options make,
// services counted from 1, is tested with the command's other tests.)
#include "core/loudnesslog/LogStorage.h"
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sys/wait.h>

using namespace loudnesslog;

namespace {

constexpr std::int64_t kT0 = 1'797'206'400'000; // 2026-12-14T00:00:00Z
constexpr int kEpisodes = 24;                   // 72 changes: three pages

// Runs the command through the shell and returns its standard output. `status` gets the exit code,
// or -1 when the command did not exit normally; if popen fails, the output is empty and `status`
// keeps its earlier value.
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

// pdftotext reads only the one page, since -f and -l are equal. Runs of blanks become one space,
// so expected text does not depend on how wide the layout makes each column.
std::string pageText(const std::string& file, int page) {
    const std::string n = std::to_string(page);
    return std::regex_replace(run("pdftotext -layout -f " + n + " -l " + n + " '" + file + "' -"),
                              std::regex("[ \t]+"), " ");
}

int pagesOf(const std::string& file) {
    std::smatch m;
    const std::string info = run("pdfinfo '" + file + "'");
    // Yields 0 when pdfinfo prints no "Pages:" line, for example for a missing file, so the
    // page-count assertions fail instead of std::stoi throwing.
    return std::regex_search(info, m, std::regex("\nPages: +([0-9]+)\n")) ? std::stoi(m[1]) : 0;
}

int count(const std::string& text, const std::string& part) {
    int n = 0;
    // Searching again from at + 1 also counts occurrences that overlap.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Each episode of a programme alarm on service 3 raised, acknowledged and
// cleared a minute apart, its programme named P<k>.
LogBatch episodes() {
    LogBatch b;
    for (int k = 0; k < kEpisodes; ++k)
        for (const char* state : {"raised", "acknowledged", "cleared"}) {
            AlarmRecord a;
            // The time comes from the number of records already pushed, so each change is one
            // minute after the last. For example, episode 1's "raised" is the fourth record, at
            // kT0 + 180000 ms. All 72 changes fall in the first 72 minutes of the day.
            a.receivedMs = kT0 + (static_cast<std::int64_t>(b.alarms.size()) * 60'000);
            // Stored as 2; the report line checked below shows it as service 3.
            a.service = 2;
            a.serviceName = "Radio 1";
            a.rule = "programme";
            a.level = "warning";
            a.state = state;
            a.value = 2.5f;
            // The trailing "x" keeps " P1x" from matching inside " P10x", so counting each name
            // stays exact.
            a.detail = "P" + std::to_string(k) + "x";
            a.episode = k + 1;
            // Only acknowledgements carry a user and host, which is why "anna@wall-2" is expected
            // once per episode.
            if (std::string_view(state) == "acknowledged") {
                a.byUser = "anna";
                a.byHost = "wall-2";
            }
            b.alarms.push_back(a);
        }
    return b;
}

class AlarmsPdfTest : public ::testing::Test {
  protected:
    TempDirectory dir;
    // Built from `dir`, which is declared first and so is already constructed here.
    std::string log = dir.path() + "loudness.sqlite";

    void SetUp() override {
        std::string error;
        LogStorage storage(openSqlite(log, error));
        ASSERT_EQ(storage.prepare(error), LogStorage::OpenResult::Ok) << error;
        ASSERT_EQ(storage.write(episodes()), SqlStatus::Ok) << storage.lastError();
    }
    int write(const std::string& file, const std::string& options, std::string& err) {
        int status = -1;
        // The redirections are applied in order: standard error goes into the pipe and standard
        // output is thrown away, so `err` holds only what the tool says on standard error.
        // XDG_RUNTIME_DIR is removed as under cron.
        err = run("env -u XDG_RUNTIME_DIR " QUELVOX_LOG_PROGRAM " --database '" + log + "' -o '" +
                      file + "' alarms --format pdf " + options + " 2>&1 >/dev/null",
                  &status);
        return status;
    }
};

} // namespace

TEST_F(AlarmsPdfTest, EveryPageSaysWhatItIsAndEveryChangeIsShownOnce) {
    const std::string file = dir.path() + "alarms.pdf";
    std::string err;
    ASSERT_EQ(write(file, "--from 2026-12-14 --to 2026-12-15", err), 0) << err;
    EXPECT_EQ(err, "");
    const int pages = pagesOf(file);
    // The 72 rows of one day must spread over exactly three pages.
    ASSERT_EQ(pages, 3);
    std::string all;
    for (int page = 1; page <= pages; ++page) {
        const std::string text = pageText(file, page);
        SCOPED_TRACE("page " + std::to_string(page));
        EXPECT_NE(text.find("Alarms: all services"), std::string::npos) << text;
        EXPECT_NE(text.find("Period 2026-12-14T00:00:00Z to 2026-12-15T00:00:00Z (UTC): 24 "
                            "raised, 24 acknowledged, 24 cleared"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("Page " + std::to_string(page) + " of 3"), std::string::npos);
        EXPECT_NE(text.find("Generated at "), std::string::npos);
        all += text;
    }
    for (int k = 0; k < kEpisodes; ++k)
        EXPECT_EQ(count(all, " P" + std::to_string(k) + "x"), 3) << k;
    EXPECT_EQ(count(all, "anna@wall-2"), kEpisodes);
    // This is the first change, at the start of the period, with the value 2.5 printed signed and
    // in LU.
    EXPECT_NE(all.find("2026-12-14T00:00:00Z 3 Radio 1 programme warning raised +2.5 LU"),
              std::string::npos)
        << all;
}

TEST_F(AlarmsPdfTest, APeriodWithoutAlarmsIsSaidSo) {
    const std::string file = dir.path() + "alarms.pdf";
    std::string err;
    // A day with no alarms still succeeds and writes a file.
    ASSERT_EQ(write(file, "--from 2026-12-20 --to 2026-12-21", err), 0) << err;
    EXPECT_EQ(pagesOf(file), 1);
    const std::string text = pageText(file, 1);
    EXPECT_NE(
        text.find("No alarms logged from 2026-12-20T00:00:00Z to 2026-12-21T00:00:00Z (UTC)."),
        std::string::npos)
        << text;
    // None of the fixture's rows may leak into the empty period.
    EXPECT_EQ(text.find("P0x"), std::string::npos) << text;
}
