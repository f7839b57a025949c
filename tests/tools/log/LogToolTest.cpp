// quelvox-log's command line: what it accepts, and what it writes for a
// small log made here.
#include "core/loudnesslog/LogExport.h"
#include "core/loudnesslog/LogStorage.h"
#include "pdfreport/PdfReport.h"
#include "tests/core/loudnesslog/TestDatabase.h"
#include "tests/support/FullDisk.h"
#include "tests/support/SkipRule.h"
#include "tools/log/LogCommand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>
#include <sstream>
#include <tuple>
#include <vector>

using namespace loudnesslog;
using logtool::Command;

// One command line for parseCommand alone, with a name that becomes the test's name once spaces
// turn into underscores, and whether parsing must succeed.
struct ParseCase {
    const char* name;
    std::vector<std::string> args;
    // The value parseCommand must return; when it is false the error text must also be non-empty,
    // so no case is refused silently.
    bool accepted;
};

class ToolArguments : public ::testing::TestWithParam<ParseCase> {};

// Only parsing runs here, so paths such as "d" or "x.sqlite" never need to exist; on a mismatch
// the parser's error is printed to show why the case went the other way.
TEST_P(ToolArguments, AreAcceptedOrRefusedWithAReason) {
    Command c;
    std::string error;
    EXPECT_EQ(logtool::parseCommand(GetParam().args, c, error), GetParam().accepted) << error;
    if (!GetParam().accepted)
        EXPECT_FALSE(error.empty());
}

