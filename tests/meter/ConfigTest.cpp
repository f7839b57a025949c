#include "meter/measuring/MeterConfig.h"
#include "meter/measuring/Options.h"

#include "meter/measuring/Schedule.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

TEST(MeterConfig, SectionsInFileOrderWithTheirSettings) {
    meter::MeterConfig config;
    std::string error;
    ASSERT_TRUE(meter::parseConfigText("; studio A\n"
                                       "[Meter]\n"
                                       "Address = 239.100.1.2\n"
                                       "Port=5000\n"
                                       "Ttl=4\n"
                                       "ScaleMode=0\n"
                                       "UnitMode=1\n"
                                       "[Zeta]\n"
                                       "Source=file:///srv/z.wav\n"
                                       "Target=-24\n"
                                       "[Alpha]\n"
                                       "Name=Alpha One\n"
                                       "Source=tone:440:-20\n"
                                       "ProgramTolerance=0.5\n"
                                       "MomentaryLimit=10\n"
                                       "ShortTermLimit=3\n"
                                       "SilenceSeconds=30\n"
                                       "SilenceThreshold=-55\n",
                                       config, error))
        << error;
    EXPECT_EQ(config.sender.address, "239.100.1.2");
    EXPECT_EQ(config.sender.port, 5000);
    EXPECT_EQ(config.sender.ttl, 4);
    EXPECT_EQ(config.scaleMode, 0);
    EXPECT_EQ(config.unitMode, 1);
    ASSERT_EQ(config.services.size(), 2u);
    EXPECT_EQ(config.services[0].name, "Zeta");
    EXPECT_EQ(config.services[0].target, -24.0f);
    EXPECT_EQ(config.services[0].programTolerance, 1.0f); // default
    EXPECT_EQ(config.services[1].name, "Alpha One");
    EXPECT_EQ(config.services[1].programTolerance, 0.5f);
    EXPECT_EQ(config.services[1].momentaryLimit, 10.0f);
    EXPECT_EQ(config.services[1].shortTermLimit, 3.0f);
    EXPECT_EQ(config.services[1].silenceSeconds, 30.0f);
    EXPECT_EQ(config.services[1].silenceThreshold, -55.0f);
}

// Keys belong to the section above them, also when [Meter] comes between
// services or more than once.
TEST(MeterConfig, KeysGoToTheSectionAboveThem) {
    meter::MeterConfig config;
    std::string error;
    ASSERT_TRUE(meter::parseConfigText("[A]\nSource=tone:440:-20\n"
                                       "[Meter]\nPort=7000\n"
                                       "[B]\nSource=pulse:\nTarget=-20\n"
                                       "[Meter]\nTtl=9\n",
                                       config, error))
        << error;
    EXPECT_EQ(config.sender.port, 7000);
    EXPECT_EQ(config.sender.ttl, 9);
    ASSERT_EQ(config.services.size(), 2u);
    EXPECT_EQ(config.services[0].source, "tone:440:-20");
    EXPECT_EQ(config.services[0].target, -23.0f);
    EXPECT_EQ(config.services[1].source, "pulse:");
    EXPECT_EQ(config.services[1].target, -20.0f);
    // A service key in [Meter] is as unknown as a typo.
    EXPECT_FALSE(meter::parseConfigText("[A]\nSource=x\n[Meter]\nTarget=-20\n", config, error));
    EXPECT_EQ(error, "line 4: unknown key 'Target'");
}

