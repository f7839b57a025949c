/*
 * Checks the settings store of CIniSystem through its public calls. parse turns text into ordered
 * section, key and value entries; the getters and setters read and change them; Load and Save move
 * them between files and the store. Parameterised tables drive the line rules of parse, the
 * atoi-like integer conversion and the refusal of non-text files, and each case is compared
 * against the full entry list that entriesOf flattens out. File tests run in a fresh
 * TempDirectory, and the owner tests route the operational log into a collecting sink to check
 * which lines were written.
 */
#include "core/settings/IniSystem.h"

#include "core/oplog/OperationalLog.h"
#include "tests/support/SkipRule.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Entries = std::vector<std::vector<std::string>>; // {section, key, value}

// Flattens the store into {section, key, value} triples in the order entries() yields them, so one
// EXPECT_EQ compares content and order together. The sorted order of sections and the first-seen
// order of keys within a section are therefore part of every comparison that uses it.
Entries entriesOf(const CIniSystem& ini) {
    Entries out;
    for (const IniEntry& e : ini.entries())
        out.push_back({e.section, e.key, e.value});
    return out;
}

struct ReadCase {
    const char* name;
    std::string file;
    Entries expected;
};

// Lets gtest print a failing ReadCase by its name instead of dumping its file text, which for the
// ten-megabyte case would flood the output.
std::ostream& operator<<(std::ostream& os, const ReadCase& c) {
    return os << c.name;
}

class IniReadTest : public ::testing::TestWithParam<ReadCase> {};

// Each case parses into a fresh store, so no entry of an earlier case can reach the expected list
// of a later one.
TEST_P(IniReadTest, StoresTheEntriesOfTheLineRules) {
    CIniSystem ini;
    ini.parse(GetParam().file);
    EXPECT_EQ(entriesOf(ini), GetParam().expected);
}

// 197 sevens: with "k=" in front the value line is exactly 199 characters, the piece length the
// comment before LongLineIsOneLine speaks of, so the long-line cases sit on and past that
// boundary.
const std::string k197(197, '7');

