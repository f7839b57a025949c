// ISO 8601 times and RFC 4180 fields, as the exports and the tool read and
// write them.
#include "core/loudnesslog/CsvWriter.h"
#include "core/loudnesslog/LogExport.h"
#include "core/loudnesslog/LogText.h"
#include "core/loudnesslog/LogTime.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace loudnesslog;

// Each case pairs a text with the UTC seconds since 1970 that parseIsoTime must return, or nullopt
// where the text must be refused. For example, 10:15:30 is 10*3600 + 15*60 + 30 = 36930 seconds
// into the day.
struct TimeCase {
    const char* text;
    std::optional<std::int64_t> seconds;
};

class IsoTimeParse : public ::testing::TestWithParam<TimeCase> {};

TEST_P(IsoTimeParse, ReadsTheTimeOrRefusesTheText) {
    // The text is streamed after the check so that a failing case names its input.
    EXPECT_EQ(parseIsoTime(GetParam().text), GetParam().seconds) << GetParam().text;
}

// Expected values worked out by hand: 2026-12-14 is day 20801 since 1970.
INSTANTIATE_TEST_SUITE_P(
    Cases, IsoTimeParse,
    ::testing::Values(TimeCase{"1970-01-01T00:00:00Z", 0}, TimeCase{"2026-12-14", 20801LL * 86400},
                      TimeCase{"2026-12-14T00:00:00Z", 20801LL * 86400},
                      TimeCase{"2026-12-14T10:15:30Z", 20801LL * 86400 + 36930},
                      TimeCase{"2026-12-14T10:15Z", 20801LL * 86400 + 36900},
                      TimeCase{"2026-12-14 10:15:30", 20801LL * 86400 + 36930},
                      TimeCase{"2026-12-14T10:15:30+01:00", 20801LL * 86400 + 36930 - 3600},
                      TimeCase{"2026-12-14T10:15:30-02:30", 20801LL * 86400 + 36930 + 9000},
                      TimeCase{"2024-02-29", 19782LL * 86400}, TimeCase{"2025-02-29", std::nullopt},
                      TimeCase{"2026-13-01", std::nullopt},
                      TimeCase{"2026-12-14T24:00:00Z", std::nullopt},
                      TimeCase{"2026-12-14T10:15:30Zjunk", std::nullopt},
                      TimeCase{"yesterday", std::nullopt}, TimeCase{"", std::nullopt},
                      TimeCase{"2026-1-14", std::nullopt}));