TEST(MeterConfig, MistakesRefusedWithTheirLine) {
    using namespace std::string_literals;
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {"Port=1\n", "line 1: a key before the first section"},
        {"[Meter]\nPort=0\n", "line 2: invalid value '0' for Port"},
        {"[Meter]\nPort=12ab\n", "line 2: invalid value"},
        {"[News]\nTarget=-23 LUFS\n", "line 2: invalid value"},
        {"[News]\nTarget=nan\n", "line 2: invalid value"},
        {"[News]\nTraget=-23\n", "line 2: unknown key 'Traget'"},
        {"[News\n", "line 1: a section name"},
        {"[News]\njust text\n", "line 2: expected Key=Value"},
        {"[News]\nSource=\n", "line 2: invalid value"},
        // Found by fuzzing: the name reached the viewers cut at the zero byte,
        // so "A<0>x" and "A<0>y" both showed as "A"; a source or address would
        // be opened cut short the same way.
        {"[News]\nName=A\0x\nSource=tone:1000:-23\n"s, "line 2: a zero byte"},
        {"[Meter]\nAddress=239.1.1.1\0junk\n"s, "line 2: a zero byte"},
        {"[Ne\0ws]\n"s, "line 1: a zero byte"},
        {"; comment\0\n"s, "line 1: a zero byte"},
        // A key given twice: either value would silently be dropped.
        {"[News]\nTarget=-23\nSource=pulse:\nTarget=-24\n",
         "line 4: Target is given twice in the section (first on line 2)"},
        {"[Meter]\nPort=1\n[A]\nSource=pulse:\n[Meter]\nPort=2\n",
         "line 6: Port is given twice in the section (first on line 2)"},
        // A bracket inside a section name was kept in the name ("A]").
        {"[A]]\n", "line 1: a section name may not hold '[' or ']': '[A]]'"},
        {"[[A]\n", "line 1: a section name may not hold '[' or ']'"},
        // An interface by name or a bogus text failed later, as a socket error.
        {"[Meter]\nInterface=eth0\n", "line 2: invalid value 'eth0' for Interface"},
    };
    for (const auto& c : cases) {
        meter::MeterConfig config;
        std::string error;
        EXPECT_FALSE(meter::parseConfigText(c.text, config, error)) << c.text;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

// The example of docs/meter.md, read from the document itself: it was
// refused for its "; comment" after a value.
TEST(MeterConfig, TheDocumentedExampleIsRead) {
    std::ifstream doc(QUELVOX_SOURCE_DIR "/docs/meter.md");
    ASSERT_TRUE(doc) << "docs/meter.md";
    std::string line, text;
    bool inside = false;
    while (std::getline(doc, line)) {
        if (line == "```ini")
            inside = true;
        else if (inside && line == "```")
            break;
        else if (inside)
            text += line + "\n";
    }
    ASSERT_FALSE(text.empty()) << "no ```ini block in docs/meter.md";
    meter::MeterConfig config;
    std::string error;
    ASSERT_TRUE(meter::parseConfigText(text, config, error)) << error;
    EXPECT_EQ(config.scaleMode, 1);
    EXPECT_EQ(config.sender.interfaceAddress, ""); // commented out
    ASSERT_EQ(config.services.size(), 2u);
    EXPECT_EQ(config.services[0].momentaryLimit, 8.0f);
    EXPECT_EQ(config.services[1].name, "Radio 1");
    EXPECT_EQ(config.services[1].silenceSeconds, 30.0f);
}

// One rule for comments: ';' or '#' at the start of a line or after a blank.
// "Name=Radio 1 ; x" used to keep the comment in the name, while
// "ScaleMode=1 ; x" was refused.
TEST(MeterConfig, CommentsByOneRule) {
    const struct {
        const char* line;
        const char* name;
        const char* source;
    } cases[] = {
        {"Name=Radio 1 ; the name sent", "Radio 1", "tone:1000:-23"},
        {"Name=Radio 1\t# the name sent", "Radio 1", "tone:1000:-23"},
        {"Name=Radio;1", "Radio;1", "tone:1000:-23"},
        {"Source=http://host/a.m3u8#part", "S", "http://host/a.m3u8#part"},
        {"Source=http://host/a;b ;comment", "S", "http://host/a;b"},
        {"  ; Name=Other", "S", "tone:1000:-23"},
    };
    for (const auto& c : cases) {
        meter::MeterConfig config;
        std::string error;
        // A key may be given once in a section: the line that sets the source
        // takes the place of the default one.
        const bool setsSource = std::string(c.line).rfind("Source=", 0) == 0;
        ASSERT_TRUE(meter::parseConfigText(std::string("[S] ; section\n") +
                                               (setsSource ? "" : "Source=tone:1000:-23\n") +
                                               c.line + "\n",
                                           config, error))
            << c.line << ": " << error;
        ASSERT_EQ(config.services.size(), 1u);
        EXPECT_EQ(config.services[0].name, c.name) << c.line;
        EXPECT_EQ(config.services[0].source, c.source) << c.line;
    }
}

// Text saved in another encoding, or with its byte-order mark doubled, was
// refused for the content of its first line ("a zero byte", "expected
// Key=Value", "times are ..."). The configuration and the schedule say what
// the text is, in the same words.
TEST(SettingsText, EncodingTold) {
    using namespace std::string_literals;
    const std::string config = "[News]\nSource=pulse:\n";
    const std::string schedule = "06:00,06:30,News,N1,News\n";
    // Each ASCII character as two bytes, low byte first or last.
    auto utf16 = [](const std::string& text, bool littleEndian) {
        std::string wide;
        for (const char c : text)
            wide += littleEndian ? std::string{c, '\0'} : std::string{'\0', c};
        return wide;
    };
    const std::string bom = "\xEF\xBB\xBF";
    const struct {
        const char* what;
        std::string config, schedule;
        const char* error; // the start of the message; empty: read
    } cases[] = {
        {"one mark", bom + config, bom + schedule, ""},
        {"UTF-16 LE, marked", "\xFF\xFE"s + utf16(config, true),
         "\xFF\xFE"s + utf16(schedule, true),
         "the text is UTF-16 (little-endian, it starts with a UTF-16 byte-order mark); save the "
         "file as UTF-8"},
        {"UTF-16 BE, marked", "\xFE\xFF"s + utf16(config, false),
         "\xFE\xFF"s + utf16(schedule, false), "the text is UTF-16 (big-endian, it starts"},
        {"UTF-16 LE", utf16(config, true), utf16(schedule, true),
         "the text is UTF-16 (little-endian, without a byte-order mark); save the file as UTF-8"},
        {"UTF-16 BE", utf16(config, false), utf16(schedule, false),
         "the text is UTF-16 (big-endian, without"},
        {"UTF-32 LE, marked", "\xFF\xFE\0\0[\0\0\0"s,
         "\xFF\xFE\0\0"
         "0\0\0\0"s,
         "the text is UTF-32"},
        {"two marks", bom + bom + config, bom + bom + schedule,
         "line 1: the file starts with a second byte-order mark; remove it"},
        {"a second file's mark", "# a\n\n" + bom + config, "# a\n\n" + bom + schedule,
         "line 3: a byte-order mark starts the line (two files joined into one?)"},
    };
    for (const auto& c : cases) {
        meter::MeterConfig parsed;
        std::string error;
        EXPECT_EQ(meter::parseConfigText(c.config, parsed, error), !*c.error) << c.what;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.what << ": " << error;
        meter::Schedule entries;
        error.clear();
        EXPECT_EQ(entries.parse(c.schedule, error), !*c.error) << c.what;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.what << ": " << error;
    }
}

// Text that used to get no clear answer.
TEST(MeterConfig, OddTextAnswered) {
    meter::MeterConfig config;
    std::string error;
    // A byte-order mark, as some editors write, is skipped.
    ASSERT_TRUE(meter::parseConfigText("\xEF\xBB\xBF[News]\nSource=pulse:\n", config, error))
        << error;
    EXPECT_EQ(config.services.at(0).name, "News");

    EXPECT_FALSE(meter::parseConfigText("[ ]\nSource=pulse:\n", config, error));
    EXPECT_EQ(error, "line 1: a section without a name ([ ])");

    // The same key in two services is no repetition; an empty Interface is
    // the system's choice.
    ASSERT_TRUE(meter::parseConfigText(
        "[Meter]\nInterface=\n[A]\nSource=pulse:\n[B]\nSource=pulse:\n", config, error))
        << error;

    // A quote is cut on a character boundary, never inside a character:
    // 59 bytes of "a" and then "é" (2 bytes) or "€" (3 bytes) across the cut.
    const struct {
        std::string value, quoted;
    } cuts[] = {
        {std::string(59, 'a') + "\xC3\xA9" + "zz", std::string(59, 'a')},
        {std::string(58, 'a') + "\xE2\x82\xAC" + "zz", std::string(58, 'a')},
        {std::string(57, 'a') + "\xE2\x82\xAC" + "zz", std::string(57, 'a') + "\xE2\x82\xAC"},
        {std::string(57, 'a') + "\xF0\x9F\x8E\xB5" + "zz", std::string(57, 'a')},
    };
    for (const auto& c : cuts) {
        EXPECT_FALSE(meter::parseConfigText("[A]\nTarget=" + c.value + "\n", config, error));
        EXPECT_EQ(error, "line 2: invalid value '" + c.quoted + "...' for Target") << c.value;
    }

    // A 1 MB value is quoted by its first 60 bytes, not echoed whole.
    EXPECT_FALSE(
        meter::parseConfigText("[A]\nTarget=" + std::string(1 << 20, '9') + "\n", config, error));
    EXPECT_EQ(error, "line 2: invalid value '" + std::string(60, '9') + "...' for Target");
    meter::MeterConfig named;
    named.services = {{std::string(1 << 20, 'n'), "x"}};
    EXPECT_FALSE(meter::validateServices(named, error));
    EXPECT_LT(error.size(), 200u);

    // A tab inside a name would reach the viewers and the logs.
    named.services = {{"Radio\t1", "x"}};
    EXPECT_FALSE(meter::validateServices(named, error));
    EXPECT_NE(error.find("control character"), std::string::npos) << error;
}

// A FIFO or a device given as the configuration hung the meter or filled
// its memory (/dev/zero: 440 MB in 6 s); a file above 1 MB is refused too.
TEST(MeterConfig, OnlyRegularFilesOfBoundedSizeRead) {
    char pattern[] = "/tmp/meter-config-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string fifo = dir + "/fifo.ini", big = dir + "/big.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::ofstream(big) << "[A]\nSource=pulse:\n" << std::string(2 << 20, ';') << "\n";
    const struct {
        std::string path;
        const char* error;
    } cases[] = {
        {fifo, ": not a regular file"},
        {"/dev/zero", ": not a regular file"},
        {dir, ": Is a directory"},
        {big, ": larger than 1 MB"},
        {dir + "/missing.ini", ": No such file or directory"},
    };
    for (const auto& c : cases) {
        meter::MeterConfig config;
        std::string error;
        EXPECT_FALSE(meter::loadConfigFile(c.path, config, error)) << c.path;
        EXPECT_EQ(error, "cannot read " + c.path + c.error);
        meter::Schedule schedule;
        EXPECT_FALSE(schedule.load(c.path, error)) << c.path;
    }
    std::filesystem::remove_all(dir);
}

TEST(MeterConfig, ServicesChecked) {
    auto check = [](std::vector<meter::ServiceConfig> services) {
        meter::MeterConfig config;
        config.services = std::move(services);
        std::string error;
        return meter::validateServices(config, error) ? std::string("ok") : error;
    };
    EXPECT_EQ(check({{"A", "x"}, {"B", "y"}}), "ok");
    EXPECT_EQ(check({}).rfind("no service", 0), 0u);
    EXPECT_EQ(check({{"A", "x"}, {"A", "y"}}), "service name 'A' is used twice");
    EXPECT_EQ(check({{"A", ""}}), "service 'A' has no Source");
    EXPECT_NE(check({{"A#B", "x"}}).find("holds '#'"), std::string::npos);
    EXPECT_NE(check({{std::string(100, 'n'), "x"}}).find("longer than 99"), std::string::npos);
    EXPECT_EQ(check(std::vector<meter::ServiceConfig>(33, {"A", "x"})), "at most 32 services");
}

TEST(MeterOptions, CommandLine) {
    meter::Options o;
    std::string error;
    ASSERT_TRUE(meter::parseOptions({"--source", "News=file:///srv/a=b.wav", "--tone", "2",
                                     "--address=127.0.0.1", "--port", "4000", "--ttl", "0"},
                                    o, error))
        << error;
    meter::MeterConfig config;
    ASSERT_TRUE(meter::buildConfig(o, config, error)) << error;
    ASSERT_EQ(config.services.size(), 3u);
    EXPECT_EQ(config.services[0].name, "News");
    EXPECT_EQ(config.services[0].source, "file:///srv/a=b.wav");
    EXPECT_EQ(config.services[2].name, "Tone 2");
    EXPECT_EQ(config.services[2].source, "tone:1000:-23");
    EXPECT_EQ(config.sender.address, "127.0.0.1");
    EXPECT_EQ(config.sender.port, 4000);
    EXPECT_EQ(config.sender.ttl, 0);

    const std::vector<std::vector<std::string>> refused = {
        {"--port", "0"},
        {"--ttl", "256"},
        {"--tone", "33"},
        {"--source", "=x"},
        {"--source", "News"},
        {"--bogus"},
        {"--port"},
        {"--duration", "-1"},
        {"ctl"},
        // Refused as a wrong option (exit status 2), not later as a socket
        // that cannot be set up (1).
        {"--interface", "bogus"},
        {"--interface", "eth0"},
        {"--interface", ""}};
    for (const auto& args : refused) {
        meter::Options bad;
        EXPECT_FALSE(meter::parseOptions(args, bad, error)) << args[0];
    }
    meter::Options withInterface;
    ASSERT_TRUE(meter::parseOptions({"--interface", "192.168.10.5"}, withInterface, error));
    EXPECT_EQ(withInterface.interfaceAddress, "192.168.10.5");
    // A 1 MB value is not echoed whole.
    meter::Options huge;
    EXPECT_FALSE(meter::parseOptions({"--port", std::string(1 << 20, '9')}, huge, error));
    EXPECT_LT(error.size(), 200u);
}

TEST(MeterOptions, ControlWordsPassedOnUntouched) {
    meter::Options o;
    std::string error;
    ASSERT_TRUE(meter::parseOptions(
        {"ctl", "--control", "/tmp/m.sock", "start", "News", "E 1", "--port"}, o, error));
    EXPECT_EQ(o.controlPath, "/tmp/m.sock");
    EXPECT_EQ(o.control, (std::vector<std::string>{"start", "News", "E 1", "--port"}));
}

} // namespace
