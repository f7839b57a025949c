// quelvox-meter: measures the loudness of audio sources and publishes it to
// the remote viewers.
#include "core/files/TextNumbers.h"
#include "core/version/ProgramVersion.h"
#include "meter/input/AudioSource.h"
#include "meter/measuring/ControlSocket.h"
#include "meter/measuring/Meter.h"
#include "meter/measuring/Options.h"
#include "meter/measuring/Publisher.h"
#include "meter/measuring/Schedule.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace {

// Set only by the signal handler and read by the main loop every 100 ms; a std::atomic<bool> store
// is all the handler does.
std::atomic<bool> interrupted{false};

void onSignal(int) {
    interrupted.store(true);
}

// The steady clock keeps ticks, the schedule reload interval and --duration free of changes to the
// wall clock.
std::uint64_t steadyMs() {
    return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count());
}

// The client side of a control request: the words go to a running meter and its reply is printed.
// Status 1 when no path is known or nothing answers, 0 for a reply starting with OK, 3 for any
// other reply.
int runControl(const meter::Options& options) {
    const std::string path =
        options.controlPath.empty() ? meter::defaultControlPath() : options.controlPath;
    if (path.empty()) {
        std::fprintf(stderr, "quelvox-meter: XDG_RUNTIME_DIR is not set; give --control PATH\n");
        return 1;
    }
    std::string reply;
    if (!meter::sendControlRequest(path, options.control, reply)) {
        std::fprintf(stderr, "quelvox-meter: %s\n", reply.c_str());
        return 1;
    }
    std::fputs(reply.c_str(), stdout);
    return reply.rfind("OK", 0) == 0 ? 0 : 3;
}

// The schedule file is read again when it changes; a broken edit keeps the
// schedule that was in force, and says so once.
struct ScheduleWatch {
    std::string path;
    meter::Schedule schedule;
    // The modification time of the file last parsed, zero before the first load; an unchanged time
    // skips the parse, so each 5 s poll costs one stat().
    timespec modified{};
    // Keeps a missing file from being reported again on every poll until a load succeeds.
    bool toldBroken = false;

    // `first`: at the start there is no schedule in force to keep (the meter stops).
    bool load(bool quiet, bool first = false) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            if (!toldBroken)
                std::fprintf(stderr, "quelvox-meter: cannot read the schedule %s: %s\n",
                             path.c_str(), std::strerror(errno));
            toldBroken = true;
            return false;
        }
        if (st.st_mtim.tv_sec == modified.tv_sec && st.st_mtim.tv_nsec == modified.tv_nsec)
            return true;
        // The time is recorded before parsing, so a broken edit is told once and not parsed again
        // on each poll; the next edit changes the time and is tried afresh.
        modified = st.st_mtim;
        std::string error;
        if (!schedule.load(path, error)) {
            std::fprintf(stderr, "quelvox-meter: %s%s\n", error.c_str(),
                         first ? "" : "; the schedule in force is kept");
            toldBroken = true;
            return false;
        }
        toldBroken = false;
        if (!quiet)
            std::printf("schedule %s: %s\n", path.c_str(),
                        counted(schedule.entries().size(), "entry", "entries").c_str());
        return true;
    }
};

// A problem with an entry is told always; an action taken is routine, and
// --quiet hides it.
void printScheduleNotes(const std::vector<meter::Meter::ScheduleNote>& notes, bool quiet) {
    for (const auto& note : notes) {
        if (note.problem)
            std::fprintf(stderr, "quelvox-meter: %s\n", note.text.c_str());
        else if (!quiet)
            std::printf("%s\n", note.text.c_str());
    }
    // Flushed at once so notes appear promptly even when stdout is a pipe or a file.
    std::fflush(stdout);
}

// False when the source failed: its line then says so (or that nothing was
// measured at all), and the meter's exit status tells it.
bool printSummary(const meter::ServiceMeter& service, bool completed) {
    const meter::Summary s = service.summary();
    const char* name = service.config().name.c_str();
    // Zero channels means no audio was ever measured; `completed` then tells an empty stream from
    // a failed source.
    if (s.channels == 0) {
        std::fprintf(stderr, "quelvox-meter: %s: nothing measured: %s\n", name,
                     completed ? "the stream ended without audio" : "the source failed");
        return false;
    }
    std::printf("%s: I %.2f LUFS, LRA %.2f LU, M max %.2f LUFS, S max %.2f LUFS, TP %.2f dBTP, "
                "%.1f s, %u channels%s\n",
                name, s.integrated, s.range, s.maxMomentary, s.maxShortTerm, s.truePeak, s.seconds,
                s.channels, completed ? "" : " (the stream failed)");
    // A source with results still fails the exit status when its stream did not end normally.
    return completed;
}

