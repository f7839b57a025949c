#include "meter/measuring/Schedule.h"
#include "meter/measuring/Meter.h"
#include "tests/meter/MeterTestSupport.h"

#include <gtest/gtest.h>

namespace {

std::int64_t at(const char* text) {
    bool daily = false;
    std::int64_t seconds = 0;
    EXPECT_TRUE(meter::parseScheduleTime(text, daily, seconds)) << text;
    return seconds;
}

TEST(ScheduleTimes, AcceptedAndRefused) {
    struct Case {
        const char* text;
        bool ok, daily;
        std::int64_t seconds;
    };
    const Case cases[] = {
        {"06:30", true, true, 6 * 3600 + 30 * 60},
        {"23:59:59", true, true, 86399},
        {"2026-03-01 00:00:10", true, false, 1772323210},
        {"2026-03-01T00:00", true, false, 1772323200},
        {"24:00", false, false, 0},
        {"12:60", false, false, 0},
        {"2026-02-30 10:00", false, false, 0}, // no such day
        {"2026-13-01 10:00", false, false, 0},
        {"2026-03-01", false, false, 0},
        {"10:00 pm", false, false, 0},
        {"", false, false, 0},
    };
    for (const Case& c : cases) {
        bool daily = false;
        std::int64_t seconds = -1;
        EXPECT_EQ(meter::parseScheduleTime(c.text, daily, seconds), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(daily, c.daily) << c.text;
            EXPECT_EQ(seconds, c.seconds) << c.text;
        }
    }
}

TEST(ScheduleCsv, QuotedFieldsAndComments) {
    meter::Schedule schedule;
    std::string error;
    ASSERT_TRUE(schedule.parse("start,end,service,event id,name\n"
                               "# morning\n"
                               "06:00,06:30,News,N-0600,\"News, weather and \"\"traffic\"\"\"\n"
                               "\n"
                               "2026-03-01 20:00, 2026-03-01 21:15 ,2, F-1 ,Film\r\n",
                               error))
        << error;
    ASSERT_EQ(schedule.entries().size(), 2u);
    EXPECT_EQ(schedule.entries()[0].name, "News, weather and \"traffic\"");
    EXPECT_TRUE(schedule.entries()[0].daily);
    EXPECT_EQ(schedule.entries()[1].service, "2");
    EXPECT_EQ(schedule.entries()[1].eventId, "F-1");
    EXPECT_EQ(schedule.entries()[1].line, 5);
}

TEST(ScheduleCsv, BadLinesRefusedAndScheduleKept) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"06:00,06:30,News,N1\n", "line 1: expected 5 fields"},
        {"06:00,06:30,News,N1,\"open\n", "line 1: unclosed quote"},
        {"x,06:30,News,N1,A\n", "line 1: times are"},
        {"06:00,2026-03-01 06:30,News,N1,A\n", "line 1: times are"},
        {"2026-03-01 07:00,2026-03-01 06:30,News,N1,A\n", "line 1: the end lies before"},
        {"06:00,06:00,News,N1,A\n", "line 1: the end equals"},
        {"# c\n06:00,06:30,News,,A\n", "line 2: service, event id"},
        {"06:00,06:30,News,\"N\t1\",A\n", "line 1: a control character"},
    };
    for (const auto& c : cases) {
        meter::Schedule schedule;
        std::string error;
        ASSERT_TRUE(schedule.parse("06:00,06:30,News,N0,Kept\n", error));
        EXPECT_FALSE(schedule.parse(c.text, error)) << c.text;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        ASSERT_EQ(schedule.entries().size(), 1u);
        EXPECT_EQ(schedule.entries()[0].name, "Kept");
    }
}

