/*
 * Turns the simulator's command line into an Options value and supplies its help text.
 * parseOptions keeps a table from option name to a lambda that checks one value and stores it in
 * `options`. A loop handles the three flags itself, takes a value either after '=' or from the
 * next argument, and hands it to the matching lambda. After the loop it applies the flood-mode
 * default and limit for the duration. Fields no option names keep whatever `options` already held.
 */
#include "tools/simulator/Options.h"

#include "core/files/TextNumbers.h"

#include <functional>
#include <map>

namespace sim {
namespace {} // namespace

// The ranges listed here repeat the bounds checked by the setters in parseOptions, so changing one
// needs the same change in the other.
std::string helpText() {
    return R"(quelvox-sim: plays the measuring system of a loudness installation.
Sends service counts, service status, recording starts and report results as
UDP datagrams, the way the remote viewer expects them.

Usage: quelvox-sim [options]

  --address TEXT         destination: multicast group, broadcast or unicast
                         address, or host name (default 239.100.1.1)
  --port N               destination port, 1..65535 (default 1234)
  --interface ADDRESS    IPv4 address of the outgoing interface for multicast
                         (default: the system's route choice)
  --ttl N                time to live / hop limit, 0..255 (default 1: the
                         datagrams stay on the local network)
  --services N           number of services, 1..32 (default 8); every seventh
                         service is reported as not running
  --rate HZ              status datagrams per service per second, 0.1..100
                         (default 10)
  --duration SECONDS     stop after this time; 0 runs until Ctrl-C (default 0;
                         in flood mode 5, at most 60)
  --seed N               random seed, for a repeatable run (default 1)
  --programme-length S   mean programme length in seconds, 5..86400 (default
                         60); each programme starts with a recording-started
                         datagram and ends with a report result
  --scale-mode N         scale mode sent with the service count, 0..255
                         (0: target -18..+9, other: -36..+18; default 1)
  --unit-mode N          unit mode sent with the service count, 0..255
                         (0: relative LU, other: absolute LUFS; default 0)
  --flood RATE           load test: send status datagrams with 300 history
                         values at RATE per second (1..1000000) for --duration
                         seconds, then report how many were sent and stop
  --quiet                print nothing but errors
  --help                 show this text
  --version              show the version
)";
}

bool parseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
    using Setter = std::function<bool(const std::string&)>;
    // Scratch results shared by every setter through the reference capture; in `parse && (field =
    // ..., true)` the field is written only when the parse succeeded.
    long long integer = 0;
    double number = 0.0;
    const std::map<std::string, Setter> setters = {
        {"--address",
         [&](const std::string& v) {
             // Stored before the check, so an empty --address is reported invalid and leaves the
             // field empty.
             options.sender.address = v;
             return !v.empty();
         }},
        {"--port",
         [&](const std::string& v) {
             return parseWholeInteger(v, 1, 65535, integer) &&
                    (options.sender.port = int(integer), true);
         }},
        {"--interface",
         [&](const std::string& v) {
             // Any text is accepted here, the empty string included.
             options.sender.interfaceAddress = v;
             return true;
         }},
        {"--ttl",
         [&](const std::string& v) {
             return parseWholeInteger(v, 0, 255, integer) &&
                    (options.sender.ttl = int(integer), true);
         }},
        {"--services",
         [&](const std::string& v) {
             return parseWholeInteger(v, 1, 32, integer) &&
                    (options.simulation.services = int(integer), true);
         }},
        {"--rate",
         [&](const std::string& v) {
             return parseWholeNumber(v, 0.1, 100.0, number) &&
                    (options.simulation.statusRate = number, true);
         }},
        {"--duration",
         [&](const std::string& v) {
             // 0 means run until interrupted; in flood mode the check after the loop turns it into
             // 5 s.
             return parseWholeNumber(v, 0.0, 1e9, number) &&
                    (options.durationSeconds = number, true);
         }},
        {"--seed",
         [&](const std::string& v) {
             // 4294967295 is the largest std::uint32_t, so the cast cannot wrap.
             return parseWholeInteger(v, 0, 4294967295L, integer) &&
                    (options.simulation.seed = std::uint32_t(integer), true);
         }},
        {"--programme-length",
         [&](const std::string& v) {
             return parseWholeNumber(v, 5.0, 86400.0, number) &&
                    (options.simulation.programmeSeconds = number, true);
         }},
        {"--scale-mode",
         [&](const std::string& v) {
             // The 0..255 bound makes the std::uint8_t cast exact.
             return parseWholeInteger(v, 0, 255, integer) &&
                    (options.simulation.scaleMode = std::uint8_t(integer), true);
         }},
        {"--unit-mode",
         [&](const std::string& v) {
             return parseWholeInteger(v, 0, 255, integer) &&
                    (options.simulation.unitMode = std::uint8_t(integer), true);
         }},
        {"--flood",
         [&](const std::string& v) {
             // Bounded by kMaxRate, the same upper limit flood() clamps to.
             return parseWholeNumber(v, 1.0, FloodConfig::kMaxRate, number) &&
                    (options.floodRate = number, true);
         }},
    };
    // An option given twice is simply set twice, so the last value wins.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // These flags take no value; "-h" is the only short form.
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            continue;
        }
        if (arg == "--version") {
            options.version = true;
            continue;
        }
        if (arg == "--quiet") {
            options.quiet = true;
            continue;
        }
        std::string name = arg, value;
        bool inlineValue = false;
        // Splits at the first '=' only when the argument starts with "--": "--address=a=b" gives
        // name "--address" and value "a=b", while "x=1" stays whole and is reported as unknown.
        if (auto eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inlineValue = true;
        }
        auto setter = setters.find(name);
        if (setter == setters.end()) {
            // The whole argument is quoted, inline value included.
            error = "unknown option '" + arg + "' (see --help)";
            return false;
        }
        if (!inlineValue) {
            if (i + 1 >= args.size()) {
                error = "option " + name + " needs a value";
                return false;
            }
            // ++i consumes the next argument, so it is never read as an option: "--address
            // --quiet" sets the address to "--quiet".
            value = args[++i];
        }
        // An empty inline value such as "--port=" reaches the setter as "" and is reported
        // invalid.
        if (!setter->second(value)) {
            error = "invalid value '" + value + "' for " + name + " (see --help)";
            return false;
        }
    }
    // floodRate is engaged once --flood was given; "--flood 1000" alone therefore runs for 5 s.
    if (options.floodRate && options.durationSeconds == 0.0)
        options.durationSeconds = 5.0;
    // Checked after the default, so "--flood 100 --duration 90" fails while "--duration 60"
    // passes.
    if (options.floodRate && options.durationSeconds > FloodConfig::kMaxSeconds) {
        error = "flood mode runs at most 60 seconds";
        return false;
    }
    return true;
}

} // namespace sim