// Refusals come from the values as well as from missing options: --to before --from is an empty
// period, pdf needs -o and is refused for sources, --csv-raw is refused with text format, and
// --keep-days 0 is refused; a bare "check" with no folder or database is still accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolArguments,
    ::testing::Values(
        ParseCase{
            "results", {"--data-dir", "d", "results", "--service", "1", "--format", "csv"}, true},
        ParseCase{"loudness",
                  {"--data-dir", "d", "loudness", "--service", "32", "--from",
                   "2026-12-14T00:00:00Z", "--to", "2026-12-15T00:00:00Z", "--format", "csv"},
                  true},
        ParseCase{"options after the command", {"check", "--database", "x.sqlite"}, true},
        ParseCase{"help without a database", {"--help"}, true},
        ParseCase{"no command", {"--data-dir", "d"}, false},
        ParseCase{"no database means the viewers folders", {"check"}, true},
        ParseCase{"service missing", {"--data-dir", "d", "results"}, false},
        ParseCase{"service not a number", {"--data-dir", "d", "results", "--service", "1x"}, false},
        ParseCase{"bad time",
                  {"--data-dir", "d", "loudness", "--service", "1", "--from", "today"},
                  false},
        ParseCase{"empty period",
                  {"--data-dir", "d", "loudness", "--service", "1", "--from", "2026-12-15", "--to",
                   "2026-12-14"},
                  false},
        ParseCase{"unknown format",
                  {"--data-dir", "d", "results", "--service", "1", "--format", "xls"},
                  false},
        ParseCase{"pdf without file",
                  {"--data-dir", "d", "results", "--service", "1", "--format", "pdf"},
                  false},
        ParseCase{
            "pdf of sources", {"--data-dir", "d", "sources", "--format", "pdf", "-o", "f"}, false},
        ParseCase{"value missing", {"--data-dir"}, false},
        ParseCase{"two commands", {"--data-dir", "d", "check", "prune"}, false},
        ParseCase{"zero keep days", {"--data-dir", "d", "prune", "--keep-days", "0"}, false},
        ParseCase{"raw csv", {"--data-dir", "d", "services", "--csv-raw"}, true},
        ParseCase{"raw text",
                  {"--data-dir", "d", "results", "--service", "1", "--format", "text", "--csv-raw"},
                  false}),
    [](const auto& info) {
        // gtest accepts only letters, digits and underscores in parameter names, so "pdf without
        // file" is registered as "pdf_without_file".
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// --service counts as the wall's menus and tiles do, 1 to 32; the log keeps
// the datagrams' index, 0 to 31. Anything else is a usage error that names
// the range.
struct ServiceNumberCase {
    // The text given after --service, exactly as typed, before any conversion.
    const char* typed;
    // Otherwise the index expected in command.service, one less than typed: "32" gives 31.
    int index; // -1: refused
};

class ServiceNumber : public ::testing::TestWithParam<ServiceNumberCase> {};

// Only --service varies here; every refusal must quote the range "1 to 32" in its error so the
// user sees what is allowed.
TEST_P(ServiceNumber, IsTypedOneTo32) {
    const ServiceNumberCase& c = GetParam();
    Command command;
    std::string error;
    const bool accepted =
        logtool::parseCommand({"--data-dir", "d", "results", "--service", c.typed}, command, error);
    EXPECT_EQ(accepted, c.index >= 0) << error;
    if (accepted)
        EXPECT_EQ(command.service, c.index);
    else
        EXPECT_NE(error.find("1 to 32"), std::string::npos) << error;
}

// Both ends of the range, one step past each end, a negative number and an empty string cover each
// branch of the conversion.
INSTANTIATE_TEST_SUITE_P(Edges, ServiceNumber,
                         ::testing::Values(ServiceNumberCase{"1", 0}, ServiceNumberCase{"2", 1},
                                           ServiceNumberCase{"31", 30}, ServiceNumberCase{"32", 31},
                                           ServiceNumberCase{"0", -1}, ServiceNumberCase{"33", -1},
                                           ServiceNumberCase{"-1", -1}, ServiceNumberCase{"", -1}),
                         [](const auto& info) {
                             // A test name cannot hold '-' or be empty, so "" gives Empty, "-1"
                             // gives Minus1 and "33" gives Typed33.
                             const std::string typed = info.param.typed;
                             return typed.empty()     ? std::string("Empty")
                                    : typed[0] == '-' ? "Minus" + typed.substr(1)
                                                      : "Typed" + typed;
                         });

namespace {

// Stored times are kept in milliseconds, so kT0 * 1000 + 500 lies half a second after this whole
// second and prints with a ".500Z" fraction.
constexpr std::int64_t kT0 = 1'794'614'400; // 2026-11-14T00:00:00Z

// Each test starts from a log holding one finished programme of service index 1 from a single
// source, written through LogStorage in the same way the program writes it.
class LogToolRun : public ::testing::Test {
  protected:
    // Supplies the log's folder, its path and fresh connections; each open() call gives a separate
    // connection for a new LogStorage.
    testdb::TestDatabase db;
    void SetUp() override {
        LogStorage storage(db.open());
        std::string error;
        // prepare must report Ok before anything is written; an error text is filled in when it
        // does not.
        ASSERT_EQ(storage.prepare(error), LogStorage::OpenResult::Ok);
        LogBatch batch;
        ProgrammeRecord p;
        p.receivedMs = kT0 * 1000 + 500;
        p.source = Source{0x7F000001, 5000};
        // Index 1 in the log, which the command line addresses as --service 2.
        p.service = 1;
        p.finished = true;
        // A comma and double quotes in the name force CSV quoting, so the expected field reads
        // "Radio, ""One""".
        p.serviceName = "Radio, \"One\"";
        p.date = "14.12.2026 00:00";
        p.eventId = "E1";
        p.name = "Late news";
        p.integrated = "-24.0";
        p.deviation = "-1.0";
        p.inRange = "0";
        p.maxMomentaryFault = "1.5";
        // Stored as "0" but expected in CSV as "0.0", while inRange "0" stays "0", so the export
        // reformats the fault columns rather than copying them.
        p.maxShortTermFault = "0";
        batch.programmes.push_back(p);
        ASSERT_EQ(storage.write(batch), SqlStatus::Ok);
    }
    // Stores one more programme, with the service's name as the log keeps it.
    void store(const ProgrammeRecord& p) {
        LogStorage storage(db.open());
        std::string error;
        ASSERT_EQ(storage.prepare(error), LogStorage::OpenResult::Ok);
        LogBatch batch;
        batch.programmes.push_back(p);
        batch.names.push_back(ServiceName{p.receivedMs, p.source, p.service, p.serviceName});
        ASSERT_EQ(storage.write(batch), SqlStatus::Ok);
    }
    // Follows the tool's main path: a parse failure returns kUsage with the parse error in err and
    // leaves out as the caller passed it; otherwise runCommand writes into string streams whose
    // text is handed back with its exit code.
    int run(std::vector<std::string> args, std::string& out, std::string& err) {
        Command c;
        std::string error;
        if (!logtool::parseCommand(args, c, error)) {
            err = error;
            return logtool::kUsage;
        }
        std::ostringstream o, e;
        const int code = logtool::runCommand(c, o, e);
        out = o.str();
        err = e.str();
        return code;
    }
};

} // namespace

TEST_F(LogToolRun, ResultsAsCsvFromTheDataFolder) {
    std::string out, err;
    // --service 2 selects SetUp's index 1, and with no --format the output is CSV with CRLF line
    // ends, one header and one row.
    ASSERT_EQ(run({"--data-dir", db.folder(), "results", "--service", "2"}, out, err), 0) << err;
    EXPECT_EQ(out, "source,service,service_name,received_utc,kind,date,event_id,programme,"
                   "integrated_lufs,deviation_lu,in_range,max_momentary_fault_lu,"
                   "max_short_term_fault_lu\r\n"
                   "127.0.0.1:5000,2,\"Radio, \"\"One\"\"\",2026-11-14T00:00:00.500Z,result,"
                   "14.12.2026 00:00,E1,Late news,-24.0,-1.0,0,1.5,0.0\r\n");
}

// The first and the last service (the datagrams' 0 and 31) read 1 and 32 in
// every output: the services list, results and loudness, as text and CSV.
TEST_F(LogToolRun, EveryOutputShowsTheServiceAsTheWallCountsIt) {
    // Collects one per-second row for each edge service so they can all be written in a single
    // batch after the programmes.
    LogBatch batch;
    for (const int index : {0, 31}) {
        ProgrammeRecord p;
        // One minute past kT0, inside the --from/--to period the loudness cases use below.
        p.receivedMs = (kT0 + 60) * 1000;
        p.source = Source{0x7F000001, 5000};
        // 0 and 31, the lowest and highest indices the log keeps.
        p.service = static_cast<std::uint8_t>(index);
        p.finished = true;
        p.serviceName = "Edge " + std::to_string(index);
        p.date = "14.11.2026 00:01";
        p.eventId = "E" + std::to_string(index);
        p.name = "Edge programme";
        p.integrated = "-23.0";
        // store stops itself with ASSERT, which only returns from store; ASSERT_NO_FATAL_FAILURE
        // carries that stop into this test.
        ASSERT_NO_FATAL_FAILURE(store(p));
        SecondRow r;
        r.source = p.source;
        r.service = index;
        r.second = kT0 + 60;
        r.running = true;
        batch.seconds.push_back(r);
    }
    {
        LogStorage storage(db.open());
        std::string error;
        ASSERT_EQ(storage.prepare(error), LogStorage::OpenResult::Ok) << error;
        ASSERT_EQ(storage.write(batch), SqlStatus::Ok);
    }
    struct Case {
        std::vector<std::string> args;
        std::string shown;
    };
    // Only loudness is given a period; with() adds it to a copy of the arguments it receives.
    const std::string period[] = {"--from", "2026-11-14", "--to", "2026-11-15"};
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), std::begin(period), std::end(period));
        return args;
    };
    // Each case only looks for one fragment, because the output also holds SetUp's programme,
    // shown as service 2; text output separates its columns with two spaces.
    for (const Case& c : {
             Case{{"services"}, "127.0.0.1:5000,1,Edge 0,"},
             Case{{"services"}, "127.0.0.1:5000,32,Edge 31,"},
             Case{{"services", "--format", "text"}, "127.0.0.1:5000  1  Edge 0\n"},
             Case{{"services", "--format", "text"}, "127.0.0.1:5000  32  Edge 31\n"},
             Case{{"results", "--service", "1"}, "127.0.0.1:5000,1,Edge 0,"},
             Case{{"results", "--service", "32"}, "127.0.0.1:5000,32,Edge 31,"},
             Case{{"results", "--service", "32", "--format", "text"}, "127.0.0.1:5000  32  result"},
             Case{with({"loudness", "--service", "1"}), "127.0.0.1:5000,1,2026-11-14T00:01:00Z"},
             Case{with({"loudness", "--service", "32"}), "127.0.0.1:5000,32,2026-11-14T00:01:00Z"},
         }) {
        // --data-dir always comes before the command, then the case's own arguments follow.
        std::vector<std::string> args{"--data-dir", db.folder()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string out, err;
        ASSERT_EQ(run(args, out, err), 0) << err;
        EXPECT_NE(out.find(c.shown), std::string::npos) << c.shown << " not in:\n" << out;
    }
}

