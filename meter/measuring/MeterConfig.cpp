/*
 * Reads a meter's INI configuration line by line: comments are cut, a "[Meter]" header selects the
 * meter settings and any other header appends a new service named after it, and each Key=Value
 * goes to a setter from a static table for that section kind. Setters parse and range-check the
 * value, write it into the config and return false on a bad value. Parsing stops at the first
 * problem with a "line N:" message. validateServices then checks what spans sections, and
 * parseSourceOption reads the command line's NAME=URI form.
 */
#include "meter/measuring/MeterConfig.h"

#include "core/files/TextNumbers.h"
#include "meter/measuring/SettingsFile.h"
#include "meter/measuring/TextTrim.h"

#include <arpa/inet.h>

#include <map>
#include <set>
#include <sstream>

namespace meter {
namespace {

// The range is checked on the double before narrowing: "-23.5" with -70..0 yields -23.5f; out is
// left alone on failure.
bool toFloat(const std::string& text, float low, float high, float& out) {
    double value = 0.0;
    if (!parseWholeNumber(text, low, high, value))
        return false;
    out = static_cast<float>(value);
    return true;
}

// Same pattern as toFloat, for whole numbers; out is written only when the value is within
// low..high.
bool toInt(const std::string& text, int low, int high, int& out) {
    long long value = 0;
    if (!parseWholeInteger(text, low, high, value))
        return false;
    out = static_cast<int>(value);
    return true;
}

// The keys of each kind of section, made once: a file of many sections must
// not build them again for each one.
using MeterSetter = bool (*)(MeterConfig&, const std::string&);
using ServiceSetter = bool (*)(ServiceConfig&, const std::string&);

bool toMode(const std::string& text, std::uint8_t& out) {
    int n = 0;
    // && short-circuits, so the comma expression assigns out only after toInt has succeeded.
    return toInt(text, 0, 255, n) && (out = std::uint8_t(n), true);
}

const std::map<std::string, MeterSetter>& meterKeys() {
    // A function-local static is built once, on the first call; the captureless lambdas convert to
    // the MeterSetter function pointer type.
    static const std::map<std::string, MeterSetter> keys = {
        {"Address",
         [](MeterConfig& c, const std::string& v) { return !(c.sender.address = v).empty(); }},
        {"Port",
         [](MeterConfig& c, const std::string& v) { return toInt(v, 1, 65535, c.sender.port); }},
        {"Ttl",
         [](MeterConfig& c, const std::string& v) { return toInt(v, 0, 255, c.sender.ttl); }},
        {"Interface",
         [](MeterConfig& c, const std::string& v) {
             // Empty: the system's choice.
             return (v.empty() || isDottedIpv4(v)) && ((c.sender.interfaceAddress = v), true);
         }},
        {"ScaleMode", [](MeterConfig& c, const std::string& v) { return toMode(v, c.scaleMode); }},
        {"UnitMode", [](MeterConfig& c, const std::string& v) { return toMode(v, c.unitMode); }},
        {"Schedule",
         [](MeterConfig& c, const std::string& v) { return (c.schedulePath = v), true; }},
    };
    return keys;
}

const std::map<std::string, ServiceSetter>& serviceKeys() {
    // Name overrides the section name that the header stored; an empty Name is refused.
    static const std::map<std::string, ServiceSetter> keys = {
        {"Name", [](ServiceConfig& s, const std::string& v) { return !(s.name = v).empty(); }},
        {"Source", [](ServiceConfig& s, const std::string& v) { return !(s.source = v).empty(); }},
        {"Target",
         [](ServiceConfig& s, const std::string& v) { return toFloat(v, -70, 0, s.target); }},
        {"ServiceTolerance",
         [](ServiceConfig& s, const std::string& v) {
             // Tolerances are in LU, allowed from 0 to 30.
             return toFloat(v, 0, 30, s.serviceTolerance);
         }},
        {"ProgramTolerance",
         [](ServiceConfig& s, const std::string& v) {
             return toFloat(v, 0, 30, s.programTolerance);
         }},
        {"MomentaryLimit",
         [](ServiceConfig& s, const std::string& v) {
             // Limits are LU above the target, allowed from 0 to 40.
             return toFloat(v, 0, 40, s.momentaryLimit);
         }},
        {"ShortTermLimit",
         [](ServiceConfig& s, const std::string& v) {
             return toFloat(v, 0, 40, s.shortTermLimit);
         }},
        {"SilenceThreshold",
         [](ServiceConfig& s, const std::string& v) {
             return toFloat(v, -70, 0, s.silenceThreshold);
         }},
        {"SilenceSeconds",
         [](ServiceConfig& s, const std::string& v) {
             // Seconds from 0 to 3600; 0 is the default that keeps silence from ending or starting
             // programmes.
             return toFloat(v, 0, 3600, s.silenceSeconds);
         }},
    };
    return keys;
}

enum class Section { None, Meter, Service };
enum class KeyResult { Set, Unknown, Invalid };

// A key of the current section: [Meter], or the service added last.
template <typename Target, typename Setter>
KeyResult setKey(const std::map<std::string, Setter>& keys, Target& target, const std::string& key,
                 const std::string& value) {
    // Lookup is an exact std::map match, so key names are case-sensitive: "target" is Unknown, not
    // Target.
    const auto setter = keys.find(key);
    if (setter == keys.end())
        return KeyResult::Unknown;
    return setter->second(target, value) ? KeyResult::Set : KeyResult::Invalid;
}

// One rule for comments, on every line: ';' or '#' at the start of the line
// or after a blank starts a comment to the end of the line. Inside a value
// they are kept ("http://host/#part", "A;B").
std::string withoutComment(const std::string& line) {
    // Example: "Target = -23 ; EBU" becomes "Target = -23 ", while "A;B" stays whole because ';'
    // follows 'A'; only a space or a tab counts as a blank.
    for (std::size_t i = 0; i < line.size(); ++i)
        if ((line[i] == ';' || line[i] == '#') &&
            (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t'))
            return line.substr(0, i);
    return line;
}

// One mebibyte, the size limit passed to readSettingsFile.
constexpr std::size_t kMaxConfigBytes = 1024 * 1024;

} // namespace

bool isDottedIpv4(const std::string& text) {
    in_addr address{};
    // inet_pton with AF_INET accepts only four dotted decimal parts, so "10.1" or a host name
    // returns 0 and is refused.
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

bool parseConfigText(const std::string& text, MeterConfig& config, std::string& error) {
    std::string utf8 = text;
    // takeUtf8Text works on a copy of the text and may reject it with its own error message.
    if (!takeUtf8Text(utf8, error))
        return false;
    std::istringstream lines(utf8);
    std::string line;
    int number = 0;
    Section section = Section::None;
    // The line of each key given in the section read, and in [Meter]: a key
    // given twice is refused, as either choice would silently drop a value.
    std::map<std::string, int> serviceKeysSeen, meterKeysSeen;
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(lines, line)) {
        ++number;
        // Every value is handed on as a C string (addresses, URIs, paths) and
        // a name goes out in a zero-ended field: after a zero byte the rest
        // would silently be lost.
        if (line.find('\0') != std::string::npos)
            return fail("a zero byte (the file must be UTF-8 text)");
        // Trimming after the comment is cut lets "  [Meter]  # main" read as "[Meter]".
        line = trim(withoutComment(line));
        if (line.empty())
            continue;
        if (line.front() == '[') {
            // A size under 3 catches "[]" and a lone "[".
            if (line.back() != ']' || line.size() < 3)
                return fail("a section name is written [Name]");
            const std::string name = trim(line.substr(1, line.size() - 2));
            if (name.empty())
                return fail("a section without a name ([ ])");
            // Without this, "[a]b]" would create a service named "a]b".
            if (name.find_first_of("[]") != std::string::npos)
                return fail("a section name may not hold '[' or ']': '" + shortened(line) + "'");
            if (name == "Meter") {
                section = Section::Meter;
                continue;
            }
            // The limit is checked before appending, so a 33rd section fails on its own header
            // line.
            if (config.services.size() == MeterConfig::kMaxServices)
                return fail("at most 32 services");
            config.services.push_back(ServiceConfig{});
            config.services.back().name = name;
            section = Section::Service;
            // Only the service set is reset; meterKeysSeen is not, so a second [Meter] section
            // cannot repeat a key from the first.
            serviceKeysSeen.clear();
            continue;
        }
        const auto eq = line.find('=');
        // This check comes before the section check, so a stray word before any section reads
        // "expected Key=Value".
        if (eq == std::string::npos)
            return fail("expected Key=Value");
        if (section == Section::None)
            return fail("a key before the first section");
        const std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
        const KeyResult result = section == Section::Meter
                                     ? setKey(meterKeys(), config, key, value)
                                     : setKey(serviceKeys(), config.services.back(), key, value);
        if (result == KeyResult::Unknown)
            return fail("unknown key '" + shortened(key) + "'");
        if (result == KeyResult::Invalid)
            return fail("invalid value '" + shortened(value) + "' for " + key);
        auto& seen = section == Section::Meter ? meterKeysSeen : serviceKeysSeen;
        // The map stores the first line number, which the message quotes.
        if (const auto [first, fresh] = seen.emplace(key, number); !fresh)
            return fail(key + " is given twice in the section (first on line " +
                        std::to_string(first->second) + ")");
    }
    return true;
}

bool loadConfigFile(const std::string& path, MeterConfig& config, std::string& error) {
    std::string text;
    if (!readSettingsFile(path, kMaxConfigBytes, text, error))
        return false;
    if (!parseConfigText(text, config, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool parseSourceOption(const std::string& text, ServiceConfig& service, std::string& error) {
    const auto eq = text.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == text.size()) {
        error = "a source is given as NAME=URI: '" + shortened(text) + "'";
        return false;
    }
    service.name = text.substr(0, eq);
    service.source = text.substr(eq + 1);
    return true;
}

// Runs on the merged configuration, after the file's services and the command line's have been
// joined.
bool validateServices(const MeterConfig& config, std::string& error) {
    if (config.services.empty()) {
        error = "no service to measure (give --source, --tone or --config)";
        return false;
    }
    if (config.services.size() > MeterConfig::kMaxServices) {
        error = "at most 32 services";
        return false;
    }
    std::set<std::string> names;
    for (const ServiceConfig& s : config.services) {
        if (s.source.empty()) {
            error = "service '" + shortened(s.name) + "' has no Source";
            return false;
        }
        // The name travels in a 100-byte field and in "#"-separated records.
        if (s.name.size() > 99 || s.name.find('#') != std::string::npos ||
            !isPrintableText(s.name)) {
            error = "service name '" + shortened(s.name) +
                    "' is longer than 99 bytes or holds '#' or a control character";
            return false;
        }
        // Names are compared byte for byte, so "News" and "news" count as different.
        if (!names.insert(s.name).second) {
            error = "service name '" + shortened(s.name) + "' is used twice";
            return false;
        }
    }
    return true;
}

} // namespace meter
