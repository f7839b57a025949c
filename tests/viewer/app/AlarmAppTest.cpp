// The alarm engine in the program: its settings from and back to the
// settings file, its ticker stopped on every way out, and the whole path
// from status datagrams on loopback to a tile's alarm and its acknowledge.
#include "tests/viewer/app/AppFixture.h"

#include "tests/core/reception/RecordedLog.h"
#include "tests/support/DatagramBytes.h"
#include "tests/viewer/wall/PixelTestSupport.h"
#include "core/loudnesslog/LogStorage.h"
#include "core/loudnesslog/SqlConnection.h"
#include "viewer/app/MainFrame.h"
#include "viewer/platform/Commands.h"
#include "viewer/wall/LiveViewer.h"

#include <QAction>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <limits>
#include <string>
#include <vector>

namespace {

class AlarmAppTest : public apptest::AppFixture {
  protected:
    std::vector<Alarm> alarms() {
        std::vector<Alarm> out;
        app->alarmEngine().snapshot(out);
        return out;
    }
    bool has(int service, AlarmRule rule, AlarmLevel level) {
        for (const Alarm& a : alarms())
            if (a.serviceIndex == service && a.rule == rule && a.level == level)
                return true;
        return false;
    }
};

// ---- Every way out stops the ticker ----

struct ExitCase {
    const char* label;
    void (*exit)(CQuelvoxLVApp&);
};

class AlarmExit : public AlarmAppTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(AlarmExit, TheTickerStopsBeforeTheEngineGoes) {
    start("RemoteAddress=127.0.0.1\nRemotePort=47351");
    EXPECT_TRUE(app->alarmsTicking()) << "ticking from the start of reception";
    GetParam().exit(*app);
    app->ExitInstance();
    EXPECT_FALSE(app->alarmsTicking());
    app.reset();
}

INSTANTIATE_TEST_SUITE_P(
    Ways, AlarmExit,
    ::testing::Values(
        ExitCase{"ExitInstanceAlone", [](CQuelvoxLVApp&) {}},
        ExitCase{"FileExit",
                 [](CQuelvoxLVApp& app) { app.mainFrame()->action(cmd::kExit)->trigger(); }},
        ExitCase{"MainWindowClosed", [](CQuelvoxLVApp& app) { app.mainFrame()->close(); }},
        ExitCase{"TerminationSignal",
                 [](CQuelvoxLVApp& app) { app.requestExit("a termination signal"); }},
        ExitCase{"InFullScreen",
                 [](CQuelvoxLVApp& app) {
                     app.mainFrame()->viewer().toggleFullScreen();
                     app.requestExit("a termination signal");
                 }}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- Settings ----

TEST_F(AlarmAppTest, SettingsComeFromTheirSectionAndGoBackAfterAllOthers) {
    start("RemoteAddress=127.0.0.1\nRemotePort=47352\n"
          "[ServiceAlarms]\nLoudnessRaiseSeconds=1\nSilenceEnabled=0\n");
    EXPECT_EQ(app->alarmSettings().rule(AlarmRule::Loudness).raiseSeconds, 1);
    EXPECT_FALSE(app->alarmSettings().rule(AlarmRule::Silence).enabled);
    EXPECT_EQ(app->alarmSettings().rule(AlarmRule::Peak).clearSeconds, 5) << "a default";

    AlarmSettings changed = app->alarmSettings();
    changed.rule(AlarmRule::Peak).clearSeconds = 7;
    app->applyAlarmSettings(changed);
    app->ExitInstance();
    app.reset();

    const std::string text = apptest::readFile(directory + "settingsrv.ini");
    const auto application = text.find("[Application]");
    const auto remote = text.find("[Remote]");
    const auto alarmSection = text.find("[ServiceAlarms]");
    ASSERT_NE(alarmSection, std::string::npos) << text;
    EXPECT_LT(application, alarmSection);
    EXPECT_LT(remote, alarmSection);
    EXPECT_EQ(text.find('[', alarmSection + 1), std::string::npos) << "the last section";
    const std::string section = text.substr(alarmSection);
    for (const char* line : {"LoudnessRaiseSeconds=1", "SilenceEnabled=0", "PeakClearSeconds=7"})
        EXPECT_NE(section.find(line), std::string::npos) << line << " in\n" << section;
}

// ---- From the network to the wall ----

void sendTo(int port, const testbytes::Bytes& bytes) {
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(s, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(s);
}

// Three services against -23 LUFS: one at -10 (13 LU over: the loudness
// alarm), one in dead air at -70, one on target. With raise delays of one
// second instead of ten; nothing in the test depends on how long it takes.
// The alarms and the acknowledge (with who) are on the wall, in the loudness
// log and in the operational log.
TEST_F(AlarmAppTest, StatusDatagramsOnLoopbackRaiseTheAlarmsOnTheTiles) {
    constexpr int kPort = 47353;
    testlog::RecordedLog operational;
    start("RemoteAddress=127.0.0.1\nRemotePort=" + std::to_string(kPort) +
          "\n[ServiceAlarms]\nLoudnessRaiseSeconds=1\nSilenceRaiseSeconds=1\n");
    CLiveViewer& viewer = app->mainFrame()->viewer();
    for (int k = 0; k < 3; ++k)
        app->settings().LiveViewItem[k].serviceIndex = k;

    testbytes::Status loud, silent, onTarget;
    loud.name = "Loud";
    loud.serviceLoudness = loud.momentary = -10.0f;
    silent.index = 1;
    silent.name = "Silent";
    silent.serviceLoudness = silent.momentary = -70.0f;
    for (float& level : silent.levels)
        level = -90.0f;
    onTarget.index = 2;
    onTarget.name = "On target";
    onTarget.serviceLoudness = onTarget.momentary = -23.0f;

    auto raised = [&] {
        return has(0, AlarmRule::Loudness, AlarmLevel::Alarm) &&
               has(1, AlarmRule::Silence, AlarmLevel::Alarm);
    };
    // At most 200 rounds of 50 ms; the loop ends at the raises.
    for (int round = 0; round < 200 && !raised(); ++round) {
        sendTo(kPort, testbytes::serviceCount(3, 0, 0));
        for (const auto* s : {&loud, &silent, &onTarget})
            sendTo(kPort, testbytes::status(*s));
        apptest::waitFor([] { return false; }, 50);
    }
    ASSERT_TRUE(raised());
    for (const Alarm& a : alarms())
        EXPECT_NE(a.serviceIndex, 2) << "on target: " << ruleName(a.rule);

    apptest::waitFor([&] { return viewer.alarmWatch().markFor(1).shown; });
    EXPECT_EQ(viewer.alarmWatch().markFor(0).rule, AlarmRule::Loudness);
    EXPECT_EQ(viewer.alarmWatch().markFor(1).rule, AlarmRule::Silence);
    EXPECT_FALSE(viewer.alarmWatch().markFor(2).shown);

    // Acknowledged from the menu: stored with this desktop's user and host,
    // and the borders steady in the alarm colour from then on.
    app->mainFrame()->action(cmd::kAcknowledgeAllAlarms)->trigger();
    const passwd* user = getpwuid(geteuid());
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    for (const Alarm& a : alarms()) {
        EXPECT_TRUE(a.isAcknowledged()) << ruleName(a.rule);
        EXPECT_EQ(a.acknowledgedBy.user.view(), user->pw_name);
        EXPECT_EQ(a.acknowledgedBy.host.view(), host);
    }
    const QImage frame = viewer.renderFrame();
    for (int k : {0, 1}) {
        const TileRect& r = viewer.currentTable()[k].rect;
        EXPECT_EQ(pixelAt(frame, r.left + 1, (r.top + r.bottom) / 2), rgbText(qRgb(255, 40, 40)))
            << "tile " << k;
    }
    const TileRect& r = viewer.currentTable()[2].rect;
    EXPECT_EQ(pixelAt(frame, r.left + 1, (r.top + r.bottom) / 2), rgbText(qRgb(20, 40, 68)));

    // The program ends: the log stores what it holds, the outputs finish.
    app->ExitInstance();
    app.reset();
    const std::string by = std::string(user->pw_name) + "@" + host;
    EXPECT_NE(operational.find("alarm raised: service 1 \"Loud\": loudness (alarm)"), "");
    EXPECT_NE(operational.find("alarm raised: service 2 \"Silent\": silence (alarm)"), "");
    EXPECT_NE(operational.find("acknowledged by " + by), "");
    EXPECT_EQ(operational.find("service 3 "), "");

    std::string error;
    auto connection = loudnesslog::openSqliteForReading(directory + "Logs/loudness.sqlite", error);
    ASSERT_TRUE(connection) << error;
    loudnesslog::LogStorage log(std::move(connection));
    ASSERT_EQ(log.openForReading(error), loudnesslog::LogStorage::OpenResult::Ok) << error;
    std::vector<loudnesslog::AlarmRow> rows;
    ASSERT_EQ(log.alarms(0, std::numeric_limits<std::int64_t>::max(), std::nullopt, rows),
              loudnesslog::SqlStatus::Ok);
    // The loudness rule's warning stage is raised on the way to its alarm.
    auto stored = [&](int service, const char* rule, const char* state) {
        for (const auto& row : rows)
            if (row.service == service && row.rule == rule && row.level == "alarm" &&
                row.state == state)
                return &row;
        return static_cast<const loudnesslog::AlarmRow*>(nullptr);
    };
    ASSERT_NE(stored(0, "loudness", "raised"), nullptr);
    EXPECT_EQ(stored(0, "loudness", "raised")->serviceName, "Loud");
    ASSERT_NE(stored(1, "silence", "raised"), nullptr);
    const auto* acknowledged = stored(0, "loudness", "acknowledged");
    ASSERT_NE(acknowledged, nullptr);
    EXPECT_EQ(acknowledged->byUser, user->pw_name);
    EXPECT_EQ(acknowledged->byHost, host);
    for (const auto& row : rows)
        EXPECT_NE(row.service, 2) << row.rule;
}

} // namespace