// --batch ends when every source has ended: a tone or a device never ends.
bool endsByItself(const meter::SourceInfo& info) {
    // Only a URI source can reach end of stream; tone, Pulse, ALSA and PipeWire inputs run until
    // they are stopped.
    return info.kind == meter::SourceInfo::Kind::Uri;
}

// Every source winds down at once; waiting for each in turn would add up to
// seconds with 32 sources. False when one is held up in the system (a
// device or network call that does not return).
bool stopSources(std::vector<std::unique_ptr<meter::AudioSource>>& sources) {
    // Every stop is requested before any wait, so the sources wind down concurrently and each
    // stopWithin mostly finds its thread already ending.
    for (auto& s : sources)
        s->requestStop();
    bool all = true;
    for (auto& s : sources)
        all = s->stopWithin(std::chrono::seconds(3)) && all;
    if (!all)
        std::fprintf(stderr,
                     "quelvox-meter: a source did not stop within 3 s; it is left behind\n");
    return all;
}

} // namespace

int main(int argc, char** argv) {
    meter::Options options;
    std::string error;
    // Status 2 marks a usage error (options, configuration, source text, schedule), 1 a failure to
    // start GStreamer, the publisher or the command socket.
    if (!meter::parseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::fprintf(stderr, "quelvox-meter: %s\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(meter::helpText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("quelvox-meter %s\n", quelvox::kProgramVersion);
        return 0;
    }
    // With a control request this run is only a client of another meter; nothing is measured.
    if (!options.control.empty())
        return runControl(options);

    meter::MeterConfig config;
    if (!meter::buildConfig(options, config, error)) {
        std::fprintf(stderr, "quelvox-meter: %s\n", error.c_str());
        return 2;
    }
    std::vector<meter::SourceInfo> infos(config.services.size());
    if (!meter::initAudioInput(error)) {
        std::fprintf(stderr, "quelvox-meter: %s\n", error.c_str());
        return 1;
    }
    // Every source text is checked before the publisher or any socket is opened, so a bad one ends
    // the run with status 2 before anything starts.
    for (std::size_t i = 0; i < infos.size(); ++i) {
        if (!meter::parseSourceInfo(config.services[i].source, infos[i], error)) {
            std::fprintf(stderr, "quelvox-meter: %s: %s\n", config.services[i].name.c_str(),
                         error.c_str());
            return 2;
        }
        // Without a duration, --batch would wait forever on a source that never ends, so it is
        // refused up front.
        if (options.batch && options.durationSeconds <= 0 && !endsByItself(infos[i])) {
            std::fprintf(stderr,
                         "quelvox-meter: %s: --batch ends when every source has ended, and a "
                         "tone or a device never ends: give --duration\n",
                         config.services[i].name.c_str());
            return 2;
        }
    }
    ScheduleWatch watch;
    watch.path = config.schedulePath;
    std::vector<std::string> names;
    for (const auto& s : config.services)
        names.push_back(s.name);
    watch.schedule.setServices(names);
    // A missing or broken schedule at the start ends the run, since there is no earlier schedule
    // to fall back on.
    if (!config.schedulePath.empty() && !watch.load(options.quiet, true))
        return 2;

    meter::Publisher publisher;
    if (!publisher.open(config.sender, error)) {
        std::fprintf(stderr, "quelvox-meter: %s\n", error.c_str());
        return 1;
    }
    const bool quiet = options.quiet;
    // The callback runs for each datagram the meter sends and holds the publisher by reference;
    // declared earlier, the publisher is destroyed after the meter.
    meter::Meter meter(config, [&publisher, quiet](const protocol::Datagram& d) {
        publisher.send(d);
        if (quiet)
            return;
        // These datagrams carry the service index at byte 1 and a zero-terminated text from byte
        // 2; they are echoed as the recording start and report result lines.
        if (d[0] == 3 || d[0] == 4) // the encoder ends the text with a zero byte
            std::printf("service %d: %s %s\n", d[1] + 1,
                        d[0] == 4 ? "recording started:" : "report result:  ",
                        reinterpret_cast<const char*>(d.data() + 2));
        std::fflush(stdout);
    });

    meter::ControlServer control;
    // Batch runs take no commands, and the options can turn the socket off.
    if (!options.noControl && !options.batch) {
        const std::string path =
            options.controlPath.empty() ? meter::defaultControlPath() : options.controlPath;
        // A missing runtime directory only warns and the meter measures on, while a socket that
        // cannot be set up ends the run with status 1.
        if (path.empty())
            std::fprintf(stderr, "quelvox-meter: XDG_RUNTIME_DIR is not set: no command socket "
                                 "(give --control PATH)\n");
        else if (!control.start(
                     path, [&meter](const std::vector<std::string>& w) { return meter.command(w); },
                     error)) {
            std::fprintf(stderr, "quelvox-meter: %s\n", error.c_str());
            return 1;
        }
    }

    // The handlers are installed only after setup, so a signal during setup ends the process the
    // default way.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // A closed terminal or a hang-up from a service manager ends the meter
    // cleanly, with its programmes' results, as SIGTERM does.
    std::signal(SIGHUP, onSignal);
    // Ignored so that a write to a closed pipe or socket fails with EPIPE instead of killing the
    // meter.
    std::signal(SIGPIPE, SIG_IGN);
    if (!options.quiet)
        std::printf("measuring %s, sending to %s:%d, TTL %d\n",
                    counted(config.services.size(), "service").c_str(),
                    config.sender.address.c_str(), config.sender.port, config.sender.ttl);

    meter::AudioSource::Settings settings;
    settings.batch = options.batch;
    std::vector<std::unique_ptr<meter::AudioSource>> sources;
    meter.tick(steadyMs()); // the service count before any status
    for (std::size_t i = 0; i < infos.size(); ++i) {
        auto& service = *meter.services()[i];
        // The programme is set up before start(), so no audio from the source can arrive ahead of
        // it; services are numbered from 1, as FILE-1, FILE-2 and so on.
        if (options.batch)
            service.startProgrammeOnAudio("FILE-" + std::to_string(i + 1), service.config().name);
        sources.push_back(std::make_unique<meter::AudioSource>(service, infos[i], settings));
        sources.back()->start();
    }

    const std::uint64_t startMs = steadyMs();
    // The local time up to which the schedule has been applied; each pass hands the previous and
    // current times to applySchedule, then moves the mark on.
    std::int64_t scheduleChecked = meter::localEpochNow();
    std::uint64_t scheduleReloadMs = startMs;
    if (!config.schedulePath.empty())
        printScheduleNotes(meter.joinSchedule(watch.schedule, scheduleChecked), options.quiet);
    // Each 100 ms pass ticks the meter, rereads the schedule every 5 s and applies it; the loop
    // ends on a signal, after the duration, or in batch once every source has finished.
    while (!interrupted.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::uint64_t now = steadyMs();
        meter.tick(now);
        if (!config.schedulePath.empty()) {
            if (now - scheduleReloadMs >= 5000) {
                watch.load(options.quiet);
                scheduleReloadMs = now;
            }
            const std::int64_t local = meter::localEpochNow();
            printScheduleNotes(meter.applySchedule(watch.schedule, scheduleChecked, local),
                               options.quiet);
            scheduleChecked = local;
        }
        // The duration counts from after the sources started: --duration 2.5 ends on the first
        // pass at or after 2500 ms.
        if (options.durationSeconds > 0 && double(now - startMs) >= options.durationSeconds * 1000)
            break;
        if (options.batch) {
            bool all = true;
            for (auto& s : sources)
                all = all && s->finished();
            if (all)
                break;
        }
    }
    // Sources stop first so no audio reaches the services while their programmes close, and the
    // command socket stops before the programmes so no command acts on them meanwhile.
    const bool stopped = stopSources(sources);
    control.stop();
    meter.stopAllProgrammes();
    meter.tick(steadyMs() + 1000); // the final state of every service
    bool measured = true;
    if (options.batch)
        for (std::size_t i = 0; i < sources.size(); ++i)
            measured = printSummary(*meter.services()[i], sources[i]->completed()) && measured;
    if (publisher.failed() > 0)
        std::fprintf(stderr, "quelvox-meter: %s refused by the system\n",
                     counted(publisher.failed(), "datagram").c_str());
    // Refused datagrams (3) take precedence over unmeasured sources (4).
    const int status = publisher.failed() > 0 ? 3 : !measured ? 4 : 0;
    if (!stopped) {
        // A source's thread still uses its service: nothing may be destroyed.
        std::fflush(stdout);
        std::fflush(stderr);
        // _Exit runs no destructors or exit handlers, so nothing the stuck thread still uses is
        // torn down; it does not flush stdio either, hence the flushes above.
        std::_Exit(status);
    }
    return status;
}
