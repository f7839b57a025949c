// The way out and the messages on the way: every window closes, no box opens
// once an exit was asked, and every message reaches the operational log
// before any box.
#include "tests/viewer/app/AppFixture.h"

#include "tests/core/reception/RecordedLog.h"
#include "tests/support/PrivateNetwork.h"
#include "viewer/app/MainFrame.h"
#include "viewer/app/NetworkWaitStrip.h"
#include "viewer/app/ProgramMessages.h"
#include "viewer/app/QuelvoxLVApp.h"
#include "viewer/platform/Commands.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <fstream>

namespace {

// The boxes of the test: each one notes whether its log line came first.
class CheckedBoxes final : public UserMessages {
  public:
    explicit CheckedBoxes(testlog::RecordedLog& log) : log_(log) {}
    void show(const std::string& text, const std::string&, MessageIcon) override {
        shown.push_back(text);
        loggedFirst.push_back(!log_.find(text).empty());
    }
    std::vector<std::string> shown;
    std::vector<bool> loggedFirst;

  private:
    testlog::RecordedLog& log_;
};

// A results-save failure once reached the log only after its box was closed.
TEST(ProgramMessages, EachMessageIsLoggedBeforeItsBoxAndNoneBoxedAfterTheEnd) {
    testlog::RecordedLog log;
    CheckedBoxes boxes(log);
    ProgramMessages messages(boxes);
    messages.show("The report results could not be saved", "Title", MessageIcon::Error);
    messages.show("Some information", "Title", MessageIcon::Information);
    EXPECT_EQ(boxes.shown, (std::vector<std::string>{"The report results could not be saved",
                                                     "Some information"}));
    EXPECT_EQ(boxes.loggedFirst, (std::vector<bool>{true, true}));
    EXPECT_EQ(log.find("could not be saved"),
              "error messages: told: Title: The report results could not be saved");
    EXPECT_EQ(log.find("Some information"), "info messages: told: Title: Some information");

    messages.closeBoxes();
    messages.show("Failed at exit", "Title", MessageIcon::Error);
    EXPECT_EQ(boxes.shown.size(), 2u) << "a box opened after the end was asked";
    EXPECT_EQ(log.find("Failed at exit"),
              "error messages: told in no box, the program is ending: Title: Failed at exit");
}

struct StripCase {
    const char* label;
    bool open;
    const char* failure;
    const char* text;
};

class StripText : public ::testing::TestWithParam<StripCase> {};

TEST_P(StripText, SaysWhyTheWallWaits) {
    const StripCase& c = GetParam();
    EXPECT_EQ(NetworkWaitStrip::waitingText(c.open, c.failure), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StripText,
    ::testing::Values(StripCase{"Failed", false, "failed to join IP multicast group! (x)",
                                "waiting for the network: failed to join IP multicast group! (x) "
                                "- trying again every few seconds"},
                      StripCase{"OpenAgain", true, "", ""},
                      StripCase{"ClosedBySilenceIsNoFailure", false, "", ""}),
    [](const auto& info) { return std::string(info.param.label); });

class ExitSequenceTest : public apptest::AppFixture {
  protected:
    static int visibleWindows() {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            n += w->isWindow() && w->isVisible();
        return n;
    }
};

// With the Loudness History open, closing the main window once left the
// program running: the history kept it alive, receiving and unsaved.
TEST_F(ExitSequenceTest, AnExitClosesEveryWindowAndNoBoxOpensAfterIt) {
    start("RemoteAddress=127.0.0.1\nRemotePort=47331");
    app->mainFrame()->routeCommand(cmd::kLoudnessHistory);
    ASSERT_GE(visibleWindows(), 2);
    app->mainFrame()->action(cmd::kExit)->trigger();
    EXPECT_TRUE(app->exitRequested());
    EXPECT_EQ(visibleWindows(), 0);
    app->userMessages().show("After the exit", kApplicationTitle, MessageIcon::Error);
    EXPECT_TRUE(recorder.messages().empty());
}

TEST_F(ExitSequenceTest, ClosingTheMainWindowIsAnExit) {
    start("RemoteAddress=127.0.0.1\nRemotePort=47332");
    app->mainFrame()->routeCommand(cmd::kLoudnessHistory);
    app->mainFrame()->close();
    EXPECT_TRUE(app->exitRequested());
    EXPECT_EQ(visibleWindows(), 0);
}

// A socket that cannot open at start once showed blocking boxes before the
// wall existed; now the wall shows with a strip saying why it waits.
TEST_F(ExitSequenceTest, ASocketThatCannotOpenShowsTheStripAndNoBox) {
    testlog::RecordedLog log;
    // 192.0.2.1 belongs to no interface here: binding to it fails.
    start("RemoteAddress=192.0.2.1\nRemotePort=47333");
    EXPECT_TRUE(recorder.messages().empty());
    ASSERT_TRUE(app->mainFrame()->isVisible());
    auto* strip = app->mainFrame()->findChild<QLabel*>("networkWaitStrip");
    ASSERT_NE(strip, nullptr);
    // Looked at twice a second; the receive thread keeps trying meanwhile.
    EXPECT_TRUE(apptest::waitFor([&] { return strip->isVisible(); }));
    EXPECT_EQ(strip->text().toStdString(),
              "waiting for the network: Could not bind socket! (192.0.2.1:47333: " +
                  oplog::errnoText(EADDRNOTAVAIL) + ") - trying again every few seconds");
    EXPECT_FALSE(log.find("Could not bind socket!").empty());
}

} // namespace
