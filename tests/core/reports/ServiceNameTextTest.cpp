// How every view shows a service name: cut to the title buffer between
// characters, marked when not running, noted when stale; and when a slot
// counts as stale.
#include "core/reports/ServiceNameText.h"
#include "core/reports/ReportTileRules.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

using namespace std::string_literals;

// Pairs a text with whether isValidUtf8 must accept it.
struct Utf8Case {
    const char* name;
    std::string text;
    bool valid;
};

class Utf8Validity : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Validity, AcceptsOnlyWellFormedSequences) {
    EXPECT_EQ(servicename::isValidUtf8(GetParam().text), GetParam().valid);
}

// The accented case splits its literal before "d" because a hex escape would otherwise swallow the
// following hex digit d. The invalid cases are a lone Latin-1 byte, a sequence cut short, two- and
// three-byte overlong forms, a surrogate, a code point above U+10FFFF, and a continuation byte
// with no lead byte.
INSTANTIATE_TEST_SUITE_P(Texts, Utf8Validity,
                         ::testing::Values(Utf8Case{"Ascii", "Radio 1", true},
                                           Utf8Case{"Accents",
                                                    "T\xc3\xa9l\xc3\xa9 S\xc3\xbc"
                                                    "d",
                                                    true},
                                           Utf8Case{"FourBytes", "\xf0\x9f\x8e\xb5", true},
                                           Utf8Case{"Latin1", "T\xe9l\xe9", false},
                                           Utf8Case{"CutSequence", "T\xc3", false},
                                           Utf8Case{"Overlong", "\xc0\xaf", false},
                                           Utf8Case{"OverlongThree", "\xe0\x80\xaf", false},
                                           Utf8Case{"Surrogate", "\xed\xa0\x80", false},
                                           Utf8Case{"BeyondUnicode", "\xf4\x90\x80\x80", false},
                                           Utf8Case{"LoneContinuation", "a\x80", false}),
                         [](const ::testing::TestParamInfo<Utf8Case>& info) {
                             // The case name becomes the test's suffix.
                             return info.param.name;
                         });

// The first string is 98 + 2 + 1 bytes. A cut at 99 bytes would fall inside the two-byte
// character, so valid UTF-8 drops the whole character and keeps 98 bytes.
TEST(ServiceNameCut, KeepsWholeCharactersOfUtf8AndBytesOfLatin1) {
    // 98 'a' then "é" (2 bytes): 99 bytes would split the "é".
    const std::string utf8 = std::string(98, 'a') + "\xc3\xa9" + "b";
    EXPECT_EQ(servicename::cutText(utf8, 99), std::string(98, 'a'));
    EXPECT_EQ(servicename::shownName(utf8, true), std::string(98, 'a'));
    // The same bytes with a Latin-1 byte elsewhere are not UTF-8: cut at 99.
    const std::string latin1 = "\xe9" + std::string(97, 'a') + "\xc3\xa9" + "b";
    EXPECT_EQ(servicename::cutText(latin1, 99).size(), 99u);
    EXPECT_EQ(servicename::cutText("short", 99), "short");
}

// A running name keeps 99 bytes. A stopped one keeps 82 bytes and then the 17-character mark,
// which again totals 99.
TEST(ServiceNameCut, NinetyNineBytesRunningAndEightyTwoBeforeTheMark) {
    const std::string name(200, 'x');
    EXPECT_EQ(servicename::shownName(name, true), std::string(99, 'x'));
    EXPECT_EQ(servicename::shownName(name, false), std::string(82, 'x') + " [Not Running...]");
}

// Holds the slot state, the current tick, the delay, and the staleness in milliseconds that
// staleForMs should return.
struct StaleCase {
    const char* name;
    bool running;
    bool statusReceived;
    std::uint32_t lastStatusTick;
    std::uint32_t now;
    std::uint32_t staleAfterMs;
    std::uint32_t expected;
};

class StaleFor : public ::testing::TestWithParam<StaleCase> {};

// The result is the silence in milliseconds once it reaches the delay, and 0 otherwise.
TEST_P(StaleFor, OnlyARunningServiceSilentForTheDelay) {
    const StaleCase& c = GetParam();
    ServiceSlot slot;
    slot.running = c.running;
    slot.statusReceived = c.statusReceived;
    slot.lastStatusTick = c.lastStatusTick;
    EXPECT_EQ(servicename::staleForMs(slot, c.now, c.staleAfterMs), c.expected);
}

// Fresh is 2999 ms short of 3000, so it gives 0, while AtTheDelay gives 3000. Across the wrap, the
// uint32 difference 0x1000 - 0xfffff000 gives 0x2000. A delay of 0, a stopped service, or no
// status ever received all give 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, StaleFor,
    ::testing::Values(StaleCase{"Fresh", true, true, 1000, 3999, 3000, 0},
                      StaleCase{"AtTheDelay", true, true, 1000, 4000, 3000, 3000},
                      StaleCase{"AcrossTheTickWrap", true, true, 0xfffff000u, 0x00001000u, 3000,
                                0x2000u},
                      StaleCase{"Off", true, true, 1000, 900000, 0, 0},
                      StaleCase{"NotRunning", false, true, 1000, 900000, 3000, 0},
                      StaleCase{"NeverHeard", true, false, 0, 900000, 3000, 0}),
    [](const ::testing::TestParamInfo<StaleCase>& info) { return info.param.name; });

// Milliseconds are divided by 1000 and truncated, so 125999 shows as 125 s.
TEST(ServiceNameStale, NoteCountsWholeSeconds) {
    EXPECT_EQ(servicename::staleNote(3000), " [No data for 3 s]");
    EXPECT_EQ(servicename::staleNote(125999), " [No data for 125 s]");
}

// The header is cut the same way as shownName. Passing 4200 appends the note that staleNote gives
// for 4200, which is 4 s.
TEST(ReportHeaderName, CutsAsTheLiveTileAndNotesStaleness) {
    ServiceSlot slot;
    slot.serviceName = std::string(120, 'n');
    slot.running = true;
    EXPECT_EQ(headerName(slot), std::string(99, 'n'));
    slot.running = false;
    EXPECT_EQ(headerName(slot), std::string(82, 'n') + " [Not Running...]");
    slot.running = true;
    slot.serviceName = "Radio 1";
    EXPECT_EQ(headerName(slot, 4200), "Radio 1 [No data for 4 s]");
}

// Loudness figures that cannot be right show as no value.
TEST(ReportValueBox, NonFiniteFiguresShowNoValue) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float loudness;
        float target;
    };
    // A non-finite loudness or target, either one, shows "- NA -".
    for (const Case& c : {Case{nan, -23.0f}, Case{inf, -23.0f}, Case{-inf, -23.0f},
                          Case{-23.0f, nan}, Case{-23.0f, inf}}) {
        ServiceSlot slot;
        slot.running = true;
        slot.serviceLoudness = c.loudness;
        slot.target = c.target;
        EXPECT_EQ(valueBox(slot, 0).text, "- NA -") << c.loudness << " " << c.target;
    }
}

} // namespace
