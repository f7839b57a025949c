// The command hook with real programs: small shell scripts written here and
// started directly. They record what they were given; one sleeps past the
// limit; one waits until the test lets it go.
#include "core/alarms/AlarmCommandHook.h"
#include "tests/core/alarms/AlarmTestSupport.h"
#include "tests/core/reception/RecordedLog.h"
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

using namespace alarmtest;

namespace {

constexpr std::int64_t kWall = 1'797'206'400'000; // 2026-12-14T00:00:00Z

// Writes every argument, then the alarm's environment and the signals the
// script has blocked, each ended by a NUL, and "END" after each run.
constexpr const char* kRecorder = R"sh(#!/bin/sh
out="$(dirname "$0")/record"
{
    for a in "$@"; do printf 'ARG=%s\0' "$a"; done
    env -0 | grep -z '^QUELVOX_ALARM_'
    printf 'BLOCKED=%s\0' "$(sed -n 's/^SigBlk:[[:space:]]*//p' /proc/$$/status)"
    printf 'END\0'
} >> "$out"
)sh";

class CommandHookTest : public ::testing::Test {
  protected:
    std::string script(const char* name, const char* text, mode_t mode = 0755) {
        const std::string path = dir.path() + name;
        std::ofstream(path) << text;
        ::chmod(path.c_str(), mode);
        return path;
    }
    // The runs the recorder saw: each a list of NUL-ended fields.
    std::vector<std::vector<std::string>> runs() {
        std::vector<std::vector<std::string>> out(1);
        const std::string bytes = readBytes(dir.path() + "record");
        std::size_t at = 0;
        for (std::size_t end; (end = bytes.find('\0', at)) != std::string::npos; at = end + 1) {
            std::string field = bytes.substr(at, end - at);
            if (field == "END")
                out.emplace_back();
            else
                out.back().push_back(std::move(field));
        }
        out.pop_back();
        return out;
    }
    static AlarmWallClock fixedClock() {
        return AlarmWallClock([] { return kWall; }, [] { return std::int64_t{1000}; });
    }
    static Alarm alarm(const char* name, AlarmRule rule = AlarmRule::Loudness, int index = 2,
                       float value = -10.0f) {
        Alarm a;
        a.id = 42;
        a.rule = rule;
        a.level = AlarmLevel::Alarm;
        a.serviceIndex = index;
        a.serviceName.assign(name);
        a.value = value;
        a.lastRaisedAt = a.acknowledgedAt = a.clearedAt = 1000;
        return a;
    }
    int countLines(const std::string& part) const {
        int n = 0;
        for (const std::string& line : log.lines())
            n += line.find(part) != std::string::npos;
        return n;
    }

    TempDirectory dir;
    testlog::RecordedLog log;
};

std::vector<std::string> arguments(const std::vector<std::string>& run) {
    std::vector<std::string> out;
    for (const std::string& f : run)
        if (f.starts_with("ARG="))
            out.push_back(f.substr(4));
    return out;
}

std::map<std::string, std::string> variables(const std::vector<std::string>& run) {
    std::map<std::string, std::string> out;
    for (const std::string& f : run)
        if (!f.starts_with("ARG=")) {
            const auto eq = f.find('=');
            out.emplace(f.substr(0, eq), f.substr(eq + 1));
        }
    return out;
}

} // namespace

TEST_F(CommandHookTest, PassesTheAlarmAsArgumentsAndEnvironment) {
    // An inherited variable of the same name is the alarm's, not the parent's.
    ::setenv("QUELVOX_ALARM_STATE", "from-the-parent", 1);
    {
        AlarmCommandHook hook({script("hook.sh", kRecorder), 5}, fixedClock());
        Alarm a = alarm("Radio 1");
        hook.alarmRaised(a);
        a.acknowledgedBy = actor("anna", "wall-2");
        hook.alarmAcknowledged(a);
        hook.alarmCleared(alarm("", AlarmRule::NoData, Alarm::kSystem, 6.0f));
        hook.alarmRaised(alarm("Five", AlarmRule::NotRunning, 4, 0.0f));
        hook.drain();
    }
    ::unsetenv("QUELVOX_ALARM_STATE");
    const auto seen = runs();
    ASSERT_EQ(seen.size(), 4u);
    using Args = std::vector<std::string>;
    EXPECT_EQ(arguments(seen[0]), (Args{"raised", "loudness", "alarm", "3", "Radio 1", "-10.0"}));
    EXPECT_EQ(arguments(seen[1]),
              (Args{"acknowledged", "loudness", "alarm", "3", "Radio 1", "-10.0"}));
    EXPECT_EQ(arguments(seen[2]), (Args{"cleared", "no-data", "alarm", "", "", "6"}));
    EXPECT_EQ(arguments(seen[3]), (Args{"raised", "not-running", "alarm", "5", "Five", ""}));

    const std::map<std::string, std::string> want = {
        {"QUELVOX_ALARM_STATE", "acknowledged"},
        {"QUELVOX_ALARM_RULE", "loudness"},
        {"QUELVOX_ALARM_LEVEL", "alarm"},
        {"QUELVOX_ALARM_SERVICE", "3"},
        {"QUELVOX_ALARM_SERVICE_NAME", "Radio 1"},
        {"QUELVOX_ALARM_VALUE", "-10.0"},
        {"QUELVOX_ALARM_TIME", "2026-12-14T00:00:00.000Z"},
        {"QUELVOX_ALARM_BY", "anna@wall-2"},
        {"QUELVOX_ALARM_ID", "42"},
        // The worker thread blocks the terminating signals; the program does not.
        {"BLOCKED", "0000000000000000"},
    };
    EXPECT_EQ(variables(seen[1]), want);
    EXPECT_EQ(variables(seen[0]).at("QUELVOX_ALARM_BY"), "");
    EXPECT_EQ(variables(seen[0]).at("QUELVOX_ALARM_STATE"), "raised");
}