// A line naming no service of the meter (a typo, a number above the count)
// was accepted, and at air time its programme silently went unmeasured.
TEST(ScheduleCsv, UnknownServiceRefusedWithItsLine) {
    const struct {
        const char* service;
        const char* error; // empty: accepted
    } cases[] = {
        {"News", ""},
        {"2", ""},
        {"Nwes", "line 2: no service 'Nwes' (a name or 1..2)"},
        {"3", "line 2: no service '3' (a name or 1..2)"},
        {"0", "line 2: no service '0' (a name or 1..2)"},
        {"news", "line 2: no service 'news' (a name or 1..2)"},
    };
    for (const auto& c : cases) {
        meter::Schedule schedule;
        schedule.setServices({"News", "Sport"});
        std::string error;
        const bool ok = schedule.parse("06:00,06:30,Sport,S,Match\n07:00,07:30," +
                                           std::string(c.service) + ",N,News\n",
                                       error);
        EXPECT_EQ(ok, *c.error == '\0') << c.service;
        EXPECT_EQ(error, c.error) << c.service;
    }
}

// An event id or name too long for the air was accepted at load, and at air
// time the system refused the record ("Message too long"): the programme's
// start and result were lost. The limits are those of a report field (the
// viewers keep 1024 bytes of one); a name leaves room for " (joined late)".
// Those at the limit go on the air whole, also when joined late.
TEST(ScheduleCsv, TextsTooLongForTheAirRefusedWithTheirLine) {
    static_assert(protocol::kMaxReportFieldBytes == datagram::kMaxFieldBytes,
                  "the meter sends no longer a field than the viewers keep");
    const struct {
        std::size_t idBytes, nameBytes;
        const char* error; // empty: accepted
    } cases[] = {
        {1024, 1010, ""},
        {1025, 10, "line 2: the event id is longer than 1024 bytes"},
        {10, 1011, "line 2: the programme name is longer than 1010 bytes"},
        {65536, 10, "line 2: the event id is longer than 1024 bytes"},
    };
    for (const auto& c : cases) {
        const std::string id(c.idBytes, 'I'), name(c.nameBytes, 'N');
        meter::Schedule schedule;
        std::string error;
        const bool ok = schedule.parse(
            "# long\n2026-03-01 12:00,2026-03-01 13:00,1," + id + "," + name + "\n", error);
        EXPECT_EQ(ok, *c.error == '\0') << c.idBytes << " " << c.nameBytes;
        EXPECT_EQ(error, c.error);
        if (!ok)
            continue;
        meter::MeterConfig config;
        config.services = {{"Night", "x"}};
        CapturedMeter capture;
        meter::Meter meter(config, [&](const protocol::Datagram& d) { capture.sent.push_back(d); });
        meter.joinSchedule(schedule, at("2026-03-01 12:30"));
        meter.applySchedule(schedule, at("2026-03-01 12:30"), at("2026-03-01 13:00"));
        ASSERT_EQ(capture.reports(4).size(), 1u);
        ASSERT_EQ(capture.reports(3).size(), 1u);
        for (const auto& record : {capture.reports(4)[0], capture.reports(3)[0]}) {
            EXPECT_EQ(datagram::cutField(record[1]), id);
            EXPECT_EQ(datagram::cutField(record[2]), name + " (joined late)");
        }
    }
}

// A schedule saved with a byte-order mark was refused ("line 1: times
// are ..."); the mark is skipped, before the column names or a first entry.
TEST(ScheduleCsv, ByteOrderMarkSkipped) {
    const char* const texts[] = {
        "\xEF\xBB\xBFstart,end,service,event id,name\n06:00,06:30,News,N1,News\n",
        "\xEF\xBB\xBF"
        "06:00,06:30,News,N1,News\n",
    };
    for (const char* text : texts) {
        meter::Schedule schedule;
        std::string error;
        ASSERT_TRUE(schedule.parse(text, error)) << error;
        ASSERT_EQ(schedule.entries().size(), 1u);
        EXPECT_TRUE(schedule.entries()[0].daily);
        EXPECT_EQ(schedule.entries()[0].eventId, "N1");
        EXPECT_EQ(schedule.entries()[0].line, 2 - (text[3] == '0'));
    }
    // A mark starting a later line is told as such, not as a wrong time.
    meter::Schedule schedule;
    std::string error;
    EXPECT_FALSE(schedule.parse("# c\n\xEF\xBB\xBF"
                                "06:00,06:30,News,N1,News\n",
                                error));
    EXPECT_EQ(error.rfind("line 2: a byte-order mark starts the line", 0), 0u) << error;
}

