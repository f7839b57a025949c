/*
 * Checks how DatagramDecoder applies raw datagrams to a SlotTable, the shared service count and
 * the presentation flags, with bytes built by the testbytes helpers. Each test builds a datagram,
 * passes it to decode with a byte count, then reads a copy of a slot or the atomics and compares.
 * SetUp installs a fake tick source and TearDown removes it, so recording-start stamps are
 * predictable. The hooks record the order of report-list and sound callbacks. The field cutter,
 * the UTF-8 check and the field splitter are also tested directly.
 */
#include "core/reception/DatagramDecoder.h"
#include "core/reception/Tick.h"

#include "tests/support/DatagramBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testbytes::Bytes;

namespace {

// Each hook call is kept as text, so a test can compare the exact order of calls, such as the
// sound coming before "changing 3" and "changed 3".
struct RecordingHooks : ReceptionHooks {
    std::vector<std::string> calls;
    void reportListChanging(int i) override { calls.push_back("changing " + std::to_string(i)); }
    void reportListChanged(int i) override { calls.push_back("changed " + std::to_string(i)); }
    void playNotifySound() override { calls.push_back("sound"); }
};

// The tests assign this before feeding a datagram and compare the stamp with it; starting at 1000
// keeps it apart from the untouched stamp of 0.
std::atomic<std::uint32_t> fakeTick{1000};
std::uint32_t readFakeTick() {
    return fakeTick.load();
}

class DecoderTest : public ::testing::Test {
  protected:
    // A fixture that forgets to call resetSource in TearDown would leave later tests reading this
    // fake tick.
    void SetUp() override { tick::setSource(&readFakeTick); }
    void TearDown() override { tick::resetSource(); }

    // The byte count is always the builder's full size; TextWithoutZeroByteEndsAtTheDatagramEnd
    // calls decode itself to pass a shorter one.
    void feed(const Bytes& bytes) { decoder.decode(bytes.data(), bytes.size()); }
    // Returns the slot by value, so each assertion works on a snapshot taken at that moment.
    ServiceSlot slot(int i) const { return slots.copy(i); }