// The cases pin the line rules as the store keeps them. A line with a "[" before a later "]" is a
// section line wherever these stand, so "x [a]b] y" names section "a]b" (first "[" to last "]")
// and "k=a[T]b" opens section T instead of storing k. "]x[" gives an empty section whose keys are
// dropped. Only a line whose first non-blank character is ";" or "#" is a comment. The first "="
// splits key from value, with no trimming. A "\r" right before "\n" is dropped, but a lone one
// stays.
INSTANTIATE_TEST_SUITE_P(
    LineRules, IniReadTest,
    ::testing::Values(
        ReadCase{
            "LastLineWithoutNewlineKeepsItsLastCharacter", "[S]\nk=value", {{"S", "k", "value"}}},
        ReadCase{"KeyBeforeFirstSectionIsDropped", "k=1\n[S]\nj=2\n", {{"S", "j", "2"}}},
        ReadCase{"EmptyBracketsDropKeysUntilNextSection",
                 "[S]\na=1\n[]\nb=2\n[T]\nc=3\n",
                 {{"S", "a", "1"}, {"T", "c", "3"}}},
        ReadCase{"ClosingBracketBeforeOpeningGivesEmptySection",
                 "[S]\na=1\n]x[\nb=2\n",
                 {{"S", "a", "1"}}},
        ReadCase{"OpenBracketWithoutCloseIsIgnored",
                 "[S]\na=1\n[T\nb=2\n",
                 {{"S", "a", "1"}, {"S", "b", "2"}}},
        ReadCase{"ValueWithBracketsIsASectionLine", "[S]\nk=a[T]b\nc=3\n", {{"T", "c", "3"}}},
        ReadCase{
            "SectionNameBetweenFirstOpenAndLastClose", "x [a]b] y\nk=1\n", {{"a]b", "k", "1"}}},
        ReadCase{"LineBeginningWithEqualsIsDropped", "[S]\n=1\nk=\n", {{"S", "k", ""}}},
        ReadCase{"LaterEqualsBelongToTheValue", "[S]\nk=a=b\n", {{"S", "k", "a=b"}}},
        ReadCase{"BlanksBelongToKeyAndValue", "[S]\n k = v \n", {{"S", " k ", " v "}}},
        ReadCase{"SemicolonLineWithoutEqualsIsIgnored", "[S]\n; note\nk=1\n", {{"S", "k", "1"}}},
        // A comment line is neither a section nor a key, whatever it holds:
        // a comment naming "[x]" once moved the keys after it into section x.
        ReadCase{"SemicolonCommentWithEqualsIsNoKey", "[S]\n;k=1\nj=2\n", {{"S", "j", "2"}}},
        ReadCase{"SemicolonCommentWithBracketsOpensNoSection",
                 "[S]\n; see [x] below\nk=1\n",
                 {{"S", "k", "1"}}},
        ReadCase{"HashCommentWithBracketsOpensNoSection", "[S]\n# [x]\nk=1\n", {{"S", "k", "1"}}},
        ReadCase{"IndentedCommentIsAComment", "[S]\n \t; [x] k=2\nk=1\n", {{"S", "k", "1"}}},
        ReadCase{"LongCommentWithBracketsOpensNoSection",
                 "[S]\n; " + std::string(250, 'c') + " [x]\nk=1\n",
                 {{"S", "k", "1"}}},
        ReadCase{"CommentBeforeFirstSectionChangesNothing",
                 "# [Remote]\nk=0\n[S]\nk=1\n",
                 {{"S", "k", "1"}}},
        ReadCase{"SemicolonAfterTheStartIsNoComment", "[S]\nk=a;[x]\nj=2\n", {{"x", "j", "2"}}},
        ReadCase{"HashInsideAKeyIsNoComment", "[S]\nk#=1\n", {{"S", "k#", "1"}}},
        ReadCase{"SectionLineAfterBlanksStillASection", "  [S]\nk=1\n", {{"S", "k", "1"}}},
        ReadCase{"SectionsSortedAndMerged",
                 "[B]\nb1=1\n[A]\na1=2\n[B]\nb2=3\n",
                 {{"A", "a1", "2"}, {"B", "b1", "1"}, {"B", "b2", "3"}}},
        ReadCase{
            "UpperCaseSortsBeforeLowerAndPrefixFirst",
            "[b]\nk=1\n[Remote]\nk=2\n[Rem]\nk=3\n[Application]\nk=4\n",
            {{"Application", "k", "4"}, {"Rem", "k", "3"}, {"Remote", "k", "2"}, {"b", "k", "1"}}},
        ReadCase{"RepeatedKeyKeepsFirstPlaceLaterValue",
                 "[S]\na=1\nb=2\na=3\n",
                 {{"S", "a", "3"}, {"S", "b", "2"}}},
        ReadCase{"KeysAreCaseSensitive",
                 "[S]\nPort=1\nport=2\n",
                 {{"S", "Port", "1"}, {"S", "port", "2"}}},
        // Lines were once read in pieces of 199 bytes: a long value was cut
        // and its rest read as a line of its own.
        ReadCase{"LongLineIsOneLine",
                 "[S]\nk=" + k197 + std::string(51, '8') + "\n",
                 {{"S", "k", k197 + std::string(51, '8')}}},
        ReadCase{"LongKeyIsOneKey",
                 "[S]\n" + std::string(250, 'x') + "=2\n",
                 {{"S", std::string(250, 'x'), "2"}}},
        ReadCase{"TenMegabyteValueIsKept",
                 "[S]\nk=" + std::string(10 * 1024 * 1024, 'v') + "\nj=1\n",
                 {{"S", "k", std::string(10 * 1024 * 1024, 'v')}, {"S", "j", "1"}}},
        ReadCase{"WindowsLineEndsDoNotReachTheValue",
                 "[Remote]\r\nRemoteAddress=239.100.1.1\r\n[A]\r\nk=v\r\n",
                 {{"A", "k", "v"}, {"Remote", "RemoteAddress", "239.100.1.1"}}},
        ReadCase{"LoneCarriageReturnStaysInTheValue", "[S]\nk=a\rb\n", {{"S", "k", "a\rb"}}},
        ReadCase{"CrLfEndsALongLine",
                 "[S]\r\nk=" + k197 + "\r\nj=1\r\n",
                 {{"S", "k", k197}, {"S", "j", "1"}}}));

