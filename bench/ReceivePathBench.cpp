// The whole receive path: the simulator's flood mode sends status datagrams
// with 300 history values at a stepped rate for 5 s, the receive thread reads
// and decodes them into the slots. Inside a private network namespace when
// one can be made (the group on its loopback), else unicast on 127.0.0.1.
#include "reception/ReceiveThread.h"
#include "tools/simulator/Sender.h"

#include <benchmark/benchmark.h>

#include <sched.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Path {
    std::string address;
    int port;
};

const Path& receivePath() {
    static const Path path = [] {
        if (unshare(CLONE_NEWNET) == 0 && std::system("ip link set lo up") == 0 &&
            std::system("ip link set lo multicast on") == 0 &&
            std::system("ip route add 224.0.0.0/4 dev lo src 127.0.0.1") == 0)
            return Path{"239.100.1.1", 1234};
        return Path{"127.0.0.1", 47123};
    }();
    return path;
}

// The UDP receive-buffer drop counter of this network namespace.
std::uint64_t udpReceiveBufferErrors() {
    std::ifstream snmp("/proc/self/net/snmp");
    std::string line, names;
    while (std::getline(snmp, line)) {
        if (line.rfind("Udp:", 0) != 0)
            continue;
        if (names.empty()) {
            names = line;
            continue;
        }
        std::istringstream keys(names), values(line);
        std::string key, value;
        while (keys >> key && values >> value)
            if (key == "RcvbufErrors")
                return std::stoull(value);
    }
    return 0;
}

// Opens the endpoint's socket for the benchmark's address and port.
bool openOn(ReceptionEndpoint& endpoint, const Path& path) {
    ReceptionSettings settings;
    settings.RemoteAddress = path.address;
    settings.RemotePort = path.port;
    endpoint.settings().set(settings);
    endpoint.enumerateInterfaces();
    return endpoint.reopen(false);
}

void BM_ReceivePath(benchmark::State& state) {
    const Path& path = receivePath();
    const double rate = static_cast<double>(state.range(0));
    SlotTable slots;
    std::atomic<std::int32_t> serviceCount{1};
    PresentationFlags flags;
    ReceptionEndpoint endpoint;
    if (!openOn(endpoint, path)) {
        state.SkipWithError("no receiving socket");
        return;
    }
    const int granted = endpoint.grantedReceiveBuffer();
    ReceiveThread thread(slots, serviceCount, flags, ReceptionHooks::none(), endpoint);
    thread.start();

    sim::Sender sender;
    std::string error;
    sim::SenderConfig target;
    target.address = path.address;
    target.port = path.port;
    if (!sender.open(target, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    sim::FloodResult result;
    std::uint64_t received = 0;
    std::uint64_t cpuNs = 0;
    std::uint64_t bufferDrops = 0;
    for (auto _ : state) {
        const std::uint64_t before = thread.datagramsReceived();
        const std::uint64_t cpuBefore = thread.cpuTimeNs();
        const std::uint64_t dropsBefore = udpReceiveBufferErrors();
        result = sim::flood(sender, sim::FloodConfig{rate, 5.0, 32});
        // Let the queue drain: stop once nothing more arrived for 200 ms (at most 2 s).
        std::uint64_t seen = thread.datagramsReceived();
        for (auto until = Clock::now() + 2s; Clock::now() < until;) {
            std::this_thread::sleep_for(200ms);
            const std::uint64_t now = thread.datagramsReceived();
            if (now == seen)
                break;
            seen = now;
        }
        received = seen - before - 1; // without the service count
        cpuNs = thread.cpuTimeNs() - cpuBefore;
        bufferDrops = udpReceiveBufferErrors() - dropsBefore;
    }
    thread.stop();
    state.counters["sent"] = static_cast<double>(result.sent);
    state.counters["received"] = static_cast<double>(received);
    state.counters["lost"] = static_cast<double>(result.sent - std::min(result.sent, received));
    state.counters["sent_per_s"] = result.sent / result.seconds;
    state.counters["rcvbuf_bytes"] = granted;
    state.counters["rcvbuf_drops"] = static_cast<double>(bufferDrops);
    state.counters["cpu_us_per_datagram"] = received ? cpuNs / 1000.0 / received : 0.0;
}
BENCHMARK(BM_ReceivePath)
    ->Arg(10000)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(75000)
    ->Arg(100000)
    ->Arg(150000)
    ->Arg(200000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// How long a stop takes while the thread sits in a 500 ms wait on an open socket.
void BM_StopWhileWaiting(benchmark::State& state) {
    const Path& path = receivePath();
    SlotTable slots;
    std::atomic<std::int32_t> serviceCount{1};
    PresentationFlags flags;
    ReceptionEndpoint endpoint;
    openOn(endpoint, path);
    ReceiveThread thread(slots, serviceCount, flags, ReceptionHooks::none(), endpoint);
    for (auto _ : state) {
        state.PauseTiming();
        thread.start();
        std::this_thread::sleep_for(50ms);
        state.ResumeTiming();
        thread.stop();
    }
}
BENCHMARK(BM_StopWhileWaiting)->Iterations(20)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
