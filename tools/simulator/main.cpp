// quelvox-sim: the measuring system's datagrams for trying the viewer and the network.
#include "core/version/ProgramVersion.h"
#include "tools/simulator/Options.h"
#include "tools/simulator/Sender.h"
#include "tools/simulator/Simulation.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

namespace {

// Set by the signal handler and polled by both run loops; flood also receives its address.
std::atomic<bool> interrupted{false};

// Only stores the flag.
void onSignal(int) {
    interrupted.store(true);
}

// Prints nothing unless the sender counted refused datagrams.
void reportRefusals(const sim::Sender& sender) {
    if (sender.failed() > 0)
        std::fprintf(stderr, "quelvox-sim: %llu datagrams refused by the system: %s\n",
                     static_cast<unsigned long long>(sender.failed()), sender.lastError().c_str());
}

// Returns 3 if the system refused any datagram, otherwise 0.
int runFlood(sim::Sender& sender, const sim::Options& options) {
    sim::FloodConfig config;
    // floodRate holds a value here, because main chooses flood only when it does.
    config.rate = *options.floodRate;
    config.seconds = options.durationSeconds;
    config.services = options.simulation.services;
    sim::FloodResult result = sim::flood(sender, config, &interrupted);
    if (!options.quiet)
        std::printf("flood: %llu datagrams sent in %.2f s (%.0f/s), %llu refused by the system\n",
                    static_cast<unsigned long long>(result.sent), result.seconds,
                    result.seconds > 0 ? result.sent / result.seconds : 0.0,
                    static_cast<unsigned long long>(result.failed));
    reportRefusals(sender);
    return result.failed == 0 ? 0 : 3;
}

int runSimulation(sim::Sender& sender, const sim::Options& options) {
    using Clock = std::chrono::steady_clock;
    sim::Simulation simulation(options.simulation);
    // Simulated time follows the clock, but a stall (a suspended machine, a
    // stopped process) advances it by at most 0.5 s, so no burst follows.
    double simulated = 0.0;
    auto last = Clock::now();
    bool warned = false;
    // A refusal is reported on stderr only the first time; sending carries on with the next
    // datagram.
    auto emit = [&](const sim::Datagram& d) {
        if (!sender.send(d) && !warned) {
            std::fprintf(stderr, "quelvox-sim: the system refuses to send: %s\n",
                         sender.lastError().c_str());
            warned = true;
        }
        // Type bytes 4 and 3 are printed as recording starts and report results, with the 1-based
        // service number taken from byte 1 and the text from byte 2.
        if (!options.quiet && (d[0] == 3 || d[0] == 4)) {
            // The text is zero-ended by the encoder.
            std::printf("service %d: %s %s\n", d[1] + 1,
                        d[0] == 4 ? "recording started:" : "report result:  ",
                        reinterpret_cast<const char*>(d.data() + 2));
            std::fflush(stdout);
        }
    };
    while (!interrupted.load()) {
        const auto now = Clock::now();
        // Each pass adds the elapsed real time, but at most 0.5 s: after a 30 s stall, the
        // simulation moves on only 0.5 s.
        simulated += std::min(0.5, std::chrono::duration<double>(now - last).count());
        last = now;
        // A zero duration runs until a signal. With a 10 s duration and 10.004 s simulated, the
        // last advance lands on exactly 10 s.
        const bool finished = options.durationSeconds > 0 && simulated >= options.durationSeconds;
        simulation.advanceTo(finished ? options.durationSeconds : simulated, emit);
        if (finished)
            break;
        // The 10 ms pause between passes keeps each advance short.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!options.quiet)
        std::printf("%llu datagrams sent\n", static_cast<unsigned long long>(sender.sent()));
    reportRefusals(sender);
    return sender.failed() == 0 ? 0 : 3;
}

} // namespace

int main(int argc, char** argv) {
    sim::Options options;
    std::string error;
    // Exit statuses: 2 for bad options, 0 for help or version, 1 when the sender cannot open,
    // otherwise the run's own result.
    if (!sim::parseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::fprintf(stderr, "quelvox-sim: %s\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(sim::helpText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("quelvox-sim %s\n", quelvox::kProgramVersion);
        return 0;
    }
    sim::Sender sender;
    if (!sender.open(options.sender, error)) {
        std::fprintf(stderr, "quelvox-sim: %s\n", error.c_str());
        return 1;
    }
    // The handlers are installed only after the sender opens, so an interrupt before that point
    // ends the process with the default action.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    if (!options.quiet)
        std::printf("sending to %s:%d, %d services, TTL %d\n", options.sender.address.c_str(),
                    options.sender.port, options.simulation.services, options.sender.ttl);
    return options.floodRate ? runFlood(sender, options) : runSimulation(sender, options);
}
