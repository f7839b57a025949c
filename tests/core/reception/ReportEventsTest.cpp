/*
 * Checks how applyReportEvent turns start and result field lists into the report rows of slot 0,
 * and how buildReportRow converts the text fields of a result. The fixture sends three-field start
 * events and eight-field result events. It reads the rows back through a copy of the slot. Through
 * OrderHooks it records the row count the table held at each notification. The cases cover
 * replacing the one unfinished row, trimming the oldest row past fifty, parsing numbers in
 * C-library style with saturation, and copying texts byte for byte.
 */
#include "core/reception/ReportEvents.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

// Records each notification as a word plus the row count read from the table at that moment, so a
// test can tell whether the hook ran before or after the rows changed.
struct OrderHooks : ReceptionHooks {
    std::vector<std::string> calls;
    // Must point at the fixture's table before any event is applied, because both hooks
    // dereference it.
    const SlotTable* slots = nullptr;
    void reportListChanging(int i) override {
        calls.push_back("changing " + std::to_string(slots->reportRowCount(i)));
    }
    void reportListChanged(int i) override {
        calls.push_back("changed " + std::to_string(slots->reportRowCount(i)));
    }
};

class ReportEventTest : public ::testing::Test {
  protected:
    // Done in the constructor because the hooks read row counts from the fixture's own table
    // member.
    ReportEventTest() { hooks.slots = &slots; }

    // A start event carries only time, event ID and name, and is applied with false, so no
    // measured figures are read.
    void start(const std::string& eventId) {
        std::vector<std::string_view> f{"10:00", eventId, "Programme"};
        applyReportEvent(slots, 0, f, false, hooks);
    }
    // Field positions 3 to 7 are integrated, deviation, in-range flag, MML and MSL, as the
    // buildReportRow cases below confirm by index.
    void result(const std::string& eventId, std::string integrated = "-23.5",
                std::string inRange = "1") {
        std::vector<std::string_view> f{"10:30", eventId, "Programme", integrated,
                                        "0.5",   inRange, "0",         "0"};
        applyReportEvent(slots, 0, f, true, hooks);
    }
    // Returns a copy, so a later event cannot change the rows a test is inspecting.
    ReportRows rows() const { return slots.copy(0).reportRows; }

    SlotTable slots;
    OrderHooks hooks;
};

// The result does not match the unfinished row by event ID: start A then result B leaves one
// finished row, B.
TEST_F(ReportEventTest, ResultReplacesTheUnfinishedRowWhateverItsEventId) {
    start("A");
    result("B");
    ReportRows r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(r[0].bIsFinished);
    EXPECT_EQ(r[0].EventID, "B");
}

// Only the later of two starts remains, as the single unfinished row after the finished X, with
// every figure at -70 and the in-range flag true until a result arrives.
TEST_F(ReportEventTest, SecondStartReplacesTheFirst) {
    result("X");
    start("A");
    start("B");
    ReportRows r = rows();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].EventID, "X");
    EXPECT_FALSE(r[1].bIsFinished);
    EXPECT_EQ(r[1].EventID, "B");
    EXPECT_FLOAT_EQ(r[1].Integrated, -70.0f);
    EXPECT_FLOAT_EQ(r[1].luval, -70.0f);
    EXPECT_FLOAT_EQ(r[1].MMLval, -70.0f);
    EXPECT_FLOAT_EQ(r[1].MSLval, -70.0f);
    EXPECT_TRUE(r[1].bIntegratedInRange);
}

// Growing from 50 to 51 keeps row 0, while at 51 or 80 rows only row 0 goes, so each event removes
// at most one old row instead of cutting back to a fixed length.
TEST_F(ReportEventTest, TrimRemovesOneOldRowAboveFifty) {
    struct Case {
        std::size_t before;
        std::size_t after;
        std::string firstId;
    };
    for (const Case& c : {Case{50, 51, "0"}, Case{51, 51, "1"}, Case{80, 80, "1"}}) {
        // Each case refills the same fixture table from scratch, so the cases stay independent.
        slots.modify(0, [&](ServiceSlot& s) {
            s.reportRows.clear();
            for (std::size_t i = 0; i < c.before; ++i)
                s.reportRows.push_back(
                    ReportRow{.bIsFinished = true, .EventID = std::to_string(i)});
        });
        result("new");
        ReportRows r = rows();
        EXPECT_EQ(r.size(), c.after) << c.before;
        EXPECT_EQ(r.front().EventID, c.firstId) << c.before;
        EXPECT_EQ(r.back().EventID, "new");
    }
}

