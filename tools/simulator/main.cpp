// quelvox-sim: the measuring system's datagrams for trying the viewer and the network.
#include "tools/simulator/Options.h"
#include "tools/simulator/Sender.h"
#include "tools/simulator/Simulation.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

namespace {

std::atomic<bool> interrupted{false};

void onSignal(int) {
    interrupted.store(true);
}

int runFlood(sim::Sender& sender, const sim::Options& options) {
    sim::FloodConfig config;
    config.rate = *options.floodRate;
    config.seconds = options.durationSeconds;
    config.services = options.simulation.services;
    sim::FloodResult result = sim::flood(sender, config, &interrupted);
    if (!options.quiet)
        std::printf("flood: %llu datagrams sent in %.2f s (%.0f/s), %llu refused by the system\n",
                    static_cast<unsigned long long>(result.sent), result.seconds,
                    result.seconds > 0 ? result.sent / result.seconds : 0.0,
                    static_cast<unsigned long long>(result.failed));
    return result.failed == 0 ? 0 : 3;
}

int runSimulation(sim::Sender& sender, const sim::Options& options) {
    using Clock = std::chrono::steady_clock;
    sim::Simulation simulation(options.simulation);
    const auto start = Clock::now();
    auto emit = [&](const sim::Datagram& d) {
        sender.send(d);
        if (!options.quiet && (d[0] == 3 || d[0] == 4))
            std::printf("service %d: %s\n", d[1] + 1,
                        d[0] == 4 ? "recording started" : "report result");
        std::fflush(stdout);
    };
    while (!interrupted.load()) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const bool last = options.durationSeconds > 0 && elapsed >= options.durationSeconds;
        simulation.advanceTo(last ? options.durationSeconds : elapsed, emit);
        if (last)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!options.quiet)
        std::printf("%llu datagrams sent, %llu refused by the system\n",
                    static_cast<unsigned long long>(sender.sent()),
                    static_cast<unsigned long long>(sender.failed()));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    sim::Options options;
    std::string error;
    if (!sim::parseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::fprintf(stderr, "quelvox-sim: %s\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(sim::helpText().c_str(), stdout);
        return 0;
    }
    sim::Sender sender;
    if (!sender.open(options.sender, error)) {
        std::fprintf(stderr, "quelvox-sim: %s\n", error.c_str());
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    if (!options.quiet)
        std::printf("sending to %s:%d, %d services, TTL %d\n", options.sender.address.c_str(),
                    options.sender.port, options.simulation.services, options.sender.ttl);
    return options.floodRate ? runFlood(sender, options) : runSimulation(sender, options);
}
