/*
 * Turns each alarm change into one run of the configured program and waits for it on the worker
 * thread that QueuedAlarmObserver calls handle on. argumentsOf fixes the positional arguments, and
 * environmentOf reuses them by position for the prefixed variables. run joins both to the program
 * path, spawns with SpawnSetup's attributes and hands the pid to awaitEnd, which polls until the
 * child ends, the limit passes or the observer stops. Every failure goes through tellOnce, keyed
 * by a cause text such as "exit 2", so each distinct cause reaches the operational log once in the
 * hook's life.
 */
#include "core/alarms/AlarmCommandHook.h"

#include "core/loudnesslog/LogTime.h"
#include "core/oplog/OperationalLog.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>

// POSIX defines environ but leaves it out of the usual headers, so it is declared here to be
// walked in environmentFor.
extern char** environ;

namespace {

// The same prefix filters the inherited variables and names the alarm's own, so a child never sees
// a stale value beside a fresh one.
constexpr std::string_view kPrefix = "QUELVOX_ALARM_";

// Empty for raise and clear; for an acknowledge it is "user@host", and environmentOf strips NULs
// from it afterwards.
std::string byOf(const AlarmEvent& event) {
    if (event.change != AlarmChange::Acknowledged)
        return {};
    const AlarmActor& by = event.alarm.acknowledgedBy;
    return std::string(by.user.view()) + "@" + std::string(by.host.view());
}

// The process's environment without any QUELVOX_ALARM_ variable it may have
// inherited, then the alarm's own.
std::vector<std::string> environmentFor(const AlarmEvent& event) {
    std::vector<std::string> all;
    // The e && test covers a null environ, which gives an empty inherited part.
    for (char** e = environ; e && *e; ++e)
        if (!std::string_view(*e).starts_with(kPrefix))
            all.emplace_back(*e);
    // The alarm's variables come after the filtered inherited ones, so each QUELVOX_ALARM_ name
    // appears exactly once.
    for (std::string& own : AlarmCommandHook::environmentOf(event))
        all.push_back(std::move(own));
    return all;
}

// The pointers aim into the strings' own buffers, so texts must stay alive and unchanged until
// posix_spawn returns; the trailing nullptr ends the array as argv and envp require.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& t : texts)
        pointers.push_back(t.data());
    pointers.push_back(nullptr);
    return pointers;
}

// A text with NUL bytes cannot be an argument: they end it early.
std::string withoutNul(std::string_view text) {
    // Each NUL becomes a space, so "A\0B" is passed as "A B" rather than cut to "A".
    std::string out(text);
    std::replace(out.begin(), out.end(), '\0', ' ');
    return out;
}

// Attributes of the child: its own process group (so the limit kills what
// it started too), every signal at its default and none blocked (the worker
// thread blocks the terminating ones, and a child would inherit that).
class SpawnSetup {
  public:
    SpawnSetup() {
        posix_spawnattr_init(&attributes_);
        posix_spawn_file_actions_init(&actions_);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes_, &none);
        posix_spawnattr_setsigdefault(&attributes_, &all);
        posix_spawnattr_setpgroup(&attributes_, 0);
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                   POSIX_SPAWN_SETSIGDEF);
        // Standard input is reopened on /dev/null read-only, so a program that reads input gets
        // end of file at once instead of waiting.
        posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
        // The program's sockets and files are not the hook's to hand on.
        posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    const posix_spawnattr_t* attributes() const { return &attributes_; }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }

  private:
    posix_spawnattr_t attributes_;
    posix_spawn_file_actions_t actions_;
};

} // namespace

AlarmCommandHook::AlarmCommandHook(Options options, AlarmWallClock clock)
    : QueuedAlarmObserver(kQueued, std::move(clock)), options_(std::move(options)) {
    // A limit of zero or below becomes one second, so awaitEnd always gives the child some time.
    options_.timeLimitSeconds = std::max(options_.timeLimitSeconds, 1);
    // The worker starts only after options_ is final, because handle reads it from that thread.
    start();
}

AlarmCommandHook::~AlarmCommandHook() {
    // The worker is stopped here, while options_ and told_ still exist, since run and tellOnce use
    // both.
    stop();
}

std::vector<std::string> AlarmCommandHook::argumentsOf(const AlarmEvent& event) {
    const Alarm& a = event.alarm;
    // The order is fixed: environmentOf reads args[0] to args[5] by position, so a new argument
    // must go at the end or both must change together.
    return {std::string(changeName(event.change)), std::string(ruleName(a.rule)),
            std::string(levelName(a.level)),       serviceNumberText(a),
            withoutNul(a.serviceName.view()),      valueNumber(a.rule, a.value)};
}