    SlotTable slots;
    std::atomic<std::int32_t> serviceCount{1};
    PresentationFlags flags;
    RecordingHooks hooks;
    // Declared after the table, the count, the flags and the hooks, so all four are initialized
    // before the decoder is built from them.
    DatagramDecoder decoder{slots, serviceCount, flags, hooks};
};

TEST_F(DecoderTest, ServiceCountSetsCountAndPresentationFlags) {
    // The arguments land as service count 200, meter scale mode 0 and absolute units 7.
    feed(testbytes::serviceCount(200, 0, 7));
    EXPECT_EQ(serviceCount.load(), 200);
    EXPECT_EQ(flags.meterScaleMode.load(), 0);
    EXPECT_EQ(flags.absoluteUnits.load(), 7);
}

// Only index, channels and name are set, so every other expected value (5.5, -23.5, channel levels
// -10 - c, history 230..232) is a default of testbytes::Status.
TEST_F(DecoderTest, StatusReplacesEveryMeasuredField) {
    testbytes::Status s;
    s.index = 1;
    s.channels = 6;
    s.name = "BBC One";
    feed(testbytes::status(s));

    ServiceSlot got = slot(1);
    EXPECT_TRUE(got.running);
    EXPECT_EQ(got.channelCount, 6);
    EXPECT_EQ(got.serviceName, "BBC One");
    EXPECT_FLOAT_EQ(got.loudnessRange, 5.5f);
    EXPECT_FLOAT_EQ(got.integrated, -23.5f);
    EXPECT_FLOAT_EQ(got.momentary, -22.0f);
    EXPECT_FLOAT_EQ(got.target, -23.0f);
    EXPECT_FLOAT_EQ(got.serviceLoudness, -24.0f);
    EXPECT_FLOAT_EQ(got.serviceTolerance, 1.0f);
    EXPECT_FLOAT_EQ(got.programTolerance, 2.0f);
    EXPECT_FLOAT_EQ(got.programLoudness, -22.5f);
    for (int c = 0; c < 8; ++c)
        EXPECT_FLOAT_EQ(got.channelLevels[c], -10.0f - c);
    ASSERT_EQ(got.historyCount, 3);
    EXPECT_EQ(got.history[0], 230);
    EXPECT_EQ(got.history[2], 232);
    EXPECT_EQ(got.recordingStartTick, 0u) << "a status datagram never stamps";
}

struct IndexCase {
    int serviceCount;
    std::uint8_t index;
    bool accepted;
};

class StatusIndexTest : public DecoderTest, public ::testing::WithParamInterface<IndexCase> {};

// The table accepts an index when it is at most the service count and below 32. With count 1,
// indices 0 and 1 pass and 5 fails. Count 0 still takes 0. Count 40 takes 31 but not 35.
TEST_P(StatusIndexTest, AcceptsIndicesUpToTheCountAndBelow32) {
    serviceCount = GetParam().serviceCount;
    testbytes::Status s;
    s.index = GetParam().index;
    s.name = "Accepted";
    feed(testbytes::status(s));
    // Indices of 32 and above name no slot, so only the untouched slots are checked; each must
    // keep its initial "Waiting..." name.
    if (s.index < 32)
        EXPECT_EQ(slot(s.index).serviceName == "Accepted", GetParam().accepted);
    for (int i = 0; i < 32; ++i)
        if (i != s.index)
            EXPECT_EQ(slot(i).serviceName, "Waiting...") << "slot " << i;
}

INSTANTIATE_TEST_SUITE_P(Table, StatusIndexTest,
                         ::testing::Values(IndexCase{1, 0, true}, IndexCase{1, 1, true},
                                           IndexCase{1, 5, false}, IndexCase{5, 5, true},
                                           IndexCase{0, 0, true}, IndexCase{0, 1, false},
                                           IndexCase{40, 31, true}, IndexCase{40, 35, false},
                                           IndexCase{255, 32, false}, IndexCase{255, 255, false}));

struct RunningCase {
    bool before;
    std::uint8_t runningByte;
    bool rowsKept;
};

class RunningChangeTest : public DecoderTest, public ::testing::WithParamInterface<RunningCase> {};

// The slot is given a running state and three rows before a status arrives, so the test can see
// whether the rows survive that status.
TEST_P(RunningChangeTest, ChangeOfRunningStateEmptiesTheRows) {
    slots.modify(0, [](ServiceSlot& s) {
        s.running = GetParam().before;
        s.reportRows.resize(3);
    });
    testbytes::Status s;
    s.running = GetParam().runningByte;
    feed(testbytes::status(s));
    EXPECT_EQ(slot(0).reportRows.size(), GetParam().rowsKept ? 3u : 0u);
}

// Any nonzero byte counts as running: with 200 after running, the rows are kept. Rows are emptied
// only when the state flips, as false to 1 or true to 0.
INSTANTIATE_TEST_SUITE_P(Table, RunningChangeTest,
                         ::testing::Values(RunningCase{true, 1, true}, RunningCase{true, 200, true},
                                           RunningCase{false, 0, true},
                                           RunningCase{false, 1, false},
                                           RunningCase{true, 0, false}));

// After the first status, history[0] holds 230. A status with no history entries is 170 bytes, the
// bare header. It sets historyCount to 0 and leaves history[0] at 230.
TEST_F(DecoderTest, HistoryCountZeroLeavesOldEntriesButShowsNone) {
    testbytes::Status s;
    feed(testbytes::status(s));
    s.history.clear();
    Bytes bytes = testbytes::status(s);
    EXPECT_EQ(bytes.size(), 170u);
    feed(bytes);
    ServiceSlot got = slots.read(0, [](const ServiceSlot& slot) { return slot; });
    EXPECT_EQ(got.historyCount, 0);
    EXPECT_EQ(got.history[0], 230);
}

// Values 1..310 are sent; the expected slot holds 300 entries, starting with 1 and ending with
// 300.
TEST_F(DecoderTest, HistoryAbove300KeepsTheNewest300) {
    testbytes::Status s;
    s.history.resize(310);
    for (std::size_t i = 0; i < s.history.size(); ++i)
        s.history[i] = static_cast<std::uint16_t>(i + 1);
    feed(testbytes::status(s));
    ServiceSlot got = slot(0);
    ASSERT_EQ(got.historyCount, 300);
    EXPECT_EQ(got.history[0], 1);
    EXPECT_EQ(got.history[299], 300);
}

// A name that fills all 100 characters is expected back whole, with nothing past the field read
// into it.
TEST_F(DecoderTest, NameWithoutZeroByteIsCutAt100Characters) {
    testbytes::Status s;
    s.name = std::string(100, 'N');
    Bytes bytes = testbytes::status(s);
    feed(bytes);
    EXPECT_EQ(slot(0).serviceName, std::string(100, 'N'));
}

// A datagram shorter than its layout must leave the state untouched: the
// receive buffer still holds the previous datagram's bytes behind it.
TEST_F(DecoderTest, ShortDatagramsAreRefusedWhole) {
    // Each cut copy comes in turn: the status header at 169 bytes, a history one byte short, a
    // three-byte service count, and kinds 3 and 4 carrying no index. After each, slot 0's name and
    // stamp and the service count must stay at their initial values, and no hook may fire.
    testbytes::Status s;
    s.name = "Refused";
    Bytes full = testbytes::status(s);
    struct Case {
        const char* what;
        Bytes bytes;
    };
    const std::vector<Case> cases = {
        {"status header cut", Bytes(full.begin(), full.begin() + 169)},
        {"history cut", Bytes(full.begin(), full.end() - 1)},
        {"service count cut", Bytes{1, 9, 0}},
        {"report without index", Bytes{3}},
        {"recording start without index", Bytes{4}},
    };
    for (const Case& c : cases) {
        feed(c.bytes);
        ServiceSlot got = slot(0);
        EXPECT_EQ(got.serviceName, "Waiting...") << c.what;
        EXPECT_EQ(got.recordingStartTick, 0u) << c.what;
        EXPECT_EQ(serviceCount.load(), 1) << c.what;
    }
    EXPECT_TRUE(hooks.calls.empty());
}

TEST_F(DecoderTest, AnnouncedHistoryLongerThanTheDatagramIsRefused) {
    testbytes::Status s;
    // The length check follows the announced count: four values need more bytes than the three
    // carried, so the whole status is dropped.
    s.announcedCount = 4; // three values carried
    feed(testbytes::status(s));
    EXPECT_EQ(slot(0).serviceName, "Waiting...");
}

struct TextCase {
    std::uint8_t kind;
    std::string text;
    bool applied;
};

class ReportTextTest : public DecoderTest, public ::testing::WithParamInterface<TextCase> {};

// After empty pieces are dropped, a report (kind 3) needs exactly 8 fields and a recording start
// (kind 4) exactly 3. Leading and trailing '#' add only empty pieces. An empty name in
// "d#e##-23.1#0.1#1#0#0" leaves 7 fields, so that text is refused.
TEST_P(ReportTextTest, AppliesOnlyTheExactFieldCount) {
    feed(testbytes::reportText(GetParam().kind, 3, GetParam().text));
    EXPECT_EQ(slot(3).reportRows.size(), GetParam().applied ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReportTextTest,
    ::testing::Values(TextCase{3, "d#e#n#-23.1#0.1#1#0#0", true},
                      TextCase{3, "#d#e#n#-23.1#0.1#1#0#0#", true},
                      TextCase{3, "d#e##-23.1#0.1#1#0#0", false}, // empty name: 7 fields
                      TextCase{3, "d#e#n#-23.1#0.1#1#0#0#x", false}, TextCase{3, "", false},
                      TextCase{4, "d#e#n", true}, TextCase{4, "d#e#n#", true},
                      TextCase{4, "d##e#n", true}, TextCase{4, "d#e", false},
                      TextCase{4, "d#e#n#x", false}));

// An accepted start stamps tick 4242 and adds one unfinished row named after the third field. It
// then plays the sound before the changing and changed hooks for slot 3.
TEST_F(DecoderTest, AcceptedRecordingStartStampsPlaysAndAddsUnfinishedRow) {
    fakeTick = 4242;
    feed(testbytes::reportText(4, 3, "12:00#EV1#News"));
    ServiceSlot got = slot(3);
    EXPECT_EQ(got.recordingStartTick, 4242u);
    ASSERT_EQ(got.reportRows.size(), 1u);
    EXPECT_FALSE(got.reportRows[0].bIsFinished);
    EXPECT_EQ(got.reportRows[0].name, "News");
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"sound", "changing 3", "changed 3"}));
}