// Whole seconds are written with a trailing Z, and isoMilliseconds adds a three-digit fraction. So
// 25 ms past 10:15:30 is written as .025, not .25.
TEST(IsoTimeFormat, WritesUtcWithAndWithoutMilliseconds) {
    EXPECT_EQ(isoSeconds(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(isoSeconds(20801LL * 86400 + 36930), "2026-12-14T10:15:30Z");
    // The -1 case expects 23:59:59.999 on the previous day. The split of milliseconds into seconds
    // and remainder must round towards the past, not towards zero, or it would print 00:00:00 with
    // a negative fraction.
    EXPECT_EQ(isoMilliseconds((20801LL * 86400 + 36930) * 1000 + 25), "2026-12-14T10:15:30.025Z");
    // Before 1970 the milliseconds still count forwards within the second.
    EXPECT_EQ(isoMilliseconds(-1), "1969-12-31T23:59:59.999Z");
}

// Writing and then reading back must give the same second. 1797206399 is 20801 * 86400 - 1, the
// last second before midnight on 2026-12-14, so a day boundary is crossed.
TEST(IsoTimeFormat, ParsesWhatItWrites) {
    for (std::int64_t t : {0LL, 951782400LL, 1797206399LL, 4102444800LL})
        EXPECT_EQ(parseIsoTime(isoSeconds(t)), t);
}

// The name becomes the test's name, field is the text given to CsvWriter, and written is the exact
// bytes expected for that first cell.
struct CsvCase {
    const char* name;
    std::string field;
    std::string written;
};

class CsvField : public ::testing::TestWithParam<CsvCase> {};

// A second cell "x" follows the field so that the expected text also shows the comma separator and
// the CRLF that endRecord appends.
TEST_P(CsvField, IsQuotedOnlyWhenNeeded) {
    std::ostringstream out;
    CsvWriter csv(out);
    csv.text(GetParam().field).text("x");
    csv.endRecord();
    EXPECT_EQ(out.str(), GetParam().written + ",x\r\n");
}

// In the broken utf8 case, a lone 0xC3 is not valid UTF-8, so the text is taken as Latin-1 and the
// byte becomes C3 83.
INSTANTIATE_TEST_SUITE_P(
    Cases, CsvField,
    ::testing::Values(CsvCase{"plain", "News", "News"}, CsvCase{"empty", "", ""},
                      CsvCase{"comma", "a,b", "\"a,b\""},
                      CsvCase{"quote", "say \"hi\"", "\"say \"\"hi\"\"\""},
                      CsvCase{"newline", "a\nb", "\"a\nb\""}, CsvCase{"cr", "a\rb", "\"a\rb\""},
                      CsvCase{"utf8 kept",
                              "Fran\xC3\xA7"
                              "ais",
                              "Fran\xC3\xA7"
                              "ais"},
                      // A single-byte text is Latin-1: c-cedilla 0xE7 becomes C3 A7.
                      CsvCase{"latin1 converted",
                              "Fran\xE7"
                              "ais",
                              "Fran\xC3\xA7"
                              "ais"},
                      CsvCase{"broken utf8", "\xC3", "\xC3\x83"}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so "utf8 kept" becomes
        // utf8_kept.
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// Text cells from the network that a spreadsheet would run: by default
// written with a ' in front (and quoted when they need it), with Raw as they
// came. Numbers are numbers either way: only text cells are changed.
struct FormulaCase {
    // neutralised is the expected cell with the default CsvCells::Neutralised, and raw is the
    // expected cell with CsvCells::Raw.
    const char* name;
    std::string field;
    std::string neutralised;
    std::string raw;
};

class CsvFormulaCell : public ::testing::TestWithParam<FormulaCase> {};

TEST_P(CsvFormulaCell, IsNeutralisedByDefaultAndKeptWhenRaw) {
    // Both modes run through the same record. The number -23.0 and the integer -5 start with a
    // minus sign, yet they come out unprefixed in either mode, which shows that only text cells
    // get the apostrophe.
    for (CsvCells cells : {CsvCells::Neutralised, CsvCells::Raw}) {
        std::ostringstream out;
        CsvWriter csv(out, cells);
        csv.text(GetParam().field).number(-23.0).integer(-5);
        csv.endRecord();
        const std::string& cell =
            cells == CsvCells::Neutralised ? GetParam().neutralised : GetParam().raw;
        EXPECT_EQ(out.str(), cell + ",-23.0,-5\r\n");
    }
}

// In hyperlink, the comma and quotes force quoting, and the apostrophe goes inside the quotes. The
// carriage return case is both prefixed and quoted, while tab is only prefixed. In "a=b" and " =1"
// the first character is not a trigger, so they are left alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, CsvFormulaCell,
    ::testing::Values(FormulaCase{"hyperlink", "=HYPERLINK(\"http://x\",\"y\")",
                                  "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"",
                                  "\"=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
                      FormulaCase{"at sum", "@SUM(1+1)", "'@SUM(1+1)", "@SUM(1+1)"},
                      FormulaCase{"plus", "+1+1", "'+1+1", "+1+1"},
                      FormulaCase{"minus", "-2+3", "'-2+3", "-2+3"},
                      FormulaCase{"tab", "\tx", "'\tx", "\tx"},
                      FormulaCase{"carriage return", "\r=1", "\"'\r=1\"", "\"\r=1\""},
                      FormulaCase{"equals inside", "a=b", "a=b", "a=b"},
                      FormulaCase{"space first", " =1", " =1", " =1"},
                      FormulaCase{"empty", "", "", ""},
                      // A single-byte name: still neutralised, and converted to UTF-8.
                      FormulaCase{"latin1", "=Caf\xE9", "'=Caf\xC3\xA9", "=Caf\xC3\xA9"}),
    [](const auto& info) {
        // The names are made the same way as in the CsvField cases.
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST(CsvNumbers, OneDecimalWithPointWhateverTheLocale) {
    EXPECT_EQ(fixedNumber(-23.45, 1), "-23.4"); // -23.45 is -23.4499... in binary
    // -0.04 rounds to zero and must not be written as "-0.0".
    EXPECT_EQ(fixedNumber(-0.04, 1), "0.0");
    EXPECT_EQ(fixedNumber(5.0, 1), "5.0");
    // NaN has no number to write, so the cell is left empty.
    EXPECT_EQ(fixedNumber(std::numeric_limits<double>::quiet_NaN(), 1), "");
}

// The verdict on a programme result in the reports: OK only in range and
// with neither fault; a fault makes it an error even when in range.
struct VerdictCase {
    // For inRange, momentary and shortTerm, nullopt stands for a value the sender did not send.
    // Per these cases, a fault of 0.0 or an absent fault counts as no fault.
    const char* name;
    std::optional<bool> inRange;
    std::optional<double> momentary, shortTerm;
    bool ok;
};

class ResultVerdict : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(ResultVerdict, TakesEveryFaultIntoAccount) {
    ProgrammeRow row;
    // Every case is a finished programme, so only the in-range flag and the two faults vary
    // between cases.
    row.finished = true;
    row.inRange = GetParam().inRange;
    row.maxMomentaryFault = GetParam().momentary;
    row.maxShortTermFault = GetParam().shortTerm;
    EXPECT_EQ(resultIsOk(row), GetParam().ok);
}

// Even a short-term fault as small as 0.1 fails the result. A missing in-range flag also fails,
// because OK needs a known true.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResultVerdict,
    ::testing::Values(VerdictCase{"in range without faults", true, 0.0, 0.0, true},
                      VerdictCase{"in range, faults not sent", true, std::nullopt, std::nullopt,
                                  true},
                      VerdictCase{"momentary fault", true, 2.1, 0.0, false},
                      VerdictCase{"short-term fault", true, 0.0, 0.1, false},
                      VerdictCase{"out of range", false, 0.0, 0.0, false},
                      VerdictCase{"no in-range flag", std::nullopt, 0.0, 0.0, false}),
    [](const auto& info) {
        // These names hold commas and hyphens, so any character that is not alphanumeric becomes
        // '_'. The cast to unsigned char keeps std::isalnum defined for bytes above 0x7F.
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// What a person reads of a database driver's text: one line, each run of
// control characters and white space one space, nothing at either end.
struct DriverTextCase {
    const char* name;
    std::string raw;
    std::string shown;
};

// A failing case then prints only its name, not raw text full of control bytes.
void PrintTo(const DriverTextCase& c, std::ostream* out) {
    *out << c.name;
}

class DriverTextShown : public ::testing::TestWithParam<DriverTextCase> {};

TEST_P(DriverTextShown, IsOneLine) {
    EXPECT_EQ(oneLine(GetParam().raw), GetParam().shown);
}

// OtherControls is built with length 10 so that its embedded \0 survives. The tenth byte is the
// literal's own terminator, which oneLine drops as a trailing control. Bytes 0xC3 0xBC in Utf8Kept
// are not controls and stay.
INSTANTIATE_TEST_SUITE_P(
    Cases, DriverTextShown,
    ::testing::Values(
        DriverTextCase{
            "RefusedConnection",
            "connection to server on socket \"/tmp/s/.s.PGSQL.5432\" failed:\tConnection "
            "refused\n\tIs the server running locally and accepting connections on "
            "that socket?\n",
            "connection to server on socket \"/tmp/s/.s.PGSQL.5432\" failed: Connection "
            "refused Is the server running locally and accepting connections on that "
            "socket?"},
        DriverTextCase{"ServerMessageWithDetail",
                       "ERROR:  permission denied for table seconds\r\nDETAIL:  x\n",
                       "ERROR: permission denied for table seconds DETAIL: x"},
        DriverTextCase{"OtherControls", std::string("a\x01\x7f\x0b\x0c b\0c", 10), "a b c"},
        DriverTextCase{"OnlySpace", " \t\n ", ""}, DriverTextCase{"AlreadyOneLine", "x y", "x y"},
        DriverTextCase{"Utf8Kept", "Verbindung \xc3\xbc\n", "Verbindung \xc3\xbc"}),
    [](const auto& info) { return std::string(info.param.name); });

// Counts in messages: one of a thing, else the plural.
TEST(CountedNouns, SingularOnlyForOne) {
    // An empty plural means the plural is formed by adding "s", so record becomes records. entry
    // shows an explicit plural being used instead.
    struct Case {
        std::uint64_t count;
        const char* singular;
        const char* plural;
        const char* text;
    };
    // Both a count of 0 and a count of 12 take the plural. On failure, the count and singular are
    // printed to identify the case.
    for (const Case& c :
         {Case{0, "record", "", "0 records"}, Case{1, "record", "", "1 record"},
          Case{2, "record", "", "2 records"},
          Case{1, "more service count", "", "1 more service count"},
          Case{1, "entry", "entries", "1 entry"}, Case{12, "entry", "entries", "12 entries"}})
        EXPECT_EQ(counted(c.count, c.singular, c.plural), c.text) << c.count << " " << c.singular;
}