std::vector<std::string> AlarmCommandHook::environmentOf(const AlarmEvent& event) {
    const std::vector<std::string> args = argumentsOf(event);
    auto var = [](std::string_view name, const std::string& value) {
        return std::string(kPrefix) + std::string(name) + "=" + value;
    };
    return {var("STATE", args[0]),
            var("RULE", args[1]),
            var("LEVEL", args[2]),
            var("SERVICE", args[3]),
            var("SERVICE_NAME", args[4]),
            var("VALUE", args[5]),
            var("TIME", loudnesslog::isoMilliseconds(event.wallMs)),
            var("BY", withoutNul(byOf(event))),
            var("ID", std::to_string(event.alarm.id))};
}

void AlarmCommandHook::handle(const AlarmEvent& event) {
    // At the stop nothing new is started: the program ends, and a command
    // started now would be killed at once.
    if (options_.program.empty() || stopping())
        return;
    run(event);
}

void AlarmCommandHook::run(const AlarmEvent& event) {
    std::vector<std::string> args = argumentsOf(event);
    // The program path becomes argv[0], ahead of the six alarm arguments.
    args.insert(args.begin(), options_.program);
    std::vector<std::string> env = environmentFor(event);
    std::vector<char*> argv = pointersTo(args), envp = pointersTo(env);
    const SpawnSetup setup;
    pid_t pid = 0;
    // posix_spawn does no PATH search, so the program must be a path. It returns the error number
    // itself rather than setting errno.
    const int failed = posix_spawn(&pid, options_.program.c_str(), setup.actions(),
                                   setup.attributes(), argv.data(), envp.data());
    if (failed != 0) {
        // The cause carries the error number, so two different start failures are each logged
        // once.
        tellOnce("start " + std::to_string(failed),
                 "the alarm command " + options_.program + " cannot be started: " +
                     oplog::errnoText(failed) + " (told once; alarms go on without it)");
        return;
    }
    int status = 0;
    // A child killed at the limit or at stop is reported only as the limit case, with no look at
    // its status.
    if (!awaitEnd(pid, status)) {
        tellOnce("limit", "the alarm command " + options_.program + " ran longer than " +
                              std::to_string(options_.timeLimitSeconds) +
                              " s and was stopped with what it started (told once)");
        return;
    }
    // An exit status of 0 is silent, and each distinct nonzero status or signal is logged once.
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        tellOnce("exit " + std::to_string(WEXITSTATUS(status)),
                 "the alarm command " + options_.program + " ended with exit status " +
                     std::to_string(WEXITSTATUS(status)) + " (told once)");
    else if (WIFSIGNALED(status))
        tellOnce("signal " + std::to_string(WTERMSIG(status)),
                 "the alarm command " + options_.program + " was ended by signal " +
                     std::to_string(WTERMSIG(status)) + " (told once)");
}

bool AlarmCommandHook::awaitEnd(pid_t pid, int& status) {
    using Clock = std::chrono::steady_clock;
    // The steady clock keeps the limit immune to wall-clock changes.
    const Clock::time_point deadline =
        Clock::now() + std::chrono::seconds(options_.timeLimitSeconds);
    for (;;) {
        // With WNOHANG, 0 means still running. The pid, or any failure other than EINTR, ends the
        // wait as a normal end.
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid || (ended < 0 && errno != EINTR))
            return true;
        // Each pass sleeps up to 20 ms or returns at stop, so a 10 s limit takes about 500 polls.
        if (Clock::now() >= deadline || waitForStop(std::chrono::milliseconds(20)))
            break;
    }
    // The group is the program's own (setpgroup 0: its id is the pid).
    ::kill(-pid, SIGKILL);
    // A blocking wait reaps the killed child so no zombie remains, retrying when a signal
    // interrupts it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return false;
}

void AlarmCommandHook::tellOnce(const std::string& cause, const std::string& text) {
    // insert reports false for a cause already logged, so repeats stay silent.
    if (told_.insert(cause).second)
        oplog::warning(oplog::Area::Alarms, text);
}

void AlarmCommandHook::overflowed(std::uint64_t count) {
    // Unlike tellOnce, each call logs, carrying the count it is given.
    oplog::warning(oplog::Area::Alarms,
                   std::to_string(count) + " alarm changes came while the alarm command " +
                       options_.program + " was busy and were not passed to it");
}