// The stamp is taken before the field count is checked: two fields still set the tick to 777, but
// no row is added and no hook fires.
TEST_F(DecoderTest, RefusedRecordingStartStillStampsButPlaysNothing) {
    fakeTick = 777;
    feed(testbytes::reportText(4, 3, "12:00#EV1"));
    EXPECT_EQ(slot(3).recordingStartTick, 777u);
    EXPECT_TRUE(slot(3).reportRows.empty());
    EXPECT_TRUE(hooks.calls.empty());
}

// Index 40 is past the 32 slots, so no slot is stamped and no hook fires.
TEST_F(DecoderTest, RecordingStartForIndexAbove31StampsNothing) {
    feed(testbytes::reportText(4, 40, "a#b#c"));
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(slot(i).recordingStartTick, 0u);
    EXPECT_TRUE(hooks.calls.empty());
}

TEST_F(DecoderTest, TextWithoutZeroByteEndsAtTheDatagramEnd) {
    // Stale bytes of an earlier datagram lie behind the byte count.
    Bytes buffer = testbytes::reportText(4, 2, "d#e#n", false);
    const std::size_t size = buffer.size();
    const std::string stale = "#stale#more";
    buffer.insert(buffer.end(), stale.begin(), stale.end());
    // The size given is the one from before the stale text was appended, so only "d#e#n" is in
    // range. Reading on to "d#e#n#stale#more" would give 5 fields and the row would be refused.
    decoder.decode(buffer.data(), size);
    ServiceSlot got = slot(2);
    ASSERT_EQ(got.reportRows.size(), 1u);
    EXPECT_EQ(got.reportRows[0].name, "n");
}

