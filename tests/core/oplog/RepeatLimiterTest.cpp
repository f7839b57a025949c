// Lines that a sender can repeat without end: 600,000 alternating service
// counts once rotated the whole operational log out in some 20 s.
#include "core/oplog/RepeatLimiter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using oplog::Area;
using oplog::Level;
using oplog::RepeatLimiter;
using namespace std::chrono_literals;

// What reaches the log for the lines fed, the summaries included.
struct Fed {
    RepeatLimiter limiter;
    RepeatLimiter::Clock::time_point now{};
    std::vector<std::string> written;

    // The summaries the owner's timer (or the exit, `all`) would write.
    void summaries(bool all = false) {
        for (const auto& summary : limiter.takeSummaries(now, all))
            written.push_back(std::string(oplog::areaName(summary.area)) + " " +
                              oplog::levelName(summary.level) + ": " + summary.text);
    }

    void line(Area area, const std::string& text) {
        const auto decision = limiter.admit(area, Level::Info, text, now);
        if (!decision.leftOut.empty())
            written.push_back(decision.leftOut);
        if (decision.write)
            written.push_back(text);
    }
};

TEST(RepeatLimiter, AlternatingCountsAreOneKindWrittenFiveTimesAMinute) {
    Fed fed;
    for (int i = 0; i < 1000; ++i)
        fed.line(Area::Services, i % 2 ? "Service count 8 -> 4" : "Service count 4 -> 8");
    EXPECT_EQ(fed.written, (std::vector<std::string>{"Service count 4 -> 8", "Service count 8 -> 4",
                                                     "Service count 4 -> 8", "Service count 8 -> 4",
                                                     "Service count 4 -> 8"}));
    fed.now += 59s;
    fed.line(Area::Services, "Service count 4 -> 8");
    EXPECT_EQ(fed.written.size(), 5u) << "still the same minute";
    fed.now += 1s;
    fed.line(Area::Services, "Service count 4 -> 16");
    ASSERT_EQ(fed.written.size(), 7u);
    // 1000 + 1 fed in the first minute, 5 of them written.
    EXPECT_EQ(fed.written[5], "996 more like this were left out: Service count 8 -> 4");
    EXPECT_EQ(fed.written[6], "Service count 4 -> 16");
}

TEST(RepeatLimiter, OtherWordsOrAreasAreOtherKinds) {
    Fed fed;
    for (int i = 0; i < 10; ++i) {
        fed.line(Area::Services, "Service count " + std::to_string(i) + " -> 1");
        fed.line(Area::Link, "Service count " + std::to_string(i) + " -> 1");
        fed.line(Area::Services, "Socket closed after " + std::to_string(i) + " ms");
    }
    EXPECT_EQ(fed.written.size(), 15u);
}

struct KindCase {
    const char* a;
    const char* b;
    bool same;
};

class Kinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(Kinds, OnlyNumbersMayDiffer) {
    const KindCase& c = GetParam();
    EXPECT_EQ(RepeatLimiter::kindOf(Area::Socket, Level::Info, c.a) ==
                  RepeatLimiter::kindOf(Area::Socket, Level::Info, c.b),
              c.same)
        << c.a << " / " << c.b;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Kinds,
    ::testing::Values(KindCase{"from 10.0.0.1:1234", "from 192.168.100.7:5", true},
                      KindCase{"count 4", "count 40000", true},
                      KindCase{"count 4", "count x", false},
                      KindCase{"closed on request", "closed after silence", false}));

// A burst of bad datagrams that stops: no later line of its kind comes to
// carry the count, which once never reached the log.
TEST(RepeatLimiter, AFloodThatStoppedIsSummedUpOnceItsMinuteHasPassed) {
    Fed fed;
    for (int i = 0; i < 20; ++i)
        fed.line(Area::Link, "Bad datagram from 127.0.0.1:" + std::to_string(40000 + i));
    fed.line(Area::Services, "Service count 4 -> 8");
    ASSERT_EQ(fed.written.size(), 6u);
    fed.now += 59s;
    fed.summaries();
    EXPECT_EQ(fed.written.size(), 6u) << "the minute has not passed";
    fed.now += 1s;
    fed.summaries();
    ASSERT_EQ(fed.written.size(), 7u);
    EXPECT_EQ(fed.written[6], "reception.link info: 15 more like this were left out: Bad "
                              "datagram from 127.0.0.1:40005");
    fed.summaries();
    EXPECT_EQ(fed.written.size(), 7u) << "told once";
    // The next line of the kind opens a new minute, with no count before it.
    fed.line(Area::Link, "Bad datagram from 127.0.0.1:1");
    EXPECT_EQ(fed.written.back(), "Bad datagram from 127.0.0.1:1");
    EXPECT_EQ(fed.written.size(), 8u);
}

TEST(RepeatLimiter, AtExitEveryCountIsSummedUpAtOnce) {
    Fed fed;
    for (int i = 0; i < 7; ++i)
        fed.line(Area::Socket, "Receive failed " + std::to_string(i));
    fed.line(Area::Link, "First datagram"); // a kind with nothing left out
    fed.now += 1s;
    fed.summaries(true);
    ASSERT_EQ(fed.written.size(), 7u);
    EXPECT_EQ(fed.written[6],
              "reception.socket info: 2 more like this were left out: Receive failed 5");
}

TEST(RepeatLimiter, OneLeftOutIsSaidInTheSingular) {
    Fed fed;
    for (int i = 0; i < 6; ++i)
        fed.line(Area::Socket, "Receive failed " + std::to_string(i));
    fed.summaries(true);
    ASSERT_EQ(fed.written.size(), 6u);
    EXPECT_EQ(fed.written[5],
              "reception.socket info: 1 more like this was left out: Receive failed 5");
}

TEST(RepeatLimiter, ManyKindsStayBounded) {
    Fed fed;
    // Kinds that differ in words, not numbers: more than the limiter keeps.
    for (std::size_t i = 0; i < RepeatLimiter::kMaxKinds * 4; ++i) {
        std::string word;
        for (std::size_t n = i; n > 0 || word.empty(); n /= 26)
            word.push_back(static_cast<char>('a' + n % 26));
        fed.line(Area::Services, "name " + word);
    }
    // Each kept kind wrote its line; the rest shared one kind of five lines.
    EXPECT_EQ(fed.written.size(), RepeatLimiter::kMaxKinds + RepeatLimiter::kLinesPerWindow);
}

} // namespace