TEST_F(ReportEventTest, TrimCountsTheUnfinishedRowBeforeRemovingIt) {
    // 50 finished rows plus one unfinished: the trim drops the oldest, then
    // the unfinished row goes, leaving 49 + the new row.
    slots.modify(0, [](ServiceSlot& s) {
        for (int i = 0; i < 50; ++i)
            s.reportRows.push_back(ReportRow{.bIsFinished = true, .EventID = std::to_string(i)});
        s.reportRows.push_back(ReportRow{});
    });
    // The unfinished row raises the count to 51, which triggers the trim; the result then replaces
    // it: 51 - 1 - 1 + 1 = 50.
    result("new");
    ReportRows r = rows();
    EXPECT_EQ(r.size(), 50u);
    EXPECT_EQ(r.front().EventID, "1");
}

// Leading spaces are skipped and parsing stops at the first invalid character. Text with no number
// gives 0. The flag is true for any nonzero integer, so "-3" and " 7z" give true while "abc" and
// "0" give false.
TEST(BuildReportRow, ConvertsLikeTheCLibrary) {
    struct Case {
        std::string integrated;
        std::string inRange;
        float expectedIntegrated;
        bool expectedInRange;
    };
    for (const Case& c : {Case{"-23.5", "1", -23.5f, true}, Case{"letters", "-3", 0.0f, true},
                          Case{"  -21.25xyz", "0", -21.25f, false},
                          Case{"1e1", "abc", 10.0f, false}, Case{"-0.04", " 7z", -0.04f, true}}) {
        // The fixed deviation 1.5, MML 2 and MSL 0 check that fields 4, 6 and 7 are read the same
        // whatever the case.
        std::vector<std::string_view> f{"t", "e", "n", c.integrated, "1.5", c.inRange, "2", "0"};
        ReportRow row = buildReportRow(f, true);
        EXPECT_FLOAT_EQ(row.Integrated, c.expectedIntegrated) << c.integrated;
        EXPECT_EQ(row.bIntegratedInRange, c.expectedInRange) << c.inRange;
        EXPECT_FLOAT_EQ(row.luval, 1.5f);
        EXPECT_FLOAT_EQ(row.MMLval, 2.0f);
        EXPECT_FLOAT_EQ(row.MSLval, 0.0f);
    }
}

// Network texts beyond the number ranges must not reach undefined conversions.
TEST(BuildReportRow, HugeNumbersSaturate) {
    // Both float texts lie beyond float range and become infinities of matching sign. The flag
    // text lies beyond int range and must still read as nonzero.
    std::vector<std::string_view> f{"t", "e", "n", "-1e999", "1e999", "99999999999", "0", "0"};
    ReportRow row = buildReportRow(f, true);
    EXPECT_EQ(row.Integrated, -std::numeric_limits<float>::infinity());
    EXPECT_EQ(row.luval, std::numeric_limits<float>::infinity());
    EXPECT_TRUE(row.bIntegratedInRange);
}

// The first pair shows the start taking the list from 0 to 1 row. The second shows the result
// replacing the unfinished row, so the count is 1 both before and after.
TEST_F(ReportEventTest, ViewIsToldBeforeAndAfterTheChange) {
    start("A");
    result("A");
    EXPECT_EQ(hooks.calls,
              (std::vector<std::string>{"changing 0", "changed 1", "changing 1", "changed 1"}));
}

// Surrounding spaces, markup characters and a byte above 0x7F must all survive unchanged in date,
// EventID and name.
TEST_F(ReportEventTest, TextsAreCopiedByteForByte) {
    std::string date = " 2026-12-14 \xE9";
    std::vector<std::string_view> f{date, "<&>", "Name "};
    applyReportEvent(slots, 0, f, false, hooks);
    ReportRows r = rows();
    EXPECT_EQ(r[0].date, date);
    EXPECT_EQ(r[0].EventID, "<&>");
    EXPECT_EQ(r[0].name, "Name ");
}

} // namespace
