// The simulator's datagrams as the viewer's decoder reads them, its programme
// cycle and its command line.
#include "core/reception/DatagramDecoder.h"
#include "tools/simulator/Options.h"
#include "tools/simulator/Sender.h"
#include "tools/simulator/Simulation.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// The 150-character name comes back as 99 characters and the 320 history points as 300, so the
// encoder cuts both to fit their fields. The datagram is then a fixed 170 bytes plus two per kept
// point: 170 + 2 × 300 = 770.
TEST(SimulatorEncoder, StatusRoundTripsThroughTheDecoder) {
    sim::StatusFields s;
    s.serviceIndex = 7;
    s.channelCount = 6;
    s.name = std::string(150, 'N'); // longer than its field
    s.loudnessRange = 7.5f;
    s.integrated = -23.4f;
    s.momentary = -21.0f;
    s.target = -24.0f;
    s.serviceLoudness = -24.5f;
    s.serviceTolerance = 1.0f;
    s.programTolerance = 2.0f;
    s.programLoudness = -23.9f;
    s.channelLevels = {-1, -2, -3, -4, -5, -6, -60, -60};
    for (int i = 0; i < 320; ++i) // more than the 300 a datagram carries
        s.history.push_back(static_cast<std::uint16_t>(200 + i));
    sim::Datagram d = sim::encodeStatus(s);
    ASSERT_EQ(d.size(), 170u + 2 * 300);

    StatusRecord r;
    ASSERT_TRUE(datagram::parseStatus(d.data(), d.size(), r));
    EXPECT_EQ(r.serviceIndex, 7);
    // Running is never set in the fields, yet the decoder reads it as true.
    EXPECT_TRUE(r.running);
    EXPECT_EQ(r.channelCount, 6);
    EXPECT_EQ(std::string(r.name, r.nameLength), std::string(99, 'N'));
    EXPECT_EQ(r.loudnessRange, 7.5f);
    EXPECT_EQ(r.integrated, -23.4f);
    EXPECT_EQ(r.momentary, -21.0f);
    EXPECT_EQ(r.target, -24.0f);
    EXPECT_EQ(r.serviceLoudness, -24.5f);
    EXPECT_EQ(r.programTolerance, 2.0f);
    EXPECT_EQ(r.programLoudness, -23.9f);
    EXPECT_EQ(r.channelLevels[5], -6.0f);
    EXPECT_EQ(r.historyCount, 300);
    // Each history point is two bytes, low byte first. The first point is 200 and the last kept
    // one, at bytes 598 and 599, is 200 + 299 = 499, so the first 300 points are kept and the last
    // 20 dropped.
    EXPECT_EQ(r.historyBytes[0] | r.historyBytes[1] << 8, 200);
    EXPECT_EQ(r.historyBytes[598] | r.historyBytes[599] << 8, 499);
}

TEST(SimulatorEncoder, ReportTextsKeepTheirFieldCountWhateverTheNames) {
    sim::ReportResultFields r;
    r.date = "2026-01-01 10:00:00";
    r.eventId = "";           // would vanish on the receiver
    r.name = "Quiz #5 night"; // would split into two fields
    r.integrated = -25.46f;
    r.deviation = -2.46f;
    r.inRange = false;
    r.mmlFault = 1.5f;
    sim::Datagram result = sim::encodeReportResult(3, r);
    // The texts sit between a two-byte head and a closing zero byte, hence data() + 2 and size() -
    // 3.
    ASSERT_EQ(result.back(), 0);
    auto fields = datagram::splitFields(
        std::string_view(reinterpret_cast<const char*>(result.data() + 2), result.size() - 3));
    // There are still eight fields even with an empty event id and a '#' in the name. The '#'
    // comes back as '_', the integrated -25.46 is rounded to one decimal, and false is written as
    // "0".
    ASSERT_EQ(fields.count, 8u);
    EXPECT_EQ(fields.items[2], "Quiz _5 night");
    EXPECT_EQ(fields.items[3], "-25.5");
    EXPECT_EQ(fields.items[5], "0");
    EXPECT_EQ(fields.items[6], "1.5");

    // A '#' standing alone as the event id also keeps the count at three.
    sim::Datagram started = sim::encodeRecordingStarted(3, "d", "#", "n");
    auto startFields = datagram::splitFields(
        std::string_view(reinterpret_cast<const char*>(started.data() + 2), started.size() - 3));
    EXPECT_EQ(startFields.count, 3u);
}

