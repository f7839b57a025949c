// Runs in the ThreadSanitizer build too: any unguarded access to a slot shows
// up there as a data race, and a torn copy shows up here as a mismatch.
#include "core/reception/DatagramDecoder.h"

#include "tests/support/DatagramBytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Datagram number k carries the name "k", k % 300 + 1 history entries all
// equal to k, and a loudness range of k: a copy is consistent when they agree.
testbytes::Bytes consistentStatus(int k) {
    testbytes::Status s;
    s.name = std::to_string(k);
    s.range = static_cast<float>(k);
    s.history.assign(k % 300 + 1, static_cast<std::uint16_t>(k));
    return testbytes::status(s);
}

TEST(Concurrency, CopiesNeverSeeAHalfAppliedDatagram) {
    SlotTable slots;
    std::atomic<std::int32_t> serviceCount{1};
    PresentationFlags flags;
    DatagramDecoder decoder(slots, serviceCount, flags);

    constexpr int kDatagrams = 20000;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    std::vector<testbytes::Bytes> datagrams;
    for (int k = 1; k <= 300; ++k)
        datagrams.push_back(consistentStatus(k));

    std::atomic<bool> writerDone{false};
    std::thread writer([&] {
        for (int i = 0; i < kDatagrams && Clock::now() < deadline; ++i) {
            const auto& d = datagrams[i % datagrams.size()];
            decoder.decode(d.data(), d.size());
            if (i % 97 == 0) {
                auto report = testbytes::reportText(3, 0, "t#e#n#-23#0#1#0#0");
                decoder.decode(report.data(), report.size());
            }
        }
        writerDone = true;
    });

    int copies = 0;
    int mismatches = 0;
    ServiceSlot copy;
    ReportRow row;
    while (!writerDone && Clock::now() < deadline) {
        slots.copyLive(0, copy);
        ++copies;
        if (copy.serviceName == "Waiting...")
            continue;
        const int k = std::stoi(copy.serviceName);
        bool ok = copy.historyCount == k % 300 + 1 && copy.loudnessRange == static_cast<float>(k);
        for (int h = 0; ok && h < copy.historyCount; ++h)
            ok = copy.history[h] == k;
        mismatches += ok ? 0 : 1;
        const std::size_t rows = slots.reportRowCount(0);
        if (rows > 0 && slots.reportRow(0, rows - 1, row))
            mismatches += row.name == "n" ? 0 : 1;
    }
    writer.join();
    EXPECT_EQ(mismatches, 0) << "over " << copies << " copies";
    EXPECT_LE(slots.reportRowCount(0), 51u);
}

} // namespace
