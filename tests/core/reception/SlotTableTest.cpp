/*
 * Exercises SlotTable, which holds one ServiceSlot per service index and hands slots out through
 * copy, copyLive, modify and a few narrow accessors. measuredSlot moves every field off its
 * default value. That lets the tests see which fields resetAll keeps and which it returns to a
 * default-constructed slot's values.
 */
#include "core/reception/SlotTable.h"

#include <gtest/gtest.h>

namespace {

// Each value differs from the defaults the first test checks, for example 6 channels against 2 and
// a target of -24 against -23, so a kept or reset field is visible.
ServiceSlot measuredSlot() {
    ServiceSlot s;
    s.running = true;
    s.channelCount = 6;
    s.serviceName = "Kept";
    s.recordingStartTick = 99;
    s.loudnessRange = 7;
    s.integrated = -20;
    s.momentary = -18;
    s.target = -24;
    s.serviceLoudness = -21;
    s.serviceTolerance = 2;
    s.programTolerance = 3;
    s.programLoudness = -19;
    s.channelLevels.fill(-3);
    s.historyCount = 2;
    s.history[0] = 111;
    s.history[1] = 222;
    s.reportRows.resize(2);
    return s;
}

// Index 31 is read as a valid slot; the report cell tests expect index 32 to fall outside the
// table.
TEST(SlotTable, InitialSlotShowsWaitingAndNotRunning) {
    SlotTable slots;
    ServiceSlot s = slots.copy(31);
    EXPECT_FALSE(s.running);
    EXPECT_EQ(s.serviceName, "Waiting...");
    EXPECT_EQ(s.channelCount, 2);
    EXPECT_FLOAT_EQ(s.momentary, -60.0f) << "-60 is a figure; only -70 hides it";
    EXPECT_FLOAT_EQ(s.target, -23.0f);
    EXPECT_FLOAT_EQ(s.serviceLoudness, -70.0f);
    EXPECT_EQ(s.historyCount, 0);
}

// resetAll must keep the name, channel count, target, history entries and report rows in every
// slot. It must return each measured figure, the running flag, the recording tick and historyCount
// to the values of a default slot. Comparing against initial rather than literals ties the test to
// the real defaults.
TEST(SlotTable, ResetKeepsNameChannelsTargetHistoryAndRowsInEverySlot) {
    SlotTable slots;
    for (int i = 0; i < SlotTable::kSlotCount; ++i)
        slots.modify(i, [](ServiceSlot& s) { s = measuredSlot(); });
    slots.resetAll();
    const ServiceSlot initial;
    for (int i = 0; i < SlotTable::kSlotCount; ++i) {
        ServiceSlot s = slots.copy(i);
        EXPECT_EQ(s.serviceName, "Kept");
        EXPECT_EQ(s.channelCount, 6);
        EXPECT_FLOAT_EQ(s.target, -24);
        // The history entries stay in place; only historyCount drops to zero.
        EXPECT_EQ(s.history[0], 111);
        EXPECT_EQ(s.reportRows.size(), 2u);

        EXPECT_FALSE(s.running);
        EXPECT_EQ(s.recordingStartTick, 0u);
        EXPECT_FLOAT_EQ(s.loudnessRange, initial.loudnessRange);
        EXPECT_FLOAT_EQ(s.integrated, initial.integrated);
        EXPECT_FLOAT_EQ(s.momentary, initial.momentary);
        EXPECT_FLOAT_EQ(s.serviceLoudness, initial.serviceLoudness);
        EXPECT_FLOAT_EQ(s.serviceTolerance, initial.serviceTolerance);
        EXPECT_FLOAT_EQ(s.programTolerance, initial.programTolerance);
        EXPECT_FLOAT_EQ(s.programLoudness, initial.programLoudness);
        EXPECT_EQ(s.channelLevels, initial.channelLevels);
        EXPECT_EQ(s.historyCount, 0);
    }
}

// clearRecordingStamp clears only when the stored tick still equals the value the caller read. A
// stamp written in between survives, and the call returns false.
TEST(SlotTable, StampIsClearedOnlyWhenItStillHoldsWhatWasRead) {
    SlotTable slots;
    slots.stampRecordingStart(4, 1000);
    const std::uint32_t seen = slots.recordingStartTick(4);
    slots.stampRecordingStart(4, 1500); // a new recording start arrives meanwhile
    EXPECT_FALSE(slots.clearRecordingStamp(4, seen));
    EXPECT_EQ(slots.recordingStartTick(4), 1500u);
    EXPECT_TRUE(slots.clearRecordingStamp(4, 1500));
    EXPECT_EQ(slots.recordingStartTick(4), 0u);
}

// copyLive overwrites the fields of an existing slot in place but skips reportRows, so the five
// rows already in out remain.
TEST(SlotTable, LiveCopyReusesStorageAndLeavesRowsOut) {
    SlotTable slots;
    slots.modify(2, [](ServiceSlot& s) { s = measuredSlot(); });
    ServiceSlot out;
    out.reportRows.resize(5);
    slots.copyLive(2, out);
    EXPECT_EQ(out.serviceName, "Kept");
    EXPECT_EQ(out.historyCount, 2);
    EXPECT_EQ(out.history[1], 222);
    EXPECT_EQ(out.reportRows.size(), 5u) << "rows are not part of the live copy";
}

// With one row in the list, index 0 succeeds and index 1 returns false instead of reading past the
// end.
TEST(SlotTable, RowReadBeyondTheListFails) {
    SlotTable slots;
    slots.modify(0, [](ServiceSlot& s) { s.reportRows.resize(1); });
    ReportRow row;
    EXPECT_TRUE(slots.reportRow(0, 0, row));
    EXPECT_FALSE(slots.reportRow(0, 1, row));
}

} // namespace