// A meter started during a scheduled programme used never to start it.
TEST(ScheduleJoin, ProgrammeOnAirAtTheStartJoinedLate) {
    meter::Schedule schedule;
    std::string error;
    ASSERT_TRUE(schedule.parse("23:30,00:30,Night,N,Night show\n"
                               "2026-03-01 12:00,2026-03-01 13:00,Night,M,Midday\n",
                               error));
    const struct {
        const char* now;
        const char* onAir; // the event ids, each with its occurrence's start
    } cases[] = {
        {"2026-03-01 12:00:00", "M@2026-03-01 12:00"},
        {"2026-03-01 12:59:59", "M@2026-03-01 12:00"},
        {"2026-03-01 13:00:00", ""},
        {"2026-03-01 23:45", "N@2026-03-01 23:30"},
        {"2026-03-02 00:15", "N@2026-03-01 23:30"}, // began yesterday
        {"2026-03-02 00:30", ""},
        {"2026-03-02 11:00", ""},
    };
    for (const auto& c : cases) {
        std::string found;
        for (const auto& e : schedule.onAir(at(c.now))) {
            EXPECT_TRUE(e.start);
            found += e.entry->eventId + "@";
            found += e.at == at("2026-03-01 12:00")   ? "2026-03-01 12:00"
                     : e.at == at("2026-03-01 23:30") ? "2026-03-01 23:30"
                                                      : "?";
        }
        EXPECT_EQ(found, c.onAir) << c.now;
    }

    meter::MeterConfig config;
    config.services = {{"Night", "x"}};
    CapturedMeter capture;
    meter::Meter meter(config, [&](const protocol::Datagram& d) { capture.sent.push_back(d); });
    const auto log = meter.joinSchedule(schedule, at("2026-03-01 12:30"));
    ASSERT_EQ(log, (std::vector<meter::Meter::ScheduleNote>{
                       {false, "Night: scheduled start of M, joined late"}}));
    ASSERT_EQ(capture.reports(4).size(), 1u);
    EXPECT_EQ(capture.reports(4)[0][2], "Midday (joined late)");
    // The stop at 13:00 ends it as any scheduled programme.
    meter.applySchedule(schedule, at("2026-03-01 12:30"), at("2026-03-01 13:00"));
    EXPECT_EQ(capture.reports(3).size(), 1u);
}

// Local time read as if it were UTC: on the night the clocks go back, the
// meter's clock runs through 02:00..03:00 twice. A programme inside that
// hour started and stopped twice with the same event id; it runs once per
// day.
TEST(ScheduleDue, RepeatedHourStartsOnce) {
    meter::Schedule schedule;
    std::string error;
    ASSERT_TRUE(schedule.parse("02:10,02:40,Night,N,Night show\n", error));
    meter::MeterConfig config;
    config.services = {{"Night", "x"}};
    CapturedMeter capture;
    meter::Meter meter(config, [&](const protocol::Datagram& d) { capture.sent.push_back(d); });
    // Ticks of 10 minutes: through the hour, back to 02:00, through it again.
    const char* clock[] = {
        "2026-10-25 01:50", "2026-10-25 02:00", "2026-10-25 02:10", "2026-10-25 02:20",
        "2026-10-25 02:30", "2026-10-25 02:40", "2026-10-25 02:50", "2026-10-25 02:59:59",
        // the clocks go back
        "2026-10-25 02:00", "2026-10-25 02:10", "2026-10-25 02:20", "2026-10-25 02:30",
        "2026-10-25 02:40", "2026-10-25 02:50", "2026-10-25 03:00"};
    for (std::size_t i = 1; i < std::size(clock); ++i)
        meter.applySchedule(schedule, at(clock[i - 1]), at(clock[i]));
    EXPECT_EQ(capture.kinds(), (std::vector<std::uint8_t>{4, 3}));
    // The next day it runs again.
    meter.applySchedule(schedule, at("2026-10-26 02:00"), at("2026-10-26 03:00"));
    EXPECT_EQ(capture.kinds(), (std::vector<std::uint8_t>{4, 3, 4, 3}));
}

