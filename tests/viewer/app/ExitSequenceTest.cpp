// The way out and the messages on the way: every window closes, no box opens
// once an exit was asked, and every message reaches the operational log
// before any box.
#include "tests/viewer/app/AppFixture.h"

#include "core/reception/ReceptionEndpoint.h"
#include "tests/core/reception/RecordedLog.h"
#include "tests/support/PrivateNetwork.h"
#include "viewer/app/MainFrame.h"
#include "viewer/app/NetworkWaitStrip.h"
#include "viewer/app/ProgramMessages.h"
#include "viewer/app/QuelvoxLVApp.h"
#include "viewer/platform/Commands.h"
#include "viewer/wall/LiveViewer.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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
    EXPECT_EQ(networkWaitText(c.open, c.failure), c.text);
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

// The second of two viewers of one unicast address once showed "No data from
// the measuring system", as if the sender had stopped. It says the port is
// held (with the address and port), keeps trying, and takes the port by
// itself once it is free.
TEST_F(ExitSequenceTest, APortHeldByAnotherProgramIsSaidAndTakenOnceFree) {
    const int held = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(held, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(47335);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(held, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
    start("RemoteAddress=127.0.0.1\nRemotePort=47335");
    auto* strip = app->mainFrame()->findChild<NetworkWaitStrip*>("networkWaitStrip");
    ASSERT_NE(strip, nullptr);
    ASSERT_TRUE(apptest::waitFor([&] { return strip->isVisible(); }));
    EXPECT_EQ(strip->text().toStdString(),
              "waiting for the network: Could not bind socket: port 47335 of this address is in "
              "use by another program (another viewer?) (127.0.0.1:47335: " +
                  oplog::errnoText(EADDRINUSE) + ") - trying again every few seconds");
    CLiveViewer& viewer = app->mainFrame()->viewer();
    // Silent past the bar's delay, every tile stale, yet no "No data" bar.
    ASSERT_TRUE(apptest::waitFor([&] { return viewer.isFeedSilent(); }, 20000));
    EXPECT_FALSE(viewer.isNoDataBarShown());

    ::close(held);
    EXPECT_TRUE(apptest::waitFor([&] { return app->endpoint().isOpen(); }, 20000));
    EXPECT_TRUE(apptest::waitFor([&] { return !strip->isVisible(); }));
    // Open and still silent: now the bar is the right thing to say.
    EXPECT_TRUE(viewer.isNoDataBarShown());
}

// The strip once wrapped a long reason over half the wall, and a reason
// without blanks widened the window past the screen. One line, cut with "…"
// to the window, the whole text in its tool tip; the window's minimum width
// is that without the strip.
TEST_F(ExitSequenceTest, TheStripIsOneLineCutToANarrowWindow) {
    // A name of 200 characters without a blank: the reason quotes 64 of them.
    start("RemoteAddress=" + std::string(200, 'n') + ".invalid\nRemotePort=47334");
    CMainFrame* frame = app->mainFrame();
    auto* strip = frame->findChild<NetworkWaitStrip*>("networkWaitStrip");
    ASSERT_NE(strip, nullptr);
    ASSERT_TRUE(apptest::waitFor([&] { return strip->isVisible(); }));
    const int minimumWidth = frame->minimumSizeHint().width();
    strip->hide();
    EXPECT_EQ(frame->minimumSizeHint().width(), minimumWidth) << "the strip widened the window";
    strip->show();

    frame->showNormal();
    frame->resize(std::max(minimumWidth, 240), 400);
    QApplication::processEvents();
    const QFontMetrics metrics = strip->fontMetrics();
    EXPECT_LE(strip->height(), 2 * metrics.height()) << "more than two lines of text high";
    const QString shown = strip->shownText();
    EXPECT_TRUE(shown.startsWith("waiting for the network: ")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_LE(metrics.horizontalAdvance(shown), strip->width());
    EXPECT_EQ(strip->toolTip(), strip->text());
    EXPECT_TRUE(strip->text().endsWith("- trying again every few seconds"));
}

// In full screen the window's strip is hidden with the window: the wall then
// once showed only the red "No data" bar, or nothing, and never the reason.
TEST_F(ExitSequenceTest, InFullScreenTheWallItselfSaysWhyItWaits) {
    start("RemoteAddress=no-such-host.invalid\nRemotePort=47336");
    auto* strip = app->mainFrame()->findChild<NetworkWaitStrip*>("networkWaitStrip");
    ASSERT_NE(strip, nullptr);
    ASSERT_TRUE(apptest::waitFor([&] { return strip->isVisible(); }));
    CLiveViewer& viewer = app->mainFrame()->viewer();
    EXPECT_TRUE(viewer.wallStripText().isEmpty()) << "said twice in a window";

    viewer.toggleFullScreen();
    ASSERT_TRUE(apptest::waitFor([&] { return viewer.isFullScreen(); }));
    EXPECT_EQ(viewer.wallStripText(), strip->text());
    const QImage frame = viewer.renderFrame();
    EXPECT_EQ(frame.pixel(frame.width() / 2, 1), qRgb(120, 90, 0));
    EXPECT_EQ(frame.pixel(frame.width() / 2, viewer.noDataBarHeight() + 1) == qRgb(120, 90, 0),
              false)
        << "the strip covers the tiles";

    viewer.toggleFullScreen();
    ASSERT_TRUE(apptest::waitFor([&] { return !viewer.isFullScreen(); }));
    EXPECT_TRUE(viewer.wallStripText().isEmpty());
}

} // namespace