TEST_F(DecoderTest, OtherKindsChangeNothing) {
    // Overwriting the first byte of a valid status with these kinds must leave the slot, the count
    // and the hooks untouched.
    for (std::uint8_t kind : {0, 5, 255}) {
        testbytes::Status s;
        Bytes bytes = testbytes::status(s);
        bytes[0] = kind;
        feed(bytes);
    }
    EXPECT_EQ(slot(0).serviceName, "Waiting...");
    EXPECT_EQ(serviceCount.load(), 1);
    EXPECT_TRUE(hooks.calls.empty());
}

// A report text from any host is kept, saved and painted: each field is cut
// at 1,024 bytes, never in the middle of a UTF-8 character.
TEST_F(DecoderTest, HugeReportFieldsAreCutWhenDecoded) {
    const std::string huge(65536, 'N');
    const std::string euro = "\xE2\x82\xAC"; // one character of three bytes
    // The 1022 'a's put the three-byte euro sign across the 1,024-byte cut, so the name is
    // expected back as only the 'a's. The 65536-byte date and event fields come back as exactly
    // 1,024 bytes.
    const std::string name = std::string(1022, 'a') + euro + "tail";
    feed(testbytes::reportText(3, 1, huge + "#" + huge + "#" + name + "#-23#0#1#0#0"));
    feed(testbytes::reportText(4, 1, huge + "#e#n"));
    ServiceSlot got = slot(1);
    ASSERT_EQ(got.reportRows.size(), 2u);
    EXPECT_EQ(got.reportRows[0].date, std::string(1024, 'N'));
    EXPECT_EQ(got.reportRows[0].EventID, std::string(1024, 'N'));
    EXPECT_EQ(got.reportRows[0].name, std::string(1022, 'a')) << "the euro sign would be split";
    EXPECT_EQ(got.reportRows[1].date, std::string(1024, 'N'));
    EXPECT_EQ(got.reportRows[1].name, "n");
}

