// At most one message box open: scripts of raised texts and closed boxes,
// with what each step must give.
#include "core/reception/UserMessages.h"

#include "tests/core/reception/RecordedLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// "A" raises the text A; "close" closes the open box; "-A" withdraws A.
struct Step {
    // A raised text, the word "close", or a dash followed by the text to withdraw.
    std::string action;
    std::string expected; // "show", "repeat", "wait"; for a close: "A x2" or "A x2, next B x1";
                          // for a withdrawal: "close it" (the open box's) or "nothing to close"
};

// The label becomes the instantiated test's name; all steps run against one fresh MessageBoxLimit.
struct ScriptCase {
    const char* label;
    std::vector<Step> steps;
};

// Renders one step's outcome as the short text the scripts expect, so each script reads as plain
// data. A close yields the closed text with its repeat count, plus the next text and the repeats
// it gathered while waiting, if one was queued.
std::string run(MessageBoxLimit& limit, const std::string& action) {
    // withdraw returns true only when the withdrawn text is the open box's, meaning the caller has
    // to close that box.
    if (action.starts_with("-"))
        return limit.withdraw(action.substr(1)) ? "close it" : "nothing to close";
    if (action != "close") {
        // Every message uses the same title and icon, so only the text decides between show,
        // repeat and wait.
        switch (limit.admit({action, "Error:", MessageIcon::Error})) {
        case MessageBoxLimit::Admission::Show:
            return "show";
        case MessageBoxLimit::Admission::Repeat:
            return "repeat";
        case MessageBoxLimit::Admission::Wait:
            return "wait";
        }
    }
    // Reached for "close"; every admission case returns above.
    MessageBoxLimit::AfterClose after = limit.closed();
    std::string text = after.text + " x" + std::to_string(after.repeats);
    if (after.next)
        text += ", next " + after.next->text + " x" + std::to_string(after.nextRepeats);
    return text;
}

// Parameterised so that each script runs as its own named test.
class MessageBoxScripts : public ::testing::TestWithParam<ScriptCase> {};

// The steps share one limit, so each outcome depends on every step before it.
TEST_P(MessageBoxScripts, OneBoxOpenAndRepeatsCounted) {
    MessageBoxLimit limit;
    int step = 0;
    for (const Step& s : GetParam().steps)
        EXPECT_EQ(run(limit, s.action), s.expected) << "step " << step++ << ": " << s.action;
}

// Repeats are counted per text, even while it waits. In the third script, B raised twice while
// waiting comes next with 1 repeat and later closes as B x1. A queued text keeps its place, so the
// second C in the fourth script stays ahead of B. Withdrawing the open text still needs a close
// before the next text shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, MessageBoxScripts,
    ::testing::Values(
        ScriptCase{"RepeatsWhileOpenAreCounted",
                   {{"A", "show"}, {"A", "repeat"}, {"A", "repeat"}, {"close", "A x2"}}},
        ScriptCase{"AfterTheCloseTheTextShowsAgain",
                   {{"A", "show"}, {"close", "A x0"}, {"A", "show"}, {"A", "repeat"}}},
        ScriptCase{"AnotherTextWaitsForTheClose",
                   {{"A", "show"},
                    {"B", "wait"},
                    {"A", "repeat"},
                    {"B", "wait"},
                    {"close", "A x1, next B x1"},
                    {"A", "wait"},
                    {"close", "B x1, next A x0"},
                    {"close", "A x0"}}},
        ScriptCase{"WaitingTextsKeepTheirOrder",
                   {{"A", "show"},
                    {"C", "wait"},
                    {"B", "wait"},
                    {"C", "wait"},
                    {"close", "A x0, next C x1"},
                    {"close", "C x1, next B x0"},
                    {"close", "B x0"}}},
        ScriptCase{"AWithdrawnOpenBoxIsClosedAndTheNextShown",
                   {{"A", "show"},
                    {"B", "wait"},
                    {"-A", "close it"},
                    {"close", "A x0, next B x0"},
                    {"-A", "nothing to close"},
                    {"close", "B x0"}}},
        ScriptCase{"AWithdrawnWaitingTextIsNeverShown",
                   {{"A", "show"},
                    {"B", "wait"},
                    {"C", "wait"},
                    {"B", "wait"},
                    {"-B", "nothing to close"},
                    {"close", "A x0, next C x0"},
                    {"close", "C x0"}}}),
    [](const auto& info) { return std::string(info.param.label); });

// Boxes that stay open until the test closes them.
class HeldBoxes final : public OneBoxAtATime::Boxes {
  public:
    // Records each open as its text plus the repeat count given, keeps only the latest repeat
    // count, and records close requests. A box never closes by itself; the test must call
    // boxClosed.
    void open(const UserMessage& message, int repeats) override {
        opened.push_back(message.text + " x" + std::to_string(repeats));
    }
    void repeated(int repeats) override { lastRepeats = repeats; }
    void close(const std::string& text) override { closed.push_back(text); }
    std::vector<std::string> opened, closed;
    int lastRepeats = 0;
};

// Four identical raises open one box and bring it to 3 repeats. A different text waits. boxClosed
// then opens the waiting text and writes exactly one info line with the repeat count of the closed
// text.
TEST(OneBoxAtATime, OpensOneBoxAndLogsTheRepeatsWhenItCloses) {
    testlog::RecordedLog log;
    HeldBoxes boxes;
    OneBoxAtATime messages(boxes);
    for (int i = 0; i < 4; ++i)
        messages.show("Could not create socket!", "Error:", MessageIcon::Error);
    // A different text, so it waits instead of counting as a repeat; the differing title plays no
    // part in that.
    messages.show("Could not bind socket!", "Title", MessageIcon::Error);
    EXPECT_EQ(boxes.opened, (std::vector<std::string>{"Could not create socket! x0"}));
    EXPECT_EQ(boxes.lastRepeats, 3);
    messages.boxClosed();
    EXPECT_EQ(boxes.opened, (std::vector<std::string>{"Could not create socket! x0",
                                                      "Could not bind socket! x0"}));
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"info messages: \"Could not create socket!\" was raised 3 "
                                        "more times before its box was closed"}));
}

// Only the open box's own text closes it; another text's withdrawal closes
// nothing (a waiting one is simply dropped).
TEST(OneBoxAtATime, ClosesTheOpenBoxOnlyForItsOwnText) {
    HeldBoxes boxes;
    OneBoxAtATime messages(boxes);
    messages.show("Outage", "Title", MessageIcon::Error);
    messages.show("Other", "Title", MessageIcon::Error);
    // Other is only waiting, so withdrawing it drops it without a close request, and an unknown
    // text closes nothing either.
    messages.withdraw("Other");
    messages.withdraw("Never shown");
    EXPECT_EQ(boxes.closed, std::vector<std::string>{});
    // Withdrawing the open box's own text is what makes the facade call Boxes::close.
    messages.withdraw("Outage");
    EXPECT_EQ(boxes.closed, std::vector<std::string>{"Outage"});
    // The box counts as open until boxClosed. Since Other was dropped, nothing follows it and
    // opened keeps a single entry.
    messages.boxClosed();
    EXPECT_EQ(boxes.opened, std::vector<std::string>{"Outage x0"}) << "the dropped one opened";
}

} // namespace
