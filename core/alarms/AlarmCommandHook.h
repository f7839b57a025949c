#pragma once

#include "core/alarms/QueuedAlarmObserver.h"

#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

// Runs a program of the facility's on every raise, acknowledge and clear (to
// page someone, to feed its own monitoring), with the alarm as arguments
//   STATE RULE LEVEL SERVICE SERVICE_NAME VALUE
//   raised loudness alarm 3 "Radio 1" -10.0
// and in the environment (QUELVOX_ALARM_STATE, _RULE, _LEVEL, _SERVICE,
// _SERVICE_NAME, _VALUE, _TIME, _BY, _ID). SERVICE counts 1 to 32 as the
// menus do and is empty for the system's no-data alarm; VALUE is empty for
// not-running; _TIME is ISO 8601 UTC to the millisecond; _BY is user@host of
// an acknowledge, else empty; _ID is the alarm's episode in this run.
//
// The program is started directly (posix_spawn with an argument array, never
// through a shell, so a name with quotes, spaces or $(...) is one argument
// as it is), in a process group of its own with the signals at their
// defaults, standard input from /dev/null and no other descriptor of the
// program. One runs at a time, on the hook's own worker thread; the engine's
// call only queues the change (QueuedAlarmObserver). A program still running
// after the time limit is killed with its whole group and reaped. Each cause
// of a failure (cannot be started and why, killed at the limit, an exit
// status) is told once in the operational log.
class AlarmCommandHook : public QueuedAlarmObserver {
  public:
    static constexpr std::size_t kQueued = 64;

    struct Options {
        std::string program; // a path; empty: nothing is run
        int timeLimitSeconds = 10;
    };

    explicit AlarmCommandHook(Options options, AlarmWallClock clock = AlarmWallClock());
    ~AlarmCommandHook() override;

    static std::vector<std::string> argumentsOf(const AlarmEvent& event);
    // The QUELVOX_ALARM_* variables, "NAME=value".
    static std::vector<std::string> environmentOf(const AlarmEvent& event);

  protected:
    void handle(const AlarmEvent& event) override;
    void overflowed(std::uint64_t count) override;

  private:
    void run(const AlarmEvent& event);
    // Waits for the program's end, killing its group at the limit or at the
    // stop. False when it had to be killed.
    bool awaitEnd(pid_t pid, int& status);
    void tellOnce(const std::string& cause, const std::string& text);

    Options options_;
    std::set<std::string> told_; // worker thread only
};