// Names from the network holding terminal controls (a window title, a colour,
// clearing the screen, a carriage return, a C1 control) are shown as text
// output with '?' for each control, on one line.
TEST_F(LogToolRun, TextOutputShowsNoTerminalControlFromTheNetwork) {
    // The literal is split so that "2J" is not read into the \x9b escape, because a hex escape
    // takes every hex digit that follows it.
    const std::string hostile = "\x1b]0;PWNED\x07\x1b[31mRED\x1b[2J\rX\xc2\x9b"
                                "2J";
    ProgrammeRecord p;
    p.receivedMs = kT0 * 1000;
    p.source = Source{0x7F000001, 5000};
    p.service = 3;
    p.finished = true;
    p.serviceName = hostile;
    p.date = "14.12.2026 00:00";
    p.eventId = hostile;
    p.name = hostile;
    p.integrated = "-24.0";
    ASSERT_NO_FATAL_FAILURE(store(p));
    // Each control becomes one '?', and the two-byte C1 sequence becomes a single '?', while the
    // printable bytes between them stay as they were.
    const std::string shown = "?]0;PWNED??[31mRED?[2J?X?2J";
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"--data-dir", db.folder(), "services", "--format", "text"},
          std::vector<std::string>{"--data-dir", db.folder(), "results", "--service", "4",
                                   "--format", "text"}}) {
        std::string out, err;
        ASSERT_EQ(run(command, out, err), 0) << err;
        EXPECT_NE(out.find(shown), std::string::npos) << out;
        // The raw bytes are checked against the whole output, not just the expected fragment, so
        // no copy of a name can keep a control.
        for (const char control : {'\x1b', '\x07', '\r'})
            EXPECT_EQ(out.find(control), std::string::npos) << command[2];
        EXPECT_EQ(out.find("\xc2\x9b"), std::string::npos) << command[2];
    }
}