struct IntCase {
    std::string value;
    std::int32_t expected;
};

class IniGetIntTest : public ::testing::TestWithParam<IntCase> {};

// The default 99 is never the expected result, because the entry exists: text without digits gives
// 0, and numbers beyond the int range clamp to INT_MAX or INT_MIN instead of wrapping.
TEST_P(IniGetIntTest, ConvertsLikeAtoi) {
    CIniSystem ini;
    ini.SetString("S", "k", GetParam().value);
    EXPECT_EQ(ini.GetInt("S", "k", 99), GetParam().expected);
}

// Blanks and tabs before the sign are skipped, but the sign must touch the digits, so "- 5" gives
// 0.
INSTANTIATE_TEST_SUITE_P(
    Values, IniGetIntTest,
    ::testing::Values(IntCase{"42abc", 42}, IntCase{"abc", 0}, IntCase{"  -17", -17},
                      IntCase{"\t+5", 5}, IntCase{"", 0}, IntCase{"- 5", 0},
                      IntCase{"2147483647", INT_MAX}, IntCase{"99999999999", INT_MAX},
                      IntCase{"-2147483648", INT_MIN}, IntCase{"-99999999999999999999", INT_MIN}));

// Presence and content are separate. A key set to the empty string is found, so GetString gives ""
// and GetInt gives 0 instead of the defaults, while the same key asked under section T counts as
// missing.
TEST(IniSystemTest, MissingEntryGivesDefaultsButEmptyValueIsPresent) {
    CIniSystem ini;
    ini.SetString("S", "empty", "");
    EXPECT_EQ(ini.GetInt("S", "missing", 7), 7);
    EXPECT_EQ(ini.GetString("S", "missing", "d"), "d");
    EXPECT_EQ(ini.GetString("T", "empty", "d"), "d");
    EXPECT_TRUE(ini.Has("S", "empty"));
    EXPECT_EQ(ini.GetString("S", "empty", "d"), "");
    EXPECT_EQ(ini.GetInt("S", "empty", 7), 0);
}

// Update only overwrites. On a missing key it returns false and adds nothing; on an existing key
// the entry keeps its place, so k stays ahead of j after the change.
TEST(IniSystemTest, UpdateChangesOnlyExistingEntries) {
    CIniSystem ini;
    EXPECT_FALSE(ini.Update("S", "k", "1"));
    EXPECT_FALSE(ini.Has("S", "k"));
    ini.SetInt("S", "k", -5);
    ini.SetInt("S", "j", 1);
    EXPECT_TRUE(ini.Update("S", "k", "x"));
    EXPECT_EQ(entriesOf(ini), (Entries{{"S", "k", "x"}, {"S", "j", "1"}}));
}

// Application is written first although it was set second, because sections come out sorted. Keys
// stay in insertion order, and each section is followed by one blank line. An empty value is
// written as "k=", and a negative int in plain decimal.
TEST(IniSystemTest, SaveWritesSectionsWithAnEmptyLineAfterEach) {
    TempDirectory dir;
    CIniSystem ini;
    ini.SetString("Remote", "a", "1");
    ini.SetString("Application", "k", "");
    ini.SetInt("Application", "n", -3);
    ASSERT_TRUE(ini.Save(dir.path() + "x.ini"));
    EXPECT_EQ(readBytes(dir.path() + "x.ini"), "[Application]\nk=\nn=-3\n\n[Remote]\na=1\n\n");
}

// Saving an empty store truncates an existing file to zero bytes rather than leaving its old text
// in place.
TEST(IniSystemTest, EmptyStoreWritesAnEmptyFile) {
    TempDirectory dir;
    writeBytes(dir.path() + "x.ini", "old");
    ASSERT_TRUE(CIniSystem().Save(dir.path() + "x.ini"));
    EXPECT_EQ(readBytes(dir.path() + "x.ini"), "");
}

