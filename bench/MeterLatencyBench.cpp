// From a source's sample to the viewer's slot: a live source is played in
// real time (10 ms buffers, paced by the clock) into the meter, which sends
// over loopback to a socket whose datagrams the viewer's own decoder applies
// to its slots. For every status the time from the oldest and from the
// newest sample of its 100 ms step to the slot's update is taken.
// Usage: meter_latency_bench [SECONDS] (default 10, at most 60)
#include "core/reception/DatagramDecoder.h"
#include "meter/measuring/Publisher.h"
#include "meter/measuring/ServiceMeter.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr unsigned kRate = 48000;
constexpr std::size_t kBuffer = 480; // 10 ms
constexpr std::size_t kStep = 4800;  // the meter's 100 ms step

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = std::clamp(argc > 1 ? std::atof(argv[1]) : 10.0, 1.0, 60.0);
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        std::perror("socket");
        return 1;
    }
    meter::Publisher publisher;
    protocol::SenderConfig config;
    config.address = "127.0.0.1";
    config.port = ntohs(address.sin_port);
    std::string error;
    if (!publisher.open(config, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    // The viewer's side: its decoder and slots, on a receive thread.
    SlotTable slots;
    std::atomic<std::int32_t> serviceCount{1};
    PresentationFlags flags;
    DatagramDecoder decoder(slots, serviceCount, flags);
    std::vector<Clock::time_point> applied; // one per status reaching slot 0
    std::mutex appliedMutex;
    std::atomic<bool> done{false};
    std::thread receiver([&] {
        std::vector<std::uint8_t> buffer(datagram::kMaxSize);
        while (!done.load()) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n <= 0)
                continue;
            decoder.decode(buffer.data(), std::size_t(n));
            if (buffer[0] == 2) {
                std::lock_guard lock(appliedMutex);
                applied.push_back(Clock::now());
            }
        }
    });

    meter::ServiceMeter service(
        0, {"Latency", "x"}, [&](const protocol::Datagram& d) { publisher.send(d); }, nullptr);
    std::vector<float> samples(kBuffer * 2);
    for (std::size_t i = 0; i < kBuffer; ++i)
        samples[2 * i] = samples[2 * i + 1] =
            float(0.07 * std::sin(2 * M_PI * 1000 * double(i) / kRate));
    const auto start = Clock::now();
    const std::size_t buffers = std::size_t(seconds * kRate / kBuffer);
    for (std::size_t b = 0; b < buffers; ++b) {
        // A live source hands over a buffer when its last sample has been taken.
        std::this_thread::sleep_until(start + std::chrono::microseconds((b + 1) * 10000));
        service.addAudio(kRate, 2, samples.data(), kBuffer);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    done.store(true);
    receiver.join();
    ::close(fd);

    // applied[0] announces the service; applied[k] ends step k.
    std::vector<double> oldest, newest;
    for (std::size_t k = 1; k < applied.size(); ++k) {
        const auto firstSample =
            start + std::chrono::microseconds((k - 1) * kStep * 1000000 / kRate);
        const auto lastSample = start + std::chrono::microseconds(k * kStep * 1000000 / kRate);
        oldest.push_back(ms(applied[k] - firstSample));
        newest.push_back(ms(applied[k] - lastSample));
    }
    if (oldest.empty()) {
        std::fprintf(stderr, "no status reached the slot\n");
        return 1;
    }
    auto report = [](const char* what, std::vector<double> v) {
        std::sort(v.begin(), v.end());
        std::printf("%-34s median %7.2f ms  p99 %7.2f ms  max %7.2f ms\n", what, v[v.size() / 2],
                    v[std::min(v.size() - 1, v.size() * 99 / 100)], v.back());
    };
    std::printf("%zu statuses over %.0f s of live audio\n", oldest.size(), seconds);
    report("oldest sample of a step to slot:", oldest);
    report("newest sample of a step to slot:", newest);
    return 0;
}
