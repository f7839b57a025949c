// The whole receive path against a bare loop, in one run: a paced sender
// (sendmmsg) offers status datagrams with 300 history values (770 bytes) at a
// fixed rate for 5 s; the receive thread reads them in batches and decodes
// them into the slots, while the bare loop only polls and drains the socket
// with recvmmsg in batches of the same size. Inside a private network
// namespace when one can be made (the group on its loopback, run as root),
// else unicast on 127.0.0.1.
#include "core/reception/ReceiveThread.h"
#include "tests/support/DatagramBytes.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double kSeconds = 5.0;
constexpr int kServices = 32;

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

std::uint64_t threadCpuNs(pthread_t thread) {
    clockid_t clock;
    timespec used{};
    if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &used) != 0)
        return 0;
    return static_cast<std::uint64_t>(used.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(used.tv_nsec);
}

bool openOn(ReceptionEndpoint& endpoint, const Path& path) {
    ReceptionSettings settings;
    settings.RemoteAddress = path.address;
    settings.RemotePort = path.port;
    endpoint.settings().set(settings);
    endpoint.enumerateInterfaces();
    return endpoint.reopen(false);
}

struct Offered {
    std::uint64_t sent = 0;
    double seconds = 0;
};

// Sends a service count, then status datagrams of 770 bytes for 32 services
// at `rate` per second for kSeconds, what is due each millisecond in
// sendmmsg batches. Bounded by rate x time datagrams and by the time.
Offered offer(const Path& path, double rate) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int big = 4 * 1024 * 1024;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    int ttl = 1;
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(path.port));
    inet_pton(AF_INET, path.address.c_str(), &to.sin_addr);

    std::vector<testbytes::Bytes> statuses;
    for (int i = 0; i < kServices; ++i) {
        testbytes::Status s;
        s.index = static_cast<std::uint8_t>(i);
        s.name = "Flood " + std::to_string(i + 1);
        s.history.assign(300, 230);
        statuses.push_back(testbytes::status(s));
    }
    const testbytes::Bytes count = testbytes::serviceCount(kServices, 1, 0);
    ::sendto(fd, count.data(), count.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);

    constexpr int kBatch = 64;
    std::vector<iovec> vectors(kBatch);
    std::vector<mmsghdr> headers(kBatch);
    const std::uint64_t total = static_cast<std::uint64_t>(rate * kSeconds);
    Offered offered;
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(kSeconds));
    for (auto now = start; offered.sent < total && now < end; now = Clock::now()) {
        const double elapsed = std::chrono::duration<double>(now - start).count();
        const auto due =
            std::min<std::uint64_t>(total, static_cast<std::uint64_t>(elapsed * rate) + 1);
        while (offered.sent < due) {
            const int n = static_cast<int>(std::min<std::uint64_t>(kBatch, due - offered.sent));
            for (int i = 0; i < n; ++i) {
                const testbytes::Bytes& d = statuses[(offered.sent + i) % statuses.size()];
                vectors[i] = {const_cast<std::uint8_t*>(d.data()), d.size()};
                headers[i] = {};
                headers[i].msg_hdr.msg_name = &to;
                headers[i].msg_hdr.msg_namelen = sizeof to;
                headers[i].msg_hdr.msg_iov = &vectors[i];
                headers[i].msg_hdr.msg_iovlen = 1;
            }
            const int sent = ::sendmmsg(fd, headers.data(), static_cast<unsigned>(n), 0);
            if (sent <= 0)
                break;
            offered.sent += static_cast<std::uint64_t>(sent);
        }
        std::this_thread::sleep_for(1ms);
    }
    offered.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(fd);
    return offered;
}

// Offers the load and waits for the reader to drain the queue: it stops once
// nothing more arrived for 200 ms (at most 2 s).
void measure(benchmark::State& state, const Path& path, int granted,
             const std::function<std::uint64_t()>& received,
             const std::function<std::uint64_t()>& readerCpuNs) {
    const double rate = static_cast<double>(state.range(0));
    Offered offered;
    std::uint64_t got = 0, cpuNs = 0, drops = 0;
    for (auto _ : state) {
        const std::uint64_t before = received();
        const std::uint64_t cpuBefore = readerCpuNs();
        const std::uint64_t dropsBefore = udpReceiveBufferErrors();
        offered = offer(path, rate);
        std::uint64_t seen = received();
        for (auto until = Clock::now() + 2s; Clock::now() < until;) {
            std::this_thread::sleep_for(200ms);
            const std::uint64_t now = received();
            if (now == seen)
                break;
            seen = now;
        }
        got = seen - before - 1; // without the service count
        cpuNs = readerCpuNs() - cpuBefore;
        drops = udpReceiveBufferErrors() - dropsBefore;
    }
    state.counters["sent"] = static_cast<double>(offered.sent);
    state.counters["sent_per_s"] = offered.sent / offered.seconds;
    state.counters["received"] = static_cast<double>(got);
    state.counters["lost"] = static_cast<double>(offered.sent - std::min(offered.sent, got));
    state.counters["rcvbuf_bytes"] = granted;
    state.counters["rcvbuf_drops"] = static_cast<double>(drops);
    state.counters["cpu_us_per_datagram"] = got ? cpuNs / 1000.0 / got : 0.0;
}

void BM_ReceivePath(benchmark::State& state) {
    const Path& path = receivePath();
    SlotTable slots;
    std::atomic<std::int32_t> serviceCount{1};
    PresentationFlags flags;
    ReceptionEndpoint endpoint;
    if (!openOn(endpoint, path)) {
        state.SkipWithError("no receiving socket");
        return;
    }
    ReceiveThread thread(slots, serviceCount, flags, ReceptionHooks::none(), endpoint);
    thread.start();
    measure(
        state, path, endpoint.usableReceiveBuffer(), [&] { return thread.datagramsReceived(); },
        [&] { return thread.cpuTimeNs(); });
    thread.stop();
}

// The floor: poll on the socket alone and recvmmsg batches of 64 into the
// same buffers, counting datagrams and nothing else.
void BM_BareLoop(benchmark::State& state) {
    const Path& path = receivePath();
    ReceptionEndpoint endpoint;
    if (!openOn(endpoint, path)) {
        state.SkipWithError("no receiving socket");
        return;
    }
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> count{0};
    std::thread loop([&] {
        DatagramBatch batch;
        const int fd = endpoint.socket();
        while (!stop.load(std::memory_order_relaxed)) {
            pollfd watched{fd, POLLIN, 0};
            if (::poll(&watched, 1, 100) <= 0)
                continue;
            // As the receive thread: read again before the next poll only
            // after a full batch.
            int read;
            do {
                read = batch.readQueued(fd);
                if (read > 0)
                    count.fetch_add(static_cast<std::uint64_t>(read), std::memory_order_relaxed);
            } while (read == batch.capacity());
        }
    });
    const pthread_t reader = loop.native_handle();
    measure(
        state, path, endpoint.usableReceiveBuffer(), [&] { return count.load(); },
        [reader] { return threadCpuNs(reader); });
    stop = true;
    loop.join();
}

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

} // namespace

BENCHMARK(BM_BareLoop)
    ->Arg(50000)
    ->Arg(150000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_ReceivePath)
    ->Arg(50000)
    ->Arg(150000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_StopWhileWaiting)->Iterations(20)->Unit(benchmark::kMicrosecond)->UseRealTime();