// Names from the network that a spreadsheet would run as formulas: by
// default each text cell gets a ' in front; --csv-raw writes them as logged.
// The negative numbers stay numbers either way.
TEST_F(LogToolRun, FormulaLikeTextCellsAreNeutralisedUnlessRaw) {
    ProgrammeRecord p;
    p.receivedMs = kT0 * 1000;
    p.source = Source{0x7F000001, 5000};
    // Index 2, which the commands below query as --service 3.
    p.service = 2;
    p.finished = true;
    p.serviceName = "+Radio";
    // A lone "-" is also prefixed, while numeric columns such as "-24.0" are not, so the rule is
    // decided per column and not by the first character alone.
    p.date = "-";
    p.eventId = "@SUM(1+1)";
    p.name = "=HYPERLINK(\"http://x\")";
    p.integrated = "-24.0";
    p.deviation = "-1.0";
    p.inRange = "0";
    p.maxMomentaryFault = "0";
    p.maxShortTermFault = "0";
    ASSERT_NO_FATAL_FAILURE(store(p));
    const std::string header = "source,service,service_name,received_utc,kind,date,event_id,"
                               "programme,integrated_lufs,deviation_lu,in_range,"
                               "max_momentary_fault_lu,max_short_term_fault_lu\r\n";
    std::string out, err;
    ASSERT_EQ(run({"--data-dir", db.folder(), "results", "--service", "3"}, out, err), 0) << err;
    // Prefixed cells are '+Radio, '- and '@SUM(1+1); the name contains quotes, so its ' goes
    // inside the CSV quotes, with the inner quotes doubled.
    EXPECT_EQ(out, header +
                       "127.0.0.1:5000,3,'+Radio,2026-11-14T00:00:00.000Z,result,'-,"
                       "'@SUM(1+1),\"'=HYPERLINK(\"\"http://x\"\")\",-24.0,-1.0,0,0.0,0.0\r\n");
    // The same query with --csv-raw writes the cells as logged, but CSV quoting still applies.
    ASSERT_EQ(run({"--data-dir", db.folder(), "results", "--service", "3", "--csv-raw"}, out, err),
              0)
        << err;
    EXPECT_EQ(out, header + "127.0.0.1:5000,3,+Radio,2026-11-14T00:00:00.000Z,result,-,"
                            "@SUM(1+1),\"=HYPERLINK(\"\"http://x\"\")\",-24.0,-1.0,0,0.0,0.0\r\n");
    // The services listing prefixes names by default too.
    ASSERT_EQ(run({"--data-dir", db.folder(), "services"}, out, err), 0) << err;
    EXPECT_NE(out.find(",3,'+Radio,"), std::string::npos) << out;
}

