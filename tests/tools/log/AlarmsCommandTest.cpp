// quelvox-log alarms: the columns and rows it writes for a small log made
// here, its filters, services counted from 1, and an empty answer told apart
// from a question the log cannot answer.
#include "core/loudnesslog/LogStorage.h"
#include "core/loudnesslog/LogTime.h"
#include "pdfreport/AlarmsPdf.h"
#include "tests/core/loudnesslog/TestDatabase.h"
#include "tools/log/LogCommand.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace loudnesslog;
using logtool::Command;

namespace {

constexpr std::int64_t kT0 = 1'797'206'400'000; // 2026-12-14T00:00:00Z
constexpr const char* kHeader =
    "time,service,service_name,rule,level,state,by,value,unit,detail,source,logger,id\r\n";

AlarmRecord change(std::int64_t ms, int service, const char* name, const char* rule,
                   const char* state, float value, std::int64_t id) {
    AlarmRecord a;
    a.receivedMs = ms;
    a.source = Source{0x7F000001, 0};
    a.service = service;
    a.serviceName = name;
    a.rule = rule;
    a.level = "alarm";
    a.state = state;
    a.value = value;
    a.episode = id;
    return a;
}

class AlarmsCommand : public ::testing::Test {
  protected:
    testdb::TestDatabase db;