TEST(Simulation, ProgrammesStartAndEndOnRunningServicesOnly) {
    sim::SimulationConfig config;
    config.services = 8;
    config.programmeSeconds = 5.0;
    sim::Simulation simulation(config);
    std::map<int, int> starts, results, statuses;
    int counts = 0;
    // The first byte of each datagram is its kind: 1 is the service count, 2 a status, 3 a
    // programme result and 4 a programme start. The second byte is the service count for kind 1
    // and the service index for the others.
    simulation.advanceTo(30.0, [&](const sim::Datagram& d) {
        switch (d[0]) {
        case 1:
            ++counts;
            EXPECT_EQ(d[1], 8);
            break;
        case 2:
            ++statuses[d[1]];
            break;
        case 3:
            ++results[d[1]];
            break;
        case 4:
            ++starts[d[1]];
            break;
        default:
            ADD_FAILURE() << "kind " << int(d[0]);
        }
    });
    // The count goes out on every whole second with both ends included, so 30 seconds give 31.
    EXPECT_EQ(counts, 31); // at 0 s, 1 s, ... 30 s
    for (int i = 0; i < 8; ++i) {
        // About ten statuses per second per service, running or not: 30 s × 10 = 300.
        EXPECT_NEAR(statuses[i], 300, 2) << "service " << i;
        if (i == 6) { // not running
            EXPECT_EQ(starts[i], 0);
            EXPECT_EQ(results[i], 0);
        } else {
            // With 5-second programmes, 30 seconds hold at least three finished programmes on each
            // running service.
            EXPECT_GE(results[i], 3) << "service " << i;
            EXPECT_EQ(starts[i], results[i] + 1) << "one programme is still on air";
        }
    }
}

// Only status datagrams are compared, over 3 seconds. The same seed must give identical bytes, and
// another seed must give different ones.
TEST(Simulation, TheSameSeedGivesTheSameMeasurements) {
    auto run = [](std::uint32_t seed) {
        sim::SimulationConfig config;
        config.seed = seed;
        sim::Simulation simulation(config);
        std::vector<sim::Datagram> statuses;
        simulation.advanceTo(3.0, [&](const sim::Datagram& d) {
            if (d[0] == 2)
                statuses.push_back(d);
        });
        return statuses;
    };
    EXPECT_EQ(run(5), run(5));
    EXPECT_NE(run(5), run(6));
}

// One command line and whether parseOptions should accept it.
struct OptionCase {
    std::vector<std::string> args;
    bool accepted;
};

class SimulatorOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(SimulatorOptions, AcceptOnlyValuesInRange) {
    sim::Options options;
    std::string error;
    // Acceptance and the error text must agree: an empty error exactly when the line is accepted.
    EXPECT_EQ(sim::parseOptions(GetParam().args, options, error), GetParam().accepted) << error;
    EXPECT_EQ(error.empty(), GetParam().accepted);
}

// The accepted and rejected pairs mark the bounds. Port 0 and 65536 fail. A ttl of 256 fails while
// 4 passes, whether given as "--ttl=4" or as a separate value. Services 32 pass and 33 fail. A
// flood of 5 seconds passes and 61 fails. A missing or non-numeric value fails, as does an unknown
// option.
INSTANTIATE_TEST_SUITE_P(
    Table, SimulatorOptions,
    ::testing::Values(OptionCase{{}, true}, OptionCase{{"--help"}, true},
                      OptionCase{{"--port", "1234", "--ttl=4", "--services", "32"}, true},
                      OptionCase{{"--flood", "50000", "--duration", "5"}, true},
                      OptionCase{{"--port", "0"}, false}, OptionCase{{"--port", "65536"}, false},
                      OptionCase{{"--ttl", "256"}, false}, OptionCase{{"--services", "33"}, false},
                      OptionCase{{"--rate", "abc"}, false}, OptionCase{{"--rate"}, false},
                      OptionCase{{"--flood", "1000", "--duration", "61"}, false},
                      OptionCase{{"--bogus"}, false}));

// With only --flood given, the address, port and ttl keep their defaults and the duration is set
// to 5 seconds.
TEST(SimulatorOptions, DefaultsAndFloodDuration) {
    sim::Options options;
    std::string error;
    ASSERT_TRUE(sim::parseOptions({"--flood", "20000"}, options, error));
    EXPECT_EQ(options.sender.address, "239.100.1.1");
    EXPECT_EQ(options.sender.port, 1234);
    EXPECT_EQ(options.sender.ttl, 1);
    EXPECT_EQ(options.durationSeconds, 5.0) << "a flood is always bounded in time";
}

} // namespace

namespace {

// Loopback only; nobody needs to listen.
TEST(SimulatorFlood, SendsNoMoreThanRateTimesDuration) {
    sim::Sender sender;
    std::string error;
    sim::SenderConfig target;
    target.address = "127.0.0.1";
    target.port = 47999;
    ASSERT_TRUE(sender.open(target, error)) << error;
    // At 1000 per second for 0.2 seconds, the flood can send at most 1000 × 0.2 = 200 datagrams,
    // the bound checked next.
    sim::FloodResult result = sim::flood(sender, sim::FloodConfig{1000.0, 0.2, 4});
    EXPECT_GT(result.sent, 0u);
    EXPECT_LE(result.sent, 200u);
    EXPECT_EQ(result.failed, 0u);
    // The sender counts every datagram it sent, while the flood's result leaves one out.
    EXPECT_EQ(sender.sent(), result.sent + 1) << "one service count before the statuses";
}

} // namespace