// Results as PDF cover what their CSV covers: without --from and --to,
// everything kept (a result a month old and one of today), titled for what
// they are; the loudness report keeps its own title and its 24 hours.
TEST_F(LogToolRun, ResultsAsPdfCoverEverythingKept) {
    // A second programme stamped an hour before the current time, while SetUp's stays at kT0; this
    // gives one recent and one old result.
    ProgrammeRecord today;
    today.receivedMs = (std::time(nullptr) - 3600) * std::int64_t{1000};
    today.source = Source{0x7F000001, 5000};
    today.service = 1;
    today.finished = true;
    today.eventId = "E2";
    store(today);
    // Records what the PDF writer was handed: the title and how many programmes fall in its query
    // period; -1 until the writer is called.
    struct Asked {
        std::string title;
        int results = -1;
    } asked;
    // Given to runCommand in place of real rendering, it reruns the request's query (seconds
    // turned into milliseconds) on the request's storage and counts the rows; returning true
    // reports success.
    const logtool::PdfWriter pdf = [&](const logtool::PdfRequest& r, std::string&) {
        std::vector<ProgrammeRow> rows;
        const ExportQuery& q = r.query;
        EXPECT_EQ(r.storage->programmes(std::nullopt, q.service, q.fromSecond * 1000,
                                        q.toSecond * 1000, rows),
                  SqlStatus::Ok);
        asked = {r.title, static_cast<int>(rows.size())};
        return true;
    };
    const auto runPdf = [&](const std::string& command) {
        Command c;
        std::string error;
        // pdf needs -o, so it is given before the command along with the data folder.
        EXPECT_TRUE(logtool::parseCommand({"--data-dir", db.folder(), "-o", "r.pdf", command,
                                           "--service", "2", "--format", "pdf"},
                                          c, error))
            << error;
        std::ostringstream o, e;
        EXPECT_EQ(logtool::runCommand(c, o, e, pdf), 0) << e.str();
    };
    // Without --from or --to the results period takes in both programmes, the old one and the
    // recent one.
    runPdf("results");
    EXPECT_EQ(asked.title, "Programme results");
    EXPECT_EQ(asked.results, 2);
    // The loudness default of 24 hours takes in only the programme stored an hour ago.
    runPdf("loudness");
    EXPECT_EQ(asked.title, "Loudness report");
    EXPECT_EQ(asked.results, 1);
}

TEST_F(LogToolRun, OutputFileIsWrittenWholeOrNotAtAll) {
    std::string out, err;
    const std::string file = db.folder() + "results.csv";
    // With -o the export goes to the file alone and standard output stays empty.
    ASSERT_EQ(run({"--database", db.path(), "-o", file, "results", "--service", "2"}, out, err), 0);
    EXPECT_TRUE(out.empty());
    EXPECT_NE(readBytes(file).find("Late news"), std::string::npos);
    // An output folder that does not exist: failure, and no stray file.
    EXPECT_EQ(run({"--database", db.path(), "-o", db.folder() + "none/r.csv", "results",
                   "--service", "2"},
                  out, err),
              1);
    EXPECT_FALSE(err.empty());
}

// -o FILE on real files: the file appears whole or not at all, an old file
// under the name stays as it was on any failure, including a read of the
// log that fails after the header was written and a full disk, and the exit
// status is 1 with one line that says why.
struct OutputCase {
    // Test name, also used by PrintTo.
    const char* name;
    // The exports folder is never created.
    bool folderMissing;
    // A file with known text sits at the target before the run.
    bool oldFile;
    bool readFails; // the programmes table is gone: the header is out, the rows fail
    // 0 when the export must succeed, otherwise 1.
    int exitStatus;
    // Whether the target must hold the new export afterwards.
    bool written;
    bool fullDisk = false;   // a tmpfs with no byte left
    const char* reason = ""; // in the one line on standard error
};

// Lets gtest print a failing case by its name instead of its raw bytes.
void PrintTo(const OutputCase& c, std::ostream* out) {
    *out << c.name;
}