    void store(std::vector<AlarmRecord> alarms) {
        LogStorage storage(db.open(), "wall-1");
        std::string error;
        ASSERT_EQ(storage.prepare(error), LogStorage::OpenResult::Ok) << error;
        LogBatch batch;
        batch.alarms = std::move(alarms);
        ASSERT_EQ(storage.write(batch), SqlStatus::Ok) << storage.lastError();
    }
    // The loud service 3 raised, acknowledged and cleared, the system's
    // no-data alarm, and a silent service 1 a day later.
    void storeDay() {
        AlarmRecord acknowledged =
            change(kT0 + 12'000, 2, "Radio 1", "loudness", "acknowledged", -10.04f, 1);
        acknowledged.byUser = "anna";
        acknowledged.byHost = "wall-2";
        AlarmRecord noData =
            change(kT0 + 20'000, AlarmRecord::kSystem, "", "no-data", "raised", 5.0f, 2);
        noData.source = Source{};
        store({change(kT0 + 10'000, 2, "Radio 1", "loudness", "raised", -10.04f, 1), acknowledged,
               change(kT0 + 30'000, 2, "Radio 1", "loudness", "cleared", -10.04f, 1), noData,
               change(kT0 + 86'400'000, 0, "Talk", "silence", "raised", -70.0f, 3)});
    }
    int run(const Command& c, std::string& out, std::string& err) {
        std::ostringstream o, e;
        const int code = logtool::runCommand(c, o, e);
        out = o.str();
        err = e.str();
        return code;
    }
    Command alarms() const {
        Command c;
        c.name = "alarms";
        c.database = db.connection();
        return c;
    }
};

} // namespace

TEST_F(AlarmsCommand, WritesOneRowPerChangeWithServicesCountedFromOne) {
    ASSERT_NO_FATAL_FAILURE(storeDay());
    std::string out, err;
    ASSERT_EQ(run(alarms(), out, err), 0) << err;
    EXPECT_EQ(out, std::string(kHeader) +
                       "2026-12-14T00:00:10.000Z,3,Radio 1,loudness,alarm,raised,,-10.0,LUFS,,"
                       "127.0.0.1,wall-1,1\r\n"
                       "2026-12-14T00:00:12.000Z,3,Radio 1,loudness,alarm,acknowledged,"
                       "anna@wall-2,-10.0,LUFS,,127.0.0.1,wall-1,1\r\n"
                       "2026-12-14T00:00:20.000Z,,,no-data,alarm,raised,,5,s,,,wall-1,2\r\n"
                       "2026-12-14T00:00:30.000Z,3,Radio 1,loudness,alarm,cleared,,-10.0,LUFS,,"
                       "127.0.0.1,wall-1,1\r\n"
                       "2026-12-15T00:00:00.000Z,1,Talk,silence,alarm,raised,,-70.0,LUFS,,"
                       "127.0.0.1,wall-1,3\r\n")
        << out;
}

TEST_F(AlarmsCommand, AsTextOneLinePerChange) {
    ASSERT_NO_FATAL_FAILURE(storeDay());
    Command c = alarms();
    c.format = "text";
    c.to = kT0 / 1000 + 86'400;
    std::string out, err;
    ASSERT_EQ(run(c, out, err), 0) << err;
    EXPECT_EQ(out, "2026-12-14T00:00:10Z  3  Radio 1  loudness  alarm  raised  -10.0 LUFS\n"
                   "2026-12-14T00:00:12Z  3  Radio 1  loudness  alarm  acknowledged  -10.0 LUFS"
                   "  by anna@wall-2\n"
                   "2026-12-14T00:00:20Z  -  (system)  no-data  alarm  raised  5 s\n"
                   "2026-12-14T00:00:30Z  3  Radio 1  loudness  alarm  cleared  -10.0 LUFS\n");
}

// Each filter as the other commands take it; the service is the index the
// options give (--service counts from 1 on the command line).
TEST_F(AlarmsCommand, PeriodServiceAndSourceSelectTheRows) {
    ASSERT_NO_FATAL_FAILURE(storeDay());
    struct Case {
        const char* name;
        std::optional<std::int64_t> from, to; // seconds after kT0
        int service;
        std::optional<std::string> source;
        const char* times; // the rows' seconds after kT0
    };
    const Case cases[] = {
        {"everything", {}, {}, -1, {}, "10 12 20 30 86400"},
        {"from", 12, {}, -1, {}, "12 20 30 86400"},
        {"to is not included", {}, 20, -1, {}, "10 12"},
        {"service 3", {}, {}, 2, {}, "10 12 30"},
        {"service 1 that day", {}, 86'400, 0, {}, ""},
        {"service 32", {}, {}, 31, {}, ""},
        {"source", {}, {}, -1, std::string("127.0.0.1"), "10 12 30 86400"},
    };
    for (const Case& k : cases) {
        Command c = alarms();
        c.format = "text";
        if (k.from)
            c.from = kT0 / 1000 + *k.from;
        if (k.to)
            c.to = kT0 / 1000 + *k.to;
        c.service = k.service;
        c.source = k.source;
        std::string out, err;
        ASSERT_EQ(run(c, out, err), 0) << k.name << ": " << err;
        std::string times;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            const std::optional<std::int64_t> t = parseIsoTime(line.substr(0, line.find(' ')));
            ASSERT_TRUE(t) << line;
            times += (times.empty() ? "" : " ") + std::to_string(*t - kT0 / 1000);
        }
        EXPECT_EQ(times, k.times) << k.name;
    }
}

// Names from the network stay text in a spreadsheet, unless --csv-raw.
TEST_F(AlarmsCommand, FormulaLikeNamesAreNeutralisedUnlessRaw) {
    AlarmRecord a =
        change(kT0, 4, "=HYPERLINK(\"http://x\")", "programme", "acknowledged", -2.5f, 9);
    a.byUser = "+user";
    a.byHost = "host";
    a.detail = "@SUM(1+1)";
    ASSERT_NO_FATAL_FAILURE(store({a}));
    std::string out, err;
    ASSERT_EQ(run(alarms(), out, err), 0) << err;
    EXPECT_EQ(out, std::string(kHeader) +
                       "2026-12-14T00:00:00.000Z,5,\"'=HYPERLINK(\"\"http://x\"\")\",programme,"
                       "alarm,acknowledged,'+user@host,-2.5,LU,'@SUM(1+1),127.0.0.1,wall-1,9\r\n");
    Command raw = alarms();
    raw.csvRaw = true;
    ASSERT_EQ(run(raw, out, err), 0) << err;
    EXPECT_NE(out.find(",+user@host,-2.5,LU,@SUM(1+1),"), std::string::npos) << out;
}

// Nothing in the period is an answer (the header alone, status 0), and so is
// a log from before the alarms were kept; a log whose alarms cannot be read
// is no answer at all (status 1, the reason, no row).
TEST_F(AlarmsCommand, AnEmptyAnswerIsToldApartFromAFailedQuestion) {
    ASSERT_NO_FATAL_FAILURE(store({}));
    std::string out, err;
    EXPECT_EQ(run(alarms(), out, err), 0) << err;
    EXPECT_EQ(out, kHeader);
    EXPECT_EQ(err, "");

    auto raw = db.open();
    ASSERT_EQ(raw->execute("DROP TABLE alarms"), SqlStatus::Ok);
    EXPECT_EQ(run(alarms(), out, err), 1);
    EXPECT_NE(err.find("cannot read the log"), std::string::npos) << err;
    EXPECT_NE(err.find("alarms"), std::string::npos) << err;
    EXPECT_EQ(out, "");

    ASSERT_EQ(raw->execute("DELETE FROM log_schema WHERE version = 3"), SqlStatus::Ok);
    EXPECT_EQ(run(alarms(), out, err), 0) << err;
    EXPECT_EQ(out, kHeader);
}

TEST(AlarmsArguments, AreAcceptedOrRefused) {
    struct Case {
        std::vector<std::string> args;
        bool accepted;
    };
    const Case cases[] = {
        {{"alarms"}, true},
        {{"alarms", "--format", "text", "--from", "2026-12-14", "--to", "2026-12-15"}, true},
        {{"alarms", "--csv-raw"}, true},
        {{"alarms", "--format", "text", "--csv-raw"}, false},
        {{"alarms", "--from", "2026-12-15", "--to", "2026-12-14"}, false},
        {{"alarms", "--format", "pdf", "-o", "alarms.pdf"}, true},
        {{"alarms", "--format", "pdf"}, false}, // a PDF needs a file
    };
    for (const Case& k : cases) {
        Command c;
        std::string error;
        EXPECT_EQ(logtool::parseCommand(k.args, c, error), k.accepted) << k.args.back() << error;
        if (k.accepted) {
            EXPECT_EQ(c.name, "alarms");
        }
    }
    EXPECT_NE(logtool::helpText("").find("  alarms "), std::string::npos);
    EXPECT_NE(logtool::helpText("alarms").find("--service N"), std::string::npos);
}

// What the PDF section is asked to show: the rows of the filters, the
// service counted from 1 in its title, the period from the first alarm when
// --from is not given. Without a PDF writer the build says so.
TEST_F(AlarmsCommand, ThePdfSectionGetsTheRowsAndTheServiceAsTheMenusCountIt) {
    ASSERT_NO_FATAL_FAILURE(storeDay());
    Command c = alarms();
    c.format = "pdf";
    c.output = db.folder() + "alarms.pdf";
    c.service = 2;
    c.to = kT0 / 1000 + 60;
    logtool::AlarmsPdfRequest asked;
    auto writer = [&](const logtool::AlarmsPdfRequest& request, std::string&) {
        asked = request;
        return true;
    };
    std::ostringstream o, e;
    ASSERT_EQ(logtool::runCommand(c, o, e, {}, writer), 0) << e.str();
    EXPECT_EQ(asked.services, "service 3");
    EXPECT_EQ(asked.fromSecond, kT0 / 1000 + 10);
    EXPECT_EQ(asked.toSecond, kT0 / 1000 + 60);
    EXPECT_EQ(asked.outputPath, c.output);
    ASSERT_EQ(asked.alarms.size(), 3u);
    EXPECT_EQ(asked.alarms[1].byUser, "anna");

    std::ostringstream none;
    EXPECT_EQ(logtool::runCommand(c, o, none), 1);
    EXPECT_EQ(none.str(), "quelvox-log: this build cannot write PDF\n");
}