// Both failing loads, a missing path and a directory, leave the old entries in place. Only a
// successful load drops them, so Old is gone once x.ini is read.
TEST(IniSystemTest, LoadReplacesContentAndFailsOnlyWithoutFile) {
    TempDirectory dir;
    CIniSystem ini;
    ini.SetString("Old", "k", "1");
    EXPECT_FALSE(ini.Load(dir.path() + "missing.ini"));
    EXPECT_FALSE(ini.Load(dir.path())); // a directory cannot be read
    EXPECT_EQ(entriesOf(ini), (Entries{{"Old", "k", "1"}}));
    writeBytes(dir.path() + "x.ini", "[New]\nj=2\n");
    EXPECT_TRUE(ini.Load(dir.path() + "x.ini"));
    EXPECT_EQ(entriesOf(ini), (Entries{{"New", "j", "2"}}));
}

// Save does not create parent folders, and a failed save leaves no partial directory behind.
TEST(IniSystemTest, SaveIntoMissingFolderFailsAndCreatesNothing) {
    TempDirectory dir;
    CIniSystem ini;
    ini.SetString("S", "k", "v");
    EXPECT_FALSE(ini.Save(dir.path() + "no/such/x.ini"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "no"));
}

// The round trip covers a value with blanks on both sides and an empty value, which must read back
// unchanged. Both stores already hold A before B, since parse sorts sections.
TEST(IniSystemTest, SavedFileReadsBackToTheSameEntries) {
    TempDirectory dir;
    CIniSystem ini;
    ini.parse("[B]\nz=1\ny= spaced \n[A]\nk=\n");
    ASSERT_TRUE(ini.Save(dir.path() + "x.ini"));
    CIniSystem again;
    ASSERT_TRUE(again.Load(dir.path() + "x.ini"));
    EXPECT_EQ(entriesOf(again), entriesOf(ini));
}

// A line break in a value would move the rest into a line of its own: a key
// of the section, or with "[...]" a section. Only the first line is written.
TEST(IniSystemTest, ValueLineBreaksNeverReachTheFile) {
    // Each pair is a value and the text the test expects after "RemoteAddress=". Everything from
    // the first "\r" or "\n" on is cut, so "\n[Other]" writes an empty value and no section.
    const std::pair<std::string, std::string> cases[] = {
        {"239.1.1.1\r\nRemotePort=1", "239.1.1.1"},
        {"a\nb", "a"},
        {"a\rb", "a"},
        {"\n[Other]", ""},
        {"plain", "plain"},
    };
    for (const auto& [value, written] : cases) {
        CIniSystem ini;
        ini.SetString("Remote", "RemoteAddress", value);
        ini.SetInt("Remote", "RemotePort", 1234);
        // serialize gives the text Save would write, so the check needs no file. Streaming the
        // value names the failing case.
        EXPECT_EQ(ini.serialize(), "[Remote]\nRemoteAddress=" + written + "\nRemotePort=1234\n\n")
            << value;
    }
}

struct NotTextCase {
    const char* label;
    std::string bytes;
};

class NotIniText : public ::testing::TestWithParam<NotTextCase> {};

// A zero-filled or binary settings file was once read silently and saved
// back as kilobytes of garbage sections; now it does not load at all.
TEST_P(NotIniText, DoesNotLoadAndTheStoreStaysAsItWas) {
    TempDirectory dir;
    const std::string path = dir.path() + "settingsrv.ini";
    // Binary mode and the string's own length let NUL bytes and every other byte of the case reach
    // the file unchanged.
    std::ofstream(path, std::ios::binary) << GetParam().bytes;
    CIniSystem ini;
    // An entry set before the load must still be there afterwards, showing that a refused file
    // changes nothing in the store.
    ini.SetString("Kept", "k", "1");
    int error = 0;
    EXPECT_FALSE(ini.Load(path, error));
    EXPECT_EQ(error, CIniSystem::kNotIniText);
    EXPECT_EQ(ini.GetString("Kept", "k", ""), "1");
    // Only the phrase is checked, so the rest of the wording errorText gives for the code may
    // change.
    EXPECT_NE(CIniSystem::errorText(error).find("not a settings text"), std::string::npos);
}