// Never through a shell: a name that a shell would split, expand or run
// arrives as one argument, byte for byte.
TEST_F(CommandHookTest, ANameIsOneArgumentWhateverItHolds) {
    const char* const names[] = {
        "Radio \"1\" 'two'", "$(touch pwned)", "`touch pwned`; touch pwned",
        "two\nlines",        "  spaces  ",     "*",
        "a\\b $HOME",
    };
    {
        AlarmCommandHook hook({script("hook.sh", kRecorder), 5}, fixedClock());
        for (const char* name : names)
            hook.alarmRaised(alarm(name));
        hook.drain();
    }
    const auto seen = runs();
    ASSERT_EQ(seen.size(), std::size(names));
    for (std::size_t k = 0; k < seen.size(); ++k) {
        const std::vector<std::string> args = arguments(seen[k]);
        ASSERT_EQ(args.size(), 6u) << names[k];
        EXPECT_EQ(args[4], names[k]);
        EXPECT_EQ(variables(seen[k]).at("QUELVOX_ALARM_SERVICE_NAME"), names[k]);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "pwned"));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

namespace {

// True when the process is gone or only waits to be reaped by its parent.
bool endedNow(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    const auto close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

// A killed process dies a moment after the signal was sent: looked at for
// up to 10 s.
bool ended(pid_t pid) {
    for (int k = 0; k < 200 && !endedNow(pid); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return endedNow(pid);
}

} // namespace

// A program past the limit is killed with what it started, and reaped; the
// limit is told once however often it is reached.
TEST_F(CommandHookTest, AProgramPastTheLimitIsKilledWithItsGroup) {
    const std::string sleeper = script("sleeper.sh", R"sh(#!/bin/sh
sleep 600 &
echo "$$ $!" >> "$(dirname "$0")/pids"
wait
)sh");
    {
        AlarmCommandHook hook({sleeper, 1}, fixedClock());
        hook.alarmRaised(alarm("One"));
        hook.alarmCleared(alarm("One"));
        hook.drain();
    }
    std::ifstream pids(dir.path() + "pids");
    int runsSeen = 0;
    for (pid_t shell, child; pids >> shell >> child; ++runsSeen) {
        EXPECT_TRUE(ended(shell)) << shell;
        EXPECT_TRUE(ended(child)) << child;
    }
    EXPECT_EQ(runsSeen, 2);
    EXPECT_EQ(countLines("ran longer than 1 s"), 1);
}

// What cannot be started is told once per cause, and the alarms go on.
TEST_F(CommandHookTest, AProgramThatCannotBeStartedIsToldOncePerCause) {
    const std::string notExecutable = script("plain.sh", kRecorder, 0644);
    const std::string missing = dir.path() + "missing.sh";
    for (const std::string& program : {missing, notExecutable}) {
        AlarmCommandHook hook({program, 5}, fixedClock());
        for (int k = 0; k < 3; ++k)
            hook.alarmRaised(alarm("One"));
        hook.drain();
    }
    EXPECT_EQ(countLines("missing.sh cannot be started: No such file or directory"), 1);
    EXPECT_EQ(countLines("plain.sh cannot be started: Permission denied"), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "record"));
}

// A burst while the program is busy: the calls return at once, what does
// not fit the queue is counted and told once, the rest still runs.
TEST_F(CommandHookTest, ABurstNeverWaitsForTheProgram) {
    const std::string waiter = script("waiter.sh", R"sh(#!/bin/sh
here="$(dirname "$0")"
while [ ! -e "$here/release" ]; do sleep 0.05; done
printf 'END\0' >> "$here/record"
)sh");
    constexpr int kBurst = 1000;
    std::uint64_t overflow = 0;
    {
        AlarmCommandHook hook({waiter, 60}, fixedClock());
        for (int k = 0; k < kBurst; ++k)
            hook.alarmRaised(alarm("One"));
        overflow = hook.overflowCount();
        std::ofstream(dir.path() + "release") << "go";
        hook.drain();
    }
    // At most one run and a full queue were ahead of the overflow.
    EXPECT_GE(overflow, std::uint64_t{kBurst - 1 - AlarmCommandHook::kQueued});
    EXPECT_EQ(runs().size() + overflow, std::size_t{kBurst});
    EXPECT_EQ(countLines(std::to_string(overflow) + " alarm changes came while"), 1);
    EXPECT_EQ(countLines("alarm changes came while"), 1);
}