TEST(ScheduleDue, OnceDailyAndAcrossMidnight) {
    meter::Schedule schedule;
    std::string error;
    ASSERT_TRUE(schedule.parse("23:30,00:30,Night,N,Night show\n"
                               "2026-03-01 12:00,2026-03-01 13:00,News,M,Midday\n"
                               "2026-03-01 13:00,2026-03-01 14:00,News,A,Afternoon\n",
                               error));
    auto names = [&](const char* from, const char* to) {
        std::string out;
        for (const auto& e : schedule.due(at(from), at(to)))
            out += std::string(e.start ? "+" : "-") + e.entry->eventId + " ";
        return out;
    };
    EXPECT_EQ(names("2026-03-01 11:59:59", "2026-03-01 12:00:00"), "+M ");
    EXPECT_EQ(names("2026-03-01 12:00:00", "2026-03-01 12:00:01"), ""); // (from, to]
    // A stop comes before a start at the same second.
    EXPECT_EQ(names("2026-03-01 12:59:59", "2026-03-01 13:00:00"), "-M +A ");
    EXPECT_EQ(names("2026-03-01 23:29:59", "2026-03-01 23:30:00"), "+N ");
    EXPECT_EQ(names("2026-03-02 00:29:59", "2026-03-02 00:30:00"), "-N ");
    EXPECT_EQ(names("2026-03-05 23:00:00", "2026-03-06 01:00:00"), "+N -N ");
}

TEST(ScheduleDue, StopEndsOnlyTheProgrammeItStarted) {
    meter::MeterConfig config;
    config.services = {{"News", "x"}};
    std::vector<std::uint8_t> kinds;
    meter::Meter meter(config, [&](const protocol::Datagram& d) {
        if (d[0] >= 3)
            kinds.push_back(d[0]);
    });
    meter::Schedule schedule;
    std::string error;
    ASSERT_TRUE(schedule.parse("2026-03-01 12:00,2026-03-01 13:00,News,M,Midday\n"
                               "2026-03-01 14:00,2026-03-01 15:00,Sport,S,Match\n",
                               error));
    meter.applySchedule(schedule, at("2026-03-01 11:00"), at("2026-03-01 12:00"));
    meter.command({"start", "News", "LIVE", "Breaking news"}); // an operator takes over
    meter.applySchedule(schedule, at("2026-03-01 12:00"), at("2026-03-01 13:00"));
    EXPECT_EQ(meter.find("News")->programmeEventId(), "LIVE");
    const auto log = meter.applySchedule(schedule, at("2026-03-01 13:00"), at("2026-03-01 14:00"));
    // A problem, which --quiet still tells.
    ASSERT_EQ(log, (std::vector<meter::Meter::ScheduleNote>{
                       {true, "schedule line 2: no service 'Sport'"}}));
    EXPECT_EQ(kinds, (std::vector<std::uint8_t>{4, 3, 4}));
}

// The scheduled stop's check and action in one step: only the named
// programme is stopped, and only then a result is sent.
TEST(ScheduledStop, StopsOnlyTheNamedProgramme) {
    struct Case {
        const char* label;
        const char* onAir; // nullptr: none runs
        bool stopped;
        const char* afterwards; // the event id on air after the stop
    };
    const Case cases[] = {
        {"TheNamedOneRuns", "M", true, ""},
        {"AnotherRuns", "LIVE", false, "LIVE"},
        {"NoneRuns", nullptr, false, ""},
    };
    for (const Case& c : cases) {
        CapturedMeter service;
        if (c.onAir)
            service.meter.startProgramme(c.onAir, "Name");
        meter::ProgrammeResult result;
        EXPECT_EQ(service.meter.stopProgrammeIf("M", &result), c.stopped) << c.label;
        EXPECT_EQ(service.meter.programmeEventId(), c.afterwards) << c.label;
        EXPECT_EQ(service.reports(3).size(), c.stopped ? 1u : 0u) << c.label;
        if (c.stopped) {
            EXPECT_EQ(result.eventId, "M") << c.label;
        }
    }
}

} // namespace
