/*
 * Tests the report view rules. reportCell turns a report row, the live slot and view options into
 * text, colours, boldness and an answered flag. Other helpers decide header flashing, the value
 * box, tile staleness, header names, compact report times and column widths. Finished rows are
 * judged by their stored verdict and MML/MSL faults, and unfinished rows by the live programme
 * loudness. Figures no meter could produce become "- NA -" in neutral colours. Table cases run
 * under SCOPED_TRACE so a failure names its input.
 */
#include "core/reports/ReportCells.h"
#include "core/reports/ReportTileRules.h"

#include <gtest/gtest.h>

#include <limits>

#include <optional>
#include <string>
#include <vector>

namespace {

// Each colour has distinct components, so swapping OK for error, or back for label, shows as a
// mismatch.
constexpr ColorRef kOKBack = colorRef(1, 200, 3);
constexpr ColorRef kOKLabel = colorRef(4, 5, 6);
constexpr ColorRef kErrorBack = colorRef(210, 8, 9);
constexpr ColorRef kErrorLabel = colorRef(10, 11, 12);
constexpr ColorRef kWhite = colorRef(255, 255, 255);

// Only the two switches vary between cases; the colour fields are fixed so expected colours can be
// named.
ReportViewOptions options(bool displayIntegrated, bool handleMmlMsl) {
    ReportViewOptions o;
    o.displayIntegrated = displayIntegrated;
    o.handleMmlMsl = handleMmlMsl;
    o.colorOKBack = kOKBack;
    o.colorOKLabel = kOKLabel;
    o.colorErrorBack = kErrorBack;
    o.colorErrorLabel = kErrorLabel;
    return o;
}

// MML and MSL default to 0, which the cases below treat as no fault.
ReportRow finished(float integrated, float luval, bool inRange, float mml = 0.0f,
                   float msl = 0.0f) {
    ReportRow row;
    row.bIsFinished = true;
    row.date = "2024-05-01 20:15:00";
    row.EventID = "EV42";
    row.name = "Evening News";
    row.Integrated = integrated;
    row.luval = luval;
    row.bIntegratedInRange = inRange;
    row.MMLval = mml;
    row.MSLval = msl;
    return row;
}

// Only texts are set, because an unfinished row's result is taken from the live slot, not from the
// row's figures.
ReportRow unfinished() {
    ReportRow row;
    row.date = "21:00";
    row.EventID = "EV43";
    row.name = "Film";
    return row;
}

// ---- Result text and colours of finished rows ----

struct FinishedCase {
    const char* label;
    ReportRow row;
    bool displayIntegrated;
    bool handleMmlMsl;
    std::string result;
    bool okColours;
};

// Printing only the label keeps gtest's parameter output short for a struct that holds a whole
// ReportRow.
std::ostream& operator<<(std::ostream& os, const FinishedCase& c) {
    return os << c.label;
}

class FinishedRowTest : public ::testing::TestWithParam<FinishedCase> {};

TEST_P(FinishedRowTest, ResultTextAndRowColours) {
    const FinishedCase& c = GetParam();
    const ReportViewOptions o = options(c.displayIntegrated, c.handleMmlMsl);
    const ServiceSlot live;
    // Every column from time to result must carry the row's verdict colours and plain weight, not
    // only the result cell.
    for (int column = kTimeColumn; column <= kResultColumn; ++column) {
        SCOPED_TRACE(column);
        const ReportCell cell = reportCell(&c.row, column, live, o);
        ASSERT_TRUE(cell.answered);
        EXPECT_EQ(cell.textColor, c.okColours ? kOKLabel : kErrorLabel);
        EXPECT_EQ(cell.backColor, c.okColours ? kOKBack : kErrorBack);
        EXPECT_FALSE(cell.bold);
    }
    EXPECT_EQ(reportCell(&c.row, kResultColumn, live, o).text, c.result);
}

// Alone, the deviation gets an explicit sign, and zero reads "0 LU" alone but "0.0 LU" beside the
// integrated value. Faults are appended as absolute values with one decimal, so -3.25 gives "3.2".
// A nonzero MML or MSL turns the row to error colours even when the verdict is in range. Exactly
// 100 LU still counts as plausible.
INSTANTIATE_TEST_SUITE_P(
    Cells, FinishedRowTest,
    ::testing::Values(
        // The measuring system's positive deviation reads "-" beside the
        // integrated value and "+" alone.
        FinishedCase{"positive_with_integrated", finished(-21.5f, 1.5f, true), true, false,
                     "-21.5 (-1.5 LU)", true},
        FinishedCase{"positive_alone", finished(-21.5f, 1.5f, true), false, false, "+1.5 LU", true},
        FinishedCase{"negative_with_integrated", finished(-24.5f, -1.5f, true), true, false,
                     "-24.5 (+1.5 LU)", true},
        FinishedCase{"negative_alone", finished(-24.5f, -1.5f, true), false, false, "-1.5 LU",
                     true},
        FinishedCase{"zero_alone", finished(-23.0f, 0.0f, true), false, false, "0 LU", true},
        FinishedCase{"zero_with_integrated", finished(-23.0f, 0.0f, true), true, false,
                     "-23.0 (0.0 LU)", true},
        FinishedCase{"out_of_range_verdict", finished(-18.0f, -5.0f, false), false, false,
                     "-5.0 LU", false},
        // MML/MSL faults count only while their handling is on.
        FinishedCase{"mml_handled", finished(-23.0f, 0.0f, true, 2.0f, 0.0f), false, true,
                     "0 LU (MML 2.0 LU)", false},
        FinishedCase{"mml_not_handled", finished(-23.0f, 0.0f, true, 2.0f, 0.0f), false, false,
                     "0 LU", true},
        FinishedCase{"msl_handled_abs", finished(-22.0f, -1.0f, true, 0.0f, -3.25f), true, true,
                     "-22.0 (+1.0 LU) (MSL 3.2 LU)", false},
        FinishedCase{"both_handled", finished(-23.0f, 0.5f, true, -2.0f, 4.0f), false, true,
                     "+0.5 LU (MML 2.0 LU, MSL 4.0 LU)", false},
        FinishedCase{"handled_without_faults", finished(-23.4f, 0.4f, true), true, true,
                     "-23.4 (-0.4 LU)", true},
        FinishedCase{"largest_plausible", finished(-100.0f, -100.0f, false, 100.0f, -100.0f), true,
                     true, "-100.0 (+100.0 LU) (MML 100.0 LU, MSL 100.0 LU)", false}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- Figures that cannot be true ----

// A finished row whose shown figures could not be measured (a deviation
// beyond 100 LU, a loudness outside -100 to +30 LUFS, NaN, infinities) shows
// no value, in neither the OK nor the error colours: "-nan LU" in a green OK
// row would pass a broken result as a good one.
struct HostileRowCase {
    const char* label;
    ReportRow row;
    bool displayIntegrated;
    bool handleMmlMsl;
    std::string result;
    bool judged; // false: no value, dark text on white
};

std::ostream& operator<<(std::ostream& os, const HostileRowCase& c) {
    return os << c.label;
}

class HostileRowTest : public ::testing::TestWithParam<HostileRowCase> {};

// While the verdict stands, the row is judged normally and gets the OK background here. Otherwise
// the result and the name cell must both be dark on white, so the whole row drops its verdict
// colours.
TEST_P(HostileRowTest, ShowsNoValueInNeutralColours) {
    const HostileRowCase& c = GetParam();
    const ReportViewOptions o = options(c.displayIntegrated, c.handleMmlMsl);
    const ReportCell cell = reportCell(&c.row, kResultColumn, ServiceSlot{}, o);
    EXPECT_EQ(cell.text, c.result);
    if (c.judged) {
        EXPECT_EQ(cell.backColor, kOKBack);
        return;
    }
    // The same dark text the value box uses for no value (kDark below).
    EXPECT_EQ(cell.textColor, colorRef(1, 2, 32));
    EXPECT_EQ(cell.backColor, colorRef(255, 255, 255));
    EXPECT_EQ(reportCell(&c.row, kNameColumn, ServiceSlot{}, o).backColor, colorRef(255, 255, 255))
        << "the whole row";
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A deviation of -100.1 is just past the inclusive 100 LU bound. A huge integrated value matters
// only while it is displayed, and a huge MML only while MML/MSL handling is on.
INSTANTIATE_TEST_SUITE_P(
    Cells, HostileRowTest,
    ::testing::Values(HostileRowCase{"nan_deviation", finished(-23.0f, kNaN, true), false, false,
                                     "- NA -", false},
                      HostileRowCase{"infinite_deviation", finished(-23.0f, kInf, true), false,
                                     false, "- NA -", false},
                      HostileRowCase{"deviation_beyond_100", finished(-23.0f, -100.1f, true), false,
                                     false, "- NA -", false},
                      HostileRowCase{"huge_integrated_shown", finished(-3.4e38f, 0.0f, true), true,
                                     false, "- NA -", false},
                      // Not shown, so not judged: the deviation alone is a good result.
                      HostileRowCase{"huge_integrated_hidden", finished(-3.4e38f, 0.0f, true),
                                     false, false, "0 LU", true},
                      HostileRowCase{"huge_fault_handled",
                                     finished(-23.0f, 0.0f, true, 3.4e38f, 0.0f), false, true,
                                     "- NA -", false},
                      HostileRowCase{"huge_fault_not_handled",
                                     finished(-23.0f, 0.0f, true, 3.4e38f, 0.0f), false, false,
                                     "0 LU", true}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- The other columns ----

TEST(ReportCellTest, TextColumnsAreVerbatimAndOtherColumnsStayEmpty) {
    // Time, event ID and name are copied as stored. Column 4 is still answered, with empty text
    // but the row's colours.
    const ReportRow row = finished(-23.0f, 0.0f, true);
    const ServiceSlot live;
    const ReportViewOptions o = options(false, false);
    EXPECT_EQ(reportCell(&row, kTimeColumn, live, o).text, row.date);
    EXPECT_EQ(reportCell(&row, kEventIdColumn, live, o).text, row.EventID);
    EXPECT_EQ(reportCell(&row, kNameColumn, live, o).text, row.name);
    const ReportCell extra = reportCell(&row, 4, live, o);
    EXPECT_TRUE(extra.answered);
    EXPECT_EQ(extra.text, "");
    EXPECT_EQ(extra.backColor, kOKBack);
}

// ---- The programme still being recorded ----

struct LiveCase {
    const char* label;
    float programLoudness;
    float programTolerance;
    std::string result;
    ColorRef textColor;
};

std::ostream& operator<<(std::ostream& os, const LiveCase& c) {
    return os << c.label;
}

class UnfinishedRowTest : public ::testing::TestWithParam<LiveCase> {};

TEST_P(UnfinishedRowTest, ResultFollowsTheLiveProgrammeLoudness) {
    const LiveCase& c = GetParam();
    ServiceSlot live;
    live.target = -23.0f;
    live.programLoudness = c.programLoudness;
    live.programTolerance = c.programTolerance;
    // The service loudness and the meter mode never reach this cell.
    live.serviceLoudness = -40.0f;
    ReportViewOptions o = options(true, true);
    o.serviceMeterMode = 0;
    const ReportRow row = unfinished();

    const ReportCell result = reportCell(&row, kResultColumn, live, o);
    EXPECT_EQ(result.text, c.result);
    EXPECT_EQ(result.textColor, c.textColor);
    // Unfinished rows are white and bold whatever the live verdict; the name cell stays plain in
    // its own fixed text colour.
    EXPECT_EQ(result.backColor, kWhite);
    EXPECT_TRUE(result.bold);

    const ReportCell name = reportCell(&row, kNameColumn, live, o);
    EXPECT_EQ(name.text, "Film");
    EXPECT_EQ(name.textColor, colorRef(10, 10, 80));
    EXPECT_EQ(name.backColor, kWhite);
    EXPECT_FALSE(name.bold);
}

INSTANTIATE_TEST_SUITE_P(
    Cells, UnfinishedRowTest,
    ::testing::Values(
        LiveCase{"no_value", -70.0f, 1.0f, "- NA -", colorRef(1, 2, 32)},
        LiveCase{"louder_in_range", -22.0f, 1.0f, "-22.0 (+1.0 LU)", colorRef(10, 140, 20)},
        LiveCase{"quieter_out_of_range", -25.5f, 2.0f, "-25.5 (-2.5 LU)", colorRef(200, 20, 10)},
        LiveCase{"on_target", -23.0f, 0.0f, "-23.0 (0.0 LU)", colorRef(10, 140, 20)}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- Requests that are not answered ----

class SlotCellTest : public ::testing::Test {
  protected:
    // Slot 5 gets one finished row and one unfinished row; every other slot stays empty, which the
    // unanswered cases rely on.
    SlotCellTest() {
        slots.modify(5, [](ServiceSlot& s) {
            s.reportRows.push_back(finished(-21.5f, 1.5f, true));
            s.reportRows.push_back(unfinished());
        });
    }
    SlotTable slots;
    ReportViewOptions o = options(true, false);
};

TEST_F(SlotCellTest, RowsWithinTheCountAreAnswered) {
    // This overload looks the row up by service and index before formatting. Row 1 is unfinished
    // and slot 5's live figures are defaults, which give "- NA -".
    EXPECT_EQ(reportCell(slots, 5, 0, kResultColumn, o).text, "-21.5 (-1.5 LU)");
    EXPECT_EQ(reportCell(slots, 5, 1, kResultColumn, o).text, "- NA -");
}

// Rows at or past the count, negative rows, an empty slot and service indices -1 or 32 all return
// an unanswered cell with empty text instead of failing.
TEST_F(SlotCellTest, RequestsBeyondTheRowsOrTheTableLeaveTheCellAsPrepared) {
    struct Case {
        int service;
        int row;
    };
    for (const Case c :
         {Case{5, 2}, Case{5, 100}, Case{5, -1}, Case{4, 0}, Case{-1, 0}, Case{32, 0}}) {
        SCOPED_TRACE(testing::Message() << c.service << "/" << c.row);
        const ReportCell cell = reportCell(slots, c.service, c.row, kTimeColumn, o);
        EXPECT_FALSE(cell.answered);
        EXPECT_EQ(cell.text, "");
    }
}

// ---- Tile header rules ----

TEST(HeaderFlashTest, ThreeHighlightsThenTheStampIsCleared) {
    constexpr std::uint32_t stamp = 0xFFFFF000u; // the phases run across the tick wrap
    struct Case {
        std::uint32_t elapsed;
        bool highlighted;
        bool clear;
    };
    // The samples put highlights at 0 to 999, from 2000, and at 4999, with gaps at 1000 to 1999,
    // 3500 and 5000 to 5999. From 6000 on, the stamp is to be cleared.
    const std::vector<Case> cases{{0, true, false},     {999, true, false},   {1000, false, false},
                                  {1999, false, false}, {2000, true, false},  {3500, false, false},
                                  {4999, true, false},  {5000, false, false}, {5999, false, false},
                                  {6000, false, true},  {90000, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elapsed);
        // stamp + elapsed wraps past zero once elapsed reaches 0x1000, so 4999 becomes a tick of
        // 903, and the phase must still come out right.
        const HeaderFlash flash = headerFlash(stamp, stamp + c.elapsed, true);
        EXPECT_EQ(flash.highlighted, c.highlighted);
        EXPECT_EQ(flash.clearStamp, c.clear);
    }
    // A stamp slightly ahead of the tick counts by its distance.
    EXPECT_TRUE(headerFlash(stamp, stamp - 500, true).highlighted);
}

TEST(HeaderFlashTest, NoStampOrFlashingOff) {
    // A zero stamp means no flash and nothing to clear. With flashing off, any stamp is cleared at
    // once without highlighting.
    const HeaderFlash none = headerFlash(0, 1234, true);
    EXPECT_FALSE(none.highlighted);
    EXPECT_FALSE(none.clearStamp);
    const HeaderFlash off = headerFlash(1000, 1100, false);
    EXPECT_FALSE(off.highlighted);
    EXPECT_TRUE(off.clearStamp);
}

struct ValueCase {
    const char* label;
    bool running;
    int meterMode;
    float serviceLoudness;
    float programLoudness;
    std::string text;
    ColorRef color;
};

std::ostream& operator<<(std::ostream& os, const ValueCase& c) {
    return os << c.label;
}

class ValueBoxTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ValueBoxTest, TextAndColour) {
    const ValueCase& c = GetParam();
    ServiceSlot slot;
    slot.running = c.running;
    slot.target = -23.0f;
    slot.serviceLoudness = c.serviceLoudness;
    slot.serviceTolerance = 1.0f;
    slot.programLoudness = c.programLoudness;
    slot.programTolerance = 3.0f;
    // Mode 0 reads serviceLoudness with serviceTolerance 1, and mode 1 reads programLoudness with
    // programmeTolerance 3.
    const ValueBox box = valueBox(slot, c.meterMode);
    EXPECT_EQ(box.text, c.text);
    EXPECT_EQ(box.textColor, c.color);
}

// Dark enough for 4.5:1 on the value box's (220, 220, 252).
constexpr ColorRef kGreen = colorRef(0, 100, 0);
constexpr ColorRef kRed = colorRef(170, 0, 0);
constexpr ColorRef kDark = colorRef(1, 2, 32);

// -22.5 against -23 is +0.5, inside 1 LU, so green; -25 is 2 LU under, so red. In programme mode
// the same 2 LU fits the tolerance of 3. Loudness above 30 or below -100, the largest float and
// NaN all count as no value and take the dark colour.
INSTANTIATE_TEST_SUITE_P(
    Tiles, ValueBoxTest,
    ::testing::Values(
        ValueCase{"service_in_range", true, 0, -22.5f, -30.0f, "-22.5 (+0.5 LU)", kGreen},
        ValueCase{"service_out_of_range", true, 0, -25.0f, -23.0f, "-25.0 (-2.0 LU)", kRed},
        ValueCase{"programme_mode_uses_its_tolerance", true, 1, -30.0f, -25.0f, "-25.0 (-2.0 LU)",
                  kGreen},
        ValueCase{"no_value", true, 0, -70.0f, -20.0f, "- NA -", kDark},
        // Not running: no figure, but the colour still follows the value.
        ValueCase{"not_running_with_value", false, 0, -30.0f, -23.0f, "- NA -", kGreen},
        ValueCase{"not_running_without_value", false, 1, -30.0f, -70.0f, "- NA -", kDark},
        // Figures that cannot be true are no value.
        ValueCase{"loudness_above_30", true, 0, 30.5f, -23.0f, "- NA -", kDark},
        ValueCase{"loudness_below_minus_100", true, 0, -100.5f, -23.0f, "- NA -", kDark},
        ValueCase{"largest_float", true, 0, 3.4e38f, -23.0f, "- NA -", kDark},
        ValueCase{"nan", true, 0, std::numeric_limits<float>::quiet_NaN(), -23.0f, "- NA -",
                  kDark}),
    [](const auto& info) { return std::string(info.param.label); });

// A target no measuring system can have (outside -70 to 0 LUFS) gives no
// verdict: "-23.0 (-1e38 LU)" would push the value out of its box.
TEST(ValueBoxTest, ATargetThatCannotBeTrueGivesNoValue) {
    // The target bounds are inclusive: -70 and 0 still give a verdict (-23 minus -70 is +47),
    // while -70.1 and 0.1 do not.
    struct Case {
        float target;
        const char* text;
    };
    for (const Case c :
         {Case{-70.0f, "-23.0 (+47.0 LU)"}, Case{0.0f, "-23.0 (-23.0 LU)"}, Case{-70.1f, "- NA -"},
          Case{0.1f, "- NA -"}, Case{std::numeric_limits<float>::infinity(), "- NA -"},
          Case{-std::numeric_limits<float>::infinity(), "- NA -"}, Case{-3.4e38f, "- NA -"}}) {
        SCOPED_TRACE(c.target);
        ServiceSlot slot;
        slot.running = true;
        slot.target = c.target;
        slot.serviceLoudness = -23.0f;
        EXPECT_EQ(valueBox(slot, 0).text, c.text);
    }
}

// Staleness of a tile: its own service's silence, or the whole feed's.
TEST(TileStaleTest, OwnSilenceOrTheWholeFeedsMakesATileStale) {
    struct Case {
        const char* label;
        bool running;
        bool statusReceived;
        std::uint32_t ownSilentMs;
        std::uint32_t feedSilentMs;
        std::uint32_t staleAfterMs;
        std::uint32_t expected;
    };
    constexpr std::uint32_t kNow = 200000;
    // The expected value is the silence that made the tile stale, or 0. Own silence counts only
    // for a running service. Feed silence counts for any tile once it reaches staleAfterMs, so
    // 2999 of 3000 is not stale. A staleAfterMs of 0 turns staleness off.
    for (const Case c : {
             Case{"fresh", true, true, 1000, 1000, 3000, 0},
             Case{"own_silence", true, true, 4000, 1000, 3000, 4000},
             Case{"not_running_while_feed_lives", false, true, 9000, 1000, 3000, 0},
             Case{"not_running_when_feed_stops", false, true, 9000, 6000, 3000, 6000},
             Case{"never_heard_when_feed_stops", true, false, 0, 6000, 3000, 6000},
             Case{"feed_just_short", false, true, 9000, 2999, 3000, 0},
             Case{"staleness_off", true, true, 9000, 9000, 0, 0},
         }) {
        SCOPED_TRACE(c.label);
        ServiceSlot slot;
        slot.running = c.running;
        slot.statusReceived = c.statusReceived;
        // kNow is large enough that subtracting up to 9000 never wraps.
        slot.lastStatusTick = kNow - c.ownSilentMs;
        EXPECT_EQ(tileStaleMs(slot, kNow, c.staleAfterMs, c.feedSilentMs), c.expected);
    }
}

TEST(HeaderNameTest, NotRunningIsMarked) {
    ServiceSlot slot;
    slot.serviceName = "Radio 1";
    // A default slot is not running, so the marker is appended to the name.
    EXPECT_EQ(headerName(slot), "Radio 1 [Not Running...]");
    slot.running = true;
    EXPECT_EQ(headerName(slot), "Radio 1");
}

// Report times as the measuring system writes them, on 2026-12-14.
TEST(CompactReportTimeTest, ClockTodayDateOtherwiseUnknownTextAsItCame) {
    const CalendarDay today{2026, 12, 14};
    struct Case {
        const char* date;
        const char* shown;
    };
    // A text is shortened only when it has a year-month-day date with matching '-' or '/'
    // separators, a space or 'T', and a seconds-precision time. It becomes just the time for
    // today, month-day plus time for another day of the same year, and stays whole for another
    // year. Missing seconds, a suffix, an invalid month or a mixed separator leave the text as it
    // came.
    for (const Case c : {
             Case{"2026-12-14 09:05:07", "09:05:07"},
             Case{"2026-12-14T23:59:59", "23:59:59"},
             Case{"2026/12/14 00:00:00", "00:00:00"},
             Case{"2026-12-13 23:59:59", "12-13 23:59:59"},
             Case{"2026-11-14 10:00:00", "11-14 10:00:00"},
             Case{"2025-12-14 10:00:00", "2025-12-14 10:00:00"},
             Case{"2027-01-01 00:00:01", "2027-01-01 00:00:01"},
             // Anything else is shown untouched rather than guessed at.
             Case{"14.12.2026 10:00:00", "14.12.2026 10:00:00"},
             Case{"2026-12-14 10:00", "2026-12-14 10:00"},
             Case{"2026-12-14 10:00:00 UTC", "2026-12-14 10:00:00 UTC"},
             Case{"2026-13-14 10:00:00", "2026-13-14 10:00:00"},
             Case{"2026-12-14/10:00:00", "2026-12-14/10:00:00"},
             Case{"2026-12/14 10:00:00", "2026-12/14 10:00:00"},
             Case{"20x6-12-14 10:00:00", "20x6-12-14 10:00:00"},
             Case{"", ""},
         }) {
        SCOPED_TRACE(c.date);
        EXPECT_EQ(compactReportTime(c.date, today), c.shown);
    }
}

TEST(FitReportColumnsTest, ResultWholeThenTimeThenIdAndNameShareTheRest) {
    struct Case {
        const char* what;
        int available;
        ReportColumnWidths needed;
        ReportColumnWidths fitted;
    };
    const ReportColumnWidths typical{60, 80, 200, 100};
    // Result gets its full need first, then Time. What remains is shared with Event ID capped at a
    // third and Name taking the rest, surplus included. For example, 400 - 100 - 60 = 240 leaves
    // Event ID its 80 and Name 160. At 130, Time gets 30, and widths of 0 or less give all zeros.
    for (const Case& c : {
             Case{"room to spare goes to Name", 1000, typical, {60, 80, 760, 100}},
             Case{"exactly enough", 440, typical, {60, 80, 200, 100}},
             // 240 left after Result and Time: Event_ID keeps its 80 (a third).
             Case{"Name cut", 400, typical, {60, 80, 160, 100}},
             // 90 left: Event_ID at most a third (30), Name 60.
             Case{"both cut", 250, typical, {60, 30, 60, 100}},
             Case{"Time cut", 130, typical, {30, 0, 0, 100}},
             Case{"only Result", 100, typical, {0, 0, 0, 100}},
             Case{"Result itself cut", 70, typical, {0, 0, 0, 70}},
             Case{"no width", 0, typical, {0, 0, 0, 0}},
             Case{"negative width", -5, typical, {0, 0, 0, 0}},
             Case{"long Event_ID takes a third", 400, {60, 300, 100, 100}, {60, 80, 160, 100}},
         }) {
        SCOPED_TRACE(c.what);
        const ReportColumnWidths w = fitReportColumns(c.available, c.needed);
        EXPECT_EQ(w.time, c.fitted.time);
        EXPECT_EQ(w.eventId, c.fitted.eventId);
        EXPECT_EQ(w.name, c.fitted.name);
        EXPECT_EQ(w.result, c.fitted.result);
    }
}

} // namespace