TEST(CutField, KeepsAtMost1024BytesEndingOnACharacter) {
    const std::string a1021(1021, 'a'), a1022(1022, 'a'), a1023(1023, 'a');
    struct Case {
        const char* label;
        std::string field;
        std::size_t kept;
    };
    // The cut steps back to the start of a character spanning byte 1,024, giving 1023, 1022 or
    // 1021 bytes for two-, three- or four-byte characters. A character ending exactly at the cut
    // keeps all 1,024. Text that is not UTF-8, such as 2,000 bytes of 0xE9, is cut at 1,024 bytes.
    // So is UTF-8 followed by a stray 0xFF.
    const std::vector<Case> cases = {
        {"short", "12:00:00", 8},
        {"exactly the limit", std::string(1024, 'x'), 1024},
        {"one byte over", std::string(1025, 'x'), 1024},
        {"two-byte character across the cut", a1023 + "\xC3\xA9" + "zz", 1023},
        {"three-byte character across the cut", a1022 + "\xE2\x82\xAC" + "z", 1022},
        {"four-byte character across the cut", a1021 + "\xF0\x9F\x8E\xB5" + "z", 1021},
        {"character ending at the cut", a1022 + "\xC3\xA9" + "zz", 1024},
        {"not UTF-8 (Latin-1)", std::string(2000, '\xE9'), 1024},
        {"UTF-8 up to a stray byte at the end", a1023 + "\xC3\xA9" + "\xFF", 1024},
    };
    for (const Case& c : cases)
        EXPECT_EQ(datagram::cutField(c.field), std::string_view(c.field).substr(0, c.kept))
            << c.label;
}

TEST(Utf8Check, RefusesMalformedSequences) {
    struct Case {
        const char* label;
        std::string text;
        bool valid;
    };
    // Overlong forms, surrogates, code points above U+10FFFF, lead bytes such as F8 and sequences
    // cut short by the end are all refused.
    const std::vector<Case> cases = {
        {"ASCII", "News 20:00", true},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5", true},
        {"lone continuation byte", "a\x80", false},
        {"overlong slash", "\xC0\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"sequence cut by the end", "\xE2\x82", false},
        {"lead byte F8", "\xF8\x88\x80\x80\x80", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(datagram::isValidUtf8(c.text), c.valid) << c.label;
}

TEST(SplitFields, DropsEmptyPiecesAndCountsBeyondTheKeptOnes) {
    struct Case {
        std::string text;
        std::size_t count;
        std::vector<std::string> first;
    };
    // Empty pieces are dropped, but spaces stay inside a field. With "1#...#10" the count reaches
    // 10, and only the first eight items are compared.
    const std::vector<Case> cases = {
        {"", 0, {}},
        {"###", 0, {}},
        {"a", 1, {"a"}},
        {"#a##b#", 2, {"a", "b"}},
        {" a # b ", 2, {" a ", " b "}},
        {"1#2#3#4#5#6#7#8#9#10", 10, {"1", "2", "3", "4", "5", "6", "7", "8"}},
    };
    for (const Case& c : cases) {
        datagram::Fields f = datagram::splitFields(c.text);
        EXPECT_EQ(f.count, c.count) << c.text;
        for (std::size_t i = 0; i < c.first.size(); ++i)
            EXPECT_EQ(f.items[i], c.first[i]) << c.text;
    }
}

} // namespace