class LogToolOutput : public LogToolRun, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(LogToolOutput, IsWholeOrLeavesTheNameAlone) {
    const OutputCase& c = GetParam();
    std::string folder = db.folder() + "exports";
    // Places a known old file in the given folder when the case asks for one; FullDisk is handed
    // it along with its own folder.
    const auto oldExport = [&](const std::string& in) {
        if (c.oldFile)
            writeBytes(in + "/results.csv", "old export\n");
    };
    std::unique_ptr<FullDisk> disk;
    if (c.fullDisk) {
        disk = std::make_unique<FullDisk>(db.folder() + "disk", oldExport);
        // When the full disk cannot be made, disk->why() goes to QUELVOX_SKIP_OUTSIDE_CI as the
        // reason.
        if (!disk->made())
            QUELVOX_SKIP_OUTSIDE_CI(disk->why());
        folder = disk->folder();
    } else if (!c.folderMissing) {
        std::filesystem::create_directory(folder);
        oldExport(folder);
    }
    const std::string file = folder + "/results.csv";
    // Dropping programmes after SetUp leaves a log whose export can write the header and then
    // fails on the rows.
    if (c.readFails)
        ASSERT_EQ(db.open()->execute("DROP TABLE programmes"), SqlStatus::Ok);
    std::string out, err;
    EXPECT_EQ(run({"--database", db.path(), "-o", file, "results", "--service", "2"}, out, err),
              c.exitStatus);
    EXPECT_TRUE(out.empty());
    // Success leaves err empty; a failure must give exactly one line, holding the reason the
    // operating system or SQLite reports.
    if (c.exitStatus == 0) {
        EXPECT_EQ(err, "");
    } else {
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    }
    // Three outcomes: the new export, the untouched old file, or no file at all.
    if (c.written) {
        EXPECT_NE(readBytes(file).find("Late news"), std::string::npos);
    } else if (c.oldFile) {
        EXPECT_EQ(readBytes(file), "old export\n");
    } else {
        EXPECT_FALSE(std::filesystem::exists(file));
    }
    std::vector<std::string> names;
    std::error_code ignored;
    // The error_code form turns a missing folder into an empty listing instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        names.push_back(entry.path().filename().string());
    // Only the target may be there, so any temporary file left beside it shows up here.
    EXPECT_EQ(names, (c.written || c.oldFile) ? std::vector<std::string>{"results.csv"}
                                              : std::vector<std::string>{})
        << "a temporary file was left behind";
}