// Each case hides non-text bytes in otherwise plausible text. The explicit length 12 keeps the NUL
// inside ZeroInAValue, which conversion from a plain literal would end at. The literal is split
// after "\x7f" because the hex escape would otherwise swallow the hex digit E that follows.
INSTANTIATE_TEST_SUITE_P(
    Cases, NotIniText,
    ::testing::Values(NotTextCase{"ZeroFilled", std::string(4096, '\0')},
                      NotTextCase{"ZeroInAValue", std::string("[S]\nk=ab\0cd\n", 12)},
                      NotTextCase{"Binary", std::string("\x7f"
                                                        "ELF\x02\x01\x01[x]\nk=1\n")},
                      NotTextCase{"Escape", "[S]\nk=\x1b[31m\n"}),
    [](const auto& info) { return std::string(info.param.label); });

// The counterpart of the binary check: tab, form feed and UTF-8 bytes above 0x7f count as text.
// The value keeps its tab and both UTF-8 bytes, while the CRLF ends are stripped.
TEST(IniSystemTest, TextWithTabsFormFeedsAndUtf8Loads) {
    TempDirectory dir;
    const std::string path = dir.path() + "settingsrv.ini";
    std::ofstream(path, std::ios::binary) << "[S]\r\nk=\tv\xc3\xa9\r\n\f\n";
    CIniSystem ini;
    int error = 0;
    ASSERT_TRUE(ini.Load(path, error)) << error;
    EXPECT_EQ(ini.GetString("S", "k", ""), "\tv\xc3\xa9");
}

// Collects every text written to the operational log, ignoring area and level, so a test can count
// the lines and compare them whole.
class OwnerLog final : public oplog::Sink {
  public:
    void write(oplog::Area, oplog::Level, std::string_view text) override {
        lines.emplace_back(text);
    }
    std::vector<std::string> lines;
};

// A settings file of another user (mode 666) saved by a viewer running as
// nobody once silently changed owner; the change is now said.
TEST(IniSystemTest, AnOwnerThatCannotBeKeptIsSaid) {
    // Giving the file to user 4321 takes root, so without root the test is skipped.
    if (::geteuid() != 0)
        QUELVOX_SKIP_OUTSIDE_CI("needs root to give the file to another user");
    TempDirectory dir;
    const std::string path = dir.path() + "settingsrv.ini";
    std::ofstream(path) << "[S]\nk=1\n";
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(::chown(path.c_str(), 4321, 4321), 0);
    // The folder is opened to everyone so the unprivileged child can write inside it when it
    // saves.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    // The lambda runs as the user the expected message names, 65534, and returns two ints. ok
    // carries whether load and save both succeeded; error carries whether exactly one log line
    // with the exact wording was seen.
    const ChildOutcome outcome = asUnprivileged([&] {
        OwnerLog log;
        oplog::setSink(&log);
        CIniSystem ini;
        int error = 0;
        const bool saved = ini.Load(path, error) && ini.Save(path, error);
        // The sink is cleared before log goes out of scope at the end of the lambda, so no later
        // log write can reach a destroyed object.
        oplog::setSink(nullptr);
        const bool said = log.lines.size() == 1 &&
                          log.lines[0] == path + " was owned by user 4321; saved by user 65534, "
                                                 "who may not keep that owner, it is now owned "
                                                 "by user 65534";
        return ChildOutcome{saved ? 1 : 0, said ? 1 : 0};
    });
    EXPECT_EQ(outcome.ok, 1);
    EXPECT_EQ(outcome.error, 1) << "the change of owner was not said";
}

// A file owned by the running user keeps its owner on save, so nothing is logged.
TEST(IniSystemTest, AnOwnerThatIsKeptIsNotMentioned) {
    TempDirectory dir;
    const std::string path = dir.path() + "settingsrv.ini";
    std::ofstream(path) << "[S]\nk=1\n";
    OwnerLog log;
    oplog::setSink(&log);
    CIniSystem ini;
    int error = 0;
    EXPECT_TRUE(ini.Load(path, error) && ini.Save(path, error));
    // Cleared before log is destroyed at the end of the test, for the same reason as in the test
    // above.
    oplog::setSink(nullptr);
    EXPECT_TRUE(log.lines.empty());
}

} // namespace
