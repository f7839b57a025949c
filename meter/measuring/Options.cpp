/*
 * Turns the command line into Options, then into a MeterConfig. "ctl" as the first argument
 * switches to client mode, where the remaining words are the control request. Otherwise each
 * argument is a flag or a --name with a value, attached with '=' or taken from the next argument,
 * and values are range-checked on the spot. buildConfig loads the config file first, appends the
 * command line's sources after its services, and lets any address, port, ttl, interface or
 * schedule given on the command line override the file's.
 */
#include "meter/measuring/Options.h"

#include "core/files/TextNumbers.h"
#include "meter/measuring/TextTrim.h"

namespace meter {
namespace {

// This is also the list of every option that takes a value: any other name reaching the check
// below is unknown.
bool needsValue(const std::string& name) {
    return name == "--config" || name == "--source" || name == "--tone" || name == "--address" ||
           name == "--port" || name == "--ttl" || name == "--interface" || name == "--schedule" ||
           name == "--control" || name == "--duration";
}

} // namespace

std::string helpText() {
    return R"(quelvox-meter: measures the loudness of up to 32 audio sources and publishes
it to the remote viewers as UDP datagrams (service count, status, recording
started, report result).

Usage: quelvox-meter [options]
       quelvox-meter ctl [--control PATH] start SERVICE [EVENTID NAME]
       quelvox-meter ctl [--control PATH] stop SERVICE
       quelvox-meter ctl [--control PATH] status

  --config FILE          services, targets, limits and network from an INI file
  --source NAME=URI      one service (repeatable, in order): a GStreamer URI
                         (file://, http://, rtp://, srt://, udp://, ...),
                         pulse:[DEVICE], alsa:[DEVICE], pipewire:[TARGET], or
                         tone:FREQ:LEVEL (a stereo sine, Hz and dBFS)
  --tone N               N test-tone services, 1 kHz at -23 dBFS, 1..32
  --address TEXT         destination: multicast group, broadcast or unicast
                         address, or host name (default 239.100.1.1)
  --port N               destination port, 1..65535 (default 1234)
  --interface ADDRESS    IPv4 address of the outgoing interface for multicast
  --ttl N                time to live / hop limit, 0..255 (default 1)
  --schedule FILE        programme schedule, CSV: start,end,service,event id,name
  --control PATH         the command socket (default
                         $XDG_RUNTIME_DIR/quelvox-meter.sock; "none": no socket)
  --batch                measure files as fast as they decode; each source is
                         one programme; print each result and stop at the end
                         (a tone or device never ends: give --duration)
  --duration SECONDS     stop after this time (default: until Ctrl-C)
  --quiet                print only problems (errors, warnings) and --batch results
  --help                 show this text
  --version              show the version

SERVICE is a service's name or its number (1 = the first).
)";
}

bool parseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
    std::size_t i = 0;
    if (!args.empty() && args[0] == "ctl") {
        i = 1;
        // --control must come right after "ctl"; "ctl --control" alone has only two words, so
        // "--control" itself becomes the command.
        if (args.size() >= 3 && args[1] == "--control") {
            options.controlPath = args[2];
            i = 3;
        }
        // The command words are passed on unchecked; the server judges them.
        options.control.assign(args.begin() + long(i), args.end());
        if (options.control.empty()) {
            error = "ctl needs a command: start, stop or status";
            return false;
        }
        return true;
    }
    for (; i < args.size(); ++i) {
        std::string name = args[i], value;
        if (name == "--help" || name == "-h") {
            options.help = true;
            continue;
        }
        if (name == "--version") {
            options.version = true;
            continue;
        }
        // Flags take no value: "--quiet=1" is split below into "--quiet" and "1", fails needsValue
        // and is reported as unknown.
        if (name == "--quiet" || name == "--batch") {
            (name == "--quiet" ? options.quiet : options.batch) = true;
            continue;
        }
        // Only arguments starting with "--" are split at '=': "--port=8000" gives name "--port"
        // and value "8000".
        if (const auto eq = name.find('='); eq != std::string::npos && name.rfind("--", 0) == 0) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        } else if (needsValue(name)) {
            // A value option as the last argument, such as a trailing "--port", has nothing to
            // take.
            if (i + 1 >= args.size()) {
                error = "option " + name + " needs a value";
                return false;
            }
            value = args[++i];
        }
        if (!needsValue(name)) {
            // i has not moved for a name that takes no value, so args[i] is the argument as typed.
            error = "unknown option '" + args[i] + "' (see --help)";
            return false;
        }
        long long n = 0;
        bool ok = true;
        if (name == "--config") {
            ok = !(options.configPath = value).empty();
        } else if (name == "--source") {
            ServiceConfig s;
            if (!parseSourceOption(value, s, error))
                return false;
            options.sources.push_back(s);
        } else if (name == "--tone") {
            // Each --tone adds services named "Tone 1" to "Tone N"; a second --tone starts again
            // at 1, so the repeated names are refused later by validateServices.
            ok = parseWholeInteger(value, 1, 32, n);
            for (long long k = 1; ok && k <= n; ++k) {
                ServiceConfig s;
                s.name = "Tone " + std::to_string(k);
                s.source = "tone:1000:-23";
                options.sources.push_back(s);
            }
        } else if (name == "--address") {
            ok = !value.empty();
            options.address = value;
        } else if (name == "--port") {
            ok = parseWholeInteger(value, 1, 65535, n);
            // n is stored even when out of range, but then ok is false and parsing stops.
            options.port = int(n);
        } else if (name == "--ttl") {
            ok = parseWholeInteger(value, 0, 255, n);
            options.ttl = int(n);
        } else if (name == "--interface") {
            ok = isDottedIpv4(value);
            options.interfaceAddress = value;
        } else if (name == "--schedule") {
            options.schedulePath = value;
        } else if (name == "--control") {
            // "none" turns the socket off with an empty path; an empty value is refused.
            options.noControl = value == "none";
            options.controlPath = options.noControl ? "" : value;
            ok = !value.empty();
        } else if (name == "--duration") {
            // Fractions are accepted, from 0 to 1e9 seconds.
            ok = parseWholeNumber(value, 0.0, 1e9, options.durationSeconds);
        }
        if (!ok) {
            error = "invalid value '" + shortened(value) + "' for " + name + " (see --help)";
            return false;
        }
    }
    return true;
}

bool buildConfig(const Options& options, MeterConfig& config, std::string& error) {
    // The file is read first, so command-line sources follow its services in order.
    if (!options.configPath.empty() && !loadConfigFile(options.configPath, config, error))
        return false;
    for (const ServiceConfig& s : options.sources) {
        // The limit is enforced while appending, before validateServices sees the list.
        if (config.services.size() == MeterConfig::kMaxServices) {
            error = "at most 32 services";
            return false;
        }
        config.services.push_back(s);
    }
    // Each override is optional: only a value given on the command line replaces the file's.
    if (options.address)
        config.sender.address = *options.address;
    if (options.port)
        config.sender.port = *options.port;
    if (options.ttl)
        config.sender.ttl = *options.ttl;
    if (options.interfaceAddress)
        config.sender.interfaceAddress = *options.interfaceAddress;
    if (options.schedulePath)
        config.schedulePath = *options.schedulePath;
    return validateServices(config, error);
}

} // namespace meter