// For ReadFailsPartwayKeepsOld: the old file is written and programmes is dropped; the run gives 1
// with "no such table", and the folder still holds only results.csv containing "old export\n".
INSTANTIATE_TEST_SUITE_P(Cases, LogToolOutput,
                         ::testing::Values(OutputCase{"NewFile", false, false, false, 0, true},
                                           OutputCase{"ReplacesOld", false, true, false, 0, true},
                                           OutputCase{"FolderMissing", true, false, false, 1, false,
                                                      false, "No such file or directory"},
                                           OutputCase{"ReadFailsPartway", false, false, true, 1,
                                                      false, false, "no such table"},
                                           OutputCase{"ReadFailsPartwayKeepsOld", false, true, true,
                                                      1, false, false, "no such table"},
                                           OutputCase{"FullDisk", false, false, false, 1, false,
                                                      true, "No space left on device"},
                                           OutputCase{"FullDiskKeepsOld", false, true, false, 1,
                                                      false, true, "No space left on device"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogToolRun, AMissingDatabaseIsAnErrorAndIsNotCreated) {
    std::string out, err;
    // The path is in a subfolder that does not exist, so any attempt to create the log would show
    // up on disk.
    const std::string missing = db.folder() + "other/loudness.sqlite";
    EXPECT_EQ(run({"--database", missing, "check"}, out, err), 1);
    EXPECT_NE(err.find("no loudness log at " + missing), std::string::npos) << err;
    // Besides naming the path, the message must point to --data-dir as another place to look.
    EXPECT_NE(err.find("--data-dir DIR"), std::string::npos)
        << "no hint where else to look: " << err;
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// Another program's database, or a file that is none: every command says
// so once, naming the file once, and changes nothing.
TEST_F(LogToolRun, AFileThatIsNoLoudnessLogIsNamedOnce) {
    // A real SQLite file holding an unrelated table; junk is 4096 bytes of 'x', which is no SQLite
    // file at all.
    const std::string other = db.folder() + "other.sqlite";
    {
        std::string error;
        auto raw = openSqlite(other, error);
        ASSERT_NE(raw, nullptr) << error;
        ASSERT_EQ(raw->execute("CREATE TABLE notes (text TEXT)"), SqlStatus::Ok);
    }
    const std::string junk = db.folder() + "junk.sqlite";
    writeBytes(junk, std::string(4096, 'x'));
    for (const std::string& file : {other, junk}) {
        // The bytes are taken before the three commands and compared after all of them, so a write
        // by any one, prune included, is caught.
        const std::string before = readBytes(file);
        for (const char* command : {"check", "services", "prune"}) {
            std::string out, err;
            EXPECT_EQ(run({"--database", file, command}, out, err), 1) << command;
            std::size_t named = 0;
            // Counts each place the path occurs in err, searching again from one byte past the
            // last hit.
            for (std::size_t at = err.find(file); at != std::string::npos;
                 at = err.find(file, at + 1))
                ++named;
            EXPECT_EQ(named, 1u) << command << ": " << err;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        }
        EXPECT_EQ(readBytes(file), before) << file;
    }
}

TEST_F(LogToolRun, CheckAndPruneReportWhatTheyDid) {
    std::string out, err;
    ASSERT_EQ(run({"--data-dir", db.folder(), "check"}, out, err), 0) << err;
    // Counts are written with a singular or plural noun: "1 row" for programmes, "0 rows" for
    // seconds, which SetUp never filled.
    EXPECT_NE(out.find("programmes: 1 row, "), std::string::npos) << out;
    EXPECT_NE(out.find("seconds: 0 rows\n"), std::string::npos) << out;
    EXPECT_NE(out.find("result: ok"), std::string::npos);
    ASSERT_EQ(run({"--data-dir", db.folder(), "prune", "--detail-days", "1", "--keep-days", "10"},
                  out, err),
              0)
        << err;
    // The expected 1 is SetUp's single programme.
    EXPECT_NE(out.find("results and starts removed: 1"), std::string::npos) << out;
}

// Questions that cannot be answered end with a reason and a failing exit
// status (2 for how the question was asked, 1 for what the log holds);
// an empty answer to a valid question is a header and 0.
struct Question {
    const char* name;
    // Options and command placed after --database and the log's path.
    std::vector<std::string> args; // after --database <the log>
    bool dropTables;               // sources, services and events are gone
    int exitStatus;
    const char* says; // in the error output; "" for none
};

void PrintTo(const Question& q, std::ostream* out) {
    *out << q.name;
}

class LogToolQuestion : public LogToolRun, public ::testing::WithParamInterface<Question> {};

TEST_P(LogToolQuestion, IsAnsweredOrRefusedWithAReason) {
    const Question& q = GetParam();
    // The three tables are dropped after SetUp, so the log is otherwise as prepared.
    if (q.dropTables) {
        auto raw = db.open();
        for (const char* table : {"events", "services", "sources"})
            ASSERT_EQ(raw->execute(std::string("DROP TABLE ") + table), SqlStatus::Ok);
    }
    std::vector<std::string> args{"--database", db.path()};
    args.insert(args.end(), q.args.begin(), q.args.end());
    std::string out, err;
    EXPECT_EQ(run(args, out, err), q.exitStatus) << err;
    // An empty says requires err to be empty as well.
    if (*q.says)
        EXPECT_NE(err.find(q.says), std::string::npos) << err;
    else
        EXPECT_TRUE(err.empty()) << err;
    // A refused question prints nothing on standard output, not even a header.
    if (q.exitStatus != 0)
        EXPECT_TRUE(out.empty()) << out;
}

// Exit 2 cases are the ones the tool refuses by how they were asked, such as loudness as text or a
// period that is empty; exit 1 cases fail on what the log holds; the last is 0 because SetUp
// stored no per-second rows, so loudness gives only its header.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogToolQuestion,
    ::testing::Values(
        Question{"LoudnessEndingBeforeTheDefaultStart",
                 {"loudness", "--service", "2", "--to", "2020-01-01"},
                 false,
                 2,
                 "is empty"},
        Question{"LoudnessStartingAfterNow",
                 {"loudness", "--service", "2", "--from", "2030-01-01"},
                 false,
                 2,
                 "is empty"},
        Question{"UnknownSource",
                 {"results", "--service", "2", "--source", "10.9.9.9"},
                 false,
                 1,
                 "no source 10.9.9.9 (it has 127.0.0.1:5000)"},
        Question{"UnknownSourceOfLoudness",
                 {"loudness", "--service", "2", "--source", "10.9.9.9", "--from", "2026-11-14",
                  "--to", "2026-11-15"},
                 false,
                 1,
                 "no source"},
        Question{
            "LoudnessAsText", {"loudness", "--service", "2", "--format", "text"}, false, 2, "csv"},
        Question{"EventsAsText", {"events", "--format", "text"}, false, 2, "csv"},
        Question{"SourcesWithoutTheirTable", {"sources"}, true, 1, "cannot read the log"},
        Question{"ServicesWithoutTheirTable", {"services"}, true, 1, "cannot read the log"},
        Question{"EventsWithoutTheirTable", {"events"}, true, 1, "cannot read the log"},
        Question{"AnEmptyAnswerIsAnAnswer",
                 {"loudness", "--service", "2", "--source", "127.0.0.1:5000", "--from",
                  "2026-11-14", "--to", "2026-11-15"},
                 false,
                 0,
                 ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A log damaged by hand (a table dropped): every query command that reads
// the lost table fails with the reason and exit status 1, and prints no
// record; a command that does not read it answers as usual.
struct QueryCommand {
    const char* name;
    std::vector<std::string> args;      // after --database <the log>
    // Drives the expectation: dropping any table in this list must fail the command, and dropping
    // any other must not.
    std::vector<std::string> readsFrom; // the tables it reads, worked out from its queries
};

// The minutes resolution also reads seconds, so it lists both tables.
const QueryCommand kQueryCommands[] = {
    {"Sources", {"sources"}, {"sources"}},
    {"Services", {"services"}, {"services", "sources"}},
    {"ResultsCsv", {"results", "--service", "2"}, {"sources", "programmes"}},
    {"ResultsText", {"results", "--service", "2", "--format", "text"}, {"sources", "programmes"}},
    {"LoudnessSeconds",
     {"loudness", "--service", "2", "--from", "2026-11-14", "--to", "2026-11-15"},
     {"sources", "seconds"}},
    {"LoudnessMinutes",
     {"loudness", "--service", "2", "--from", "2026-11-14", "--to", "2026-11-15", "--resolution",
      "minutes"},
     {"sources", "minutes", "seconds"}},
    {"Events", {"events"}, {"events", "sources"}},
};
void PrintTo(const QueryCommand& c, std::ostream* out) {
    *out << c.name;
}

// Crossed with the seven commands, these six tables give 42 cases.
const char* const kLogTables[] = {"sources", "services",   "seconds",
                                  "minutes", "programmes", "events"};

class LogToolLostTable
    : public LogToolRun,
      public ::testing::WithParamInterface<std::tuple<QueryCommand, const char*>> {};

TEST_P(LogToolLostTable, FailsWithTheReasonWhenTheCommandReadsIt) {
    const auto& [command, table] = GetParam();
    // The table is dropped after SetUp's write, through a separate connection.
    ASSERT_EQ(db.open()->execute(std::string("DROP TABLE ") + table), SqlStatus::Ok);
    std::vector<std::string> args{"--database", db.path()};
    args.insert(args.end(), command.args.begin(), command.args.end());
    std::string out, err;
    const int status = run(args, out, err);
    const auto& reads = command.readsFrom;
    // A command that does not read the dropped table must succeed with an empty err.
    if (std::find(reads.begin(), reads.end(), table) == reads.end()) {
        EXPECT_EQ(status, 0) << err;
        EXPECT_EQ(err, "");
        return;
    }
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(err.find("cannot read the log"), std::string::npos) << err;
    EXPECT_NE(err.find(std::string("no such table: ") + table), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // At most the header of a CSV that was under way, never a record.
    EXPECT_LE(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_EQ(out.find("127.0.0.1"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Cases, LogToolLostTable,
                         ::testing::Combine(::testing::ValuesIn(kQueryCommands),
                                            ::testing::ValuesIn(kLogTables)),
                         [](const auto& info) {
                             // Names such as ServicesWithoutsources join the command's name and
                             // the table, as written.
                             return std::string(std::get<0>(info.param).name) + "Without" +
                                    std::get<1>(info.param);
                         });

// Another program's SQLite file: refused, and left exactly as it was (no
// tables added, no WAL switched on, nothing beside it).
TEST_F(LogToolRun, AnotherProgramsDatabaseIsRefusedAndLeftAlone) {
    // A subfolder of its own, so the listing below shows any file created beside the database.
    const std::string other = db.folder() + "other/notes.sqlite";
    std::filesystem::create_directories(db.folder() + "other");
    {
        std::string error;
        auto c = openSqlite(other, error);
        ASSERT_NE(c, nullptr) << error;
        ASSERT_EQ(c->execute("CREATE TABLE notes (text TEXT)"), SqlStatus::Ok);
    }
    const std::string bytes = readBytes(other);
    for (const char* command : {"check", "sources", "prune"}) {
        std::string out, err;
        EXPECT_EQ(run({"--database", other, command}, out, err), 1) << command;
        EXPECT_NE(err.find("not a loudness log"), std::string::npos) << err;
    }
    // Equal bytes show that no table was added and no journal mode was changed inside the file.
    EXPECT_EQ(readBytes(other), bytes);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(db.folder() + "other"))
        names.push_back(entry.path().filename().string());
    // Only the original file may remain, so a WAL or other side file made by the tool would fail
    // here.
    EXPECT_EQ(names, std::vector<std::string>{"notes.sqlite"});
}
