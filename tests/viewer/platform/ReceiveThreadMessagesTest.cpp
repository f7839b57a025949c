// Messages raised on another thread, as the receive thread raises them while
// a cause lasts: one real box (offscreen), its repeats counted in it, and the
// next different text only after it was closed.
#include "viewer/app/OperationalLogOutput.h"
#include "viewer/platform/MessageBox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

struct SeenBox {
    int openBoxes = 0;
    std::string text;
    std::string informative;
};

// Notes the message boxes open now and closes the first; false when none is.
bool closeOpenBox(SeenBox& seen) {
    std::vector<QMessageBox*> open;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            open.push_back(box);
    if (open.empty())
        return false;
    seen.openBoxes = static_cast<int>(open.size());
    seen.text = open.front()->text().toStdString();
    seen.informative = open.front()->informativeText().toStdString();
    open.front()->accept();
    return true;
}

TEST(ReceiveThreadMessages, OneBoxWithItsRepeatsThenTheNextText) {
    QtUserMessages messages;
    std::thread receiveThread([&] {
        for (int i = 0; i < 5; ++i)
            messages.show("Could not create socket!", "Error:", MessageIcon::Error);
        messages.show("Could not bind socket!", kApplicationTitle, MessageIcon::Error);
    });
    receiveThread.join();

    // The box's exec() runs its own loop; a timer inspects and closes it there.
    SeenBox first, second;
    bool closedFirst = false, closedSecond = false;
    QTimer inspector;
    QObject::connect(&inspector, &QTimer::timeout, [&] {
        if (!closedFirst)
            closedFirst = closeOpenBox(first);
        else if (!closedSecond)
            closedSecond = closeOpenBox(second);
    });
    inspector.start(20);
    // Until both boxes were closed; the deadline only ends a broken test. The
    // inspector's timer wakes each wait for events.
    const QDeadlineTimer deadline(std::chrono::seconds(30));
    while (!(closedFirst && closedSecond) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    inspector.stop();

    ASSERT_TRUE(closedFirst);
    EXPECT_EQ(first.openBoxes, 1);
    EXPECT_EQ(first.text, "Could not create socket!");
    EXPECT_EQ(first.informative, "Raised 4 more times since this message was shown.");
    ASSERT_TRUE(closedSecond);
    EXPECT_EQ(second.openBoxes, 1);
    EXPECT_EQ(second.text, "Could not bind socket!");
    EXPECT_EQ(second.informative, "");
}

// A message whose cause ended is withdrawn from another thread: its open box
// closes by itself and the text that waited is shown next.
TEST(ReceiveThreadMessages, AWithdrawnBoxClosesAndTheNextTextShows) {
    QtUserMessages messages;
    std::thread raiser([&] { // as the log's writer raises them
        messages.show("Outage", "Error:", MessageIcon::Error);
        messages.show("Later fault", "Error:", MessageIcon::Error);
    });
    raiser.join();
    std::string firstShown;
    std::thread writer;
    SeenBox next;
    bool closedNext = false;
    QTimer inspector;
    QObject::connect(&inspector, &QTimer::timeout, [&] {
        std::vector<std::string> shown;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                shown.push_back(box->text().toStdString());
        if (firstShown.empty() && !shown.empty()) {
            firstShown = shown.front();
            writer = std::thread([&] { messages.withdraw("Outage"); });
        } else if (!firstShown.empty() && !shown.empty() && shown.front() != firstShown) {
            closedNext = closeOpenBox(next);
        }
    });
    inspector.start(20);
    const QDeadlineTimer deadline(std::chrono::seconds(30));
    while (!closedNext && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    inspector.stop();
    if (writer.joinable())
        writer.join();

    EXPECT_EQ(firstShown, "Outage");
    ASSERT_TRUE(closedNext) << "the withdrawn box stayed open";
    EXPECT_EQ(next.openBoxes, 1);
    EXPECT_EQ(next.text, "Later fault");
}

TEST(OperationalLogOutput, LinesReachTheFileWithStampLevelAndCategory) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "oplogqt-XXXXXX").string();
    const fs::path folder = mkdtemp(pattern.data());
    {
        OperationalLogOutput output(folder.string() + "/");
        oplog::error(oplog::Area::Socket, "Could not bind socket! (x)");
        oplog::info(oplog::Area::Link, "Re-opening the socket after silence");
    }
    oplog::info(oplog::Area::Link, "after the output is gone: dropped");
    std::ifstream in(folder / "Logs" / "quelvox-lv.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.size() > 25 ? line.substr(25) : "short: " + line);
    fs::remove_all(folder);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "error quelvox.reception.socket: Could not bind socket! (x)",
                         "info quelvox.reception.link: Re-opening the socket after silence"}));
}

} // namespace
