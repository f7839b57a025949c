/*
 * Turns the text of each Preferences field into the value to store, or into a reason the user can
 * read when it cannot be taken. Every public check first trims blanks and tabs from both ends. It
 * then passes the text to one of the private helpers: digits for whole numbers, hostNameProblem
 * for names, parseWholeNumber for alarm limits, and stat and access for the alarm program. On
 * failure a check returns nullopt and writes the reason into problem. On success it returns the
 * value and leaves problem untouched, so a caller can reuse one string across several checks.
 */
#include "viewer/preferences/FieldChecks.h"

#include "core/alarms/AlarmSettings.h"
#include "core/files/ShortQuote.h"
#include "core/files/TextNumbers.h"
#include "core/settings/IniSystem.h"

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace fieldcheck {

namespace {

// The longest part between two dots that hostNameProblem accepts.
constexpr std::size_t kMaxLabelLength = 63;

// Strips spaces and tabs only, so line breaks stay in the text for the settings-file tests in the
// callers. All-blank text gives an empty string; "  80\t" becomes "80".
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A whole number of at most nine digits (enough for every range here, and
// never an overflow); nullopt for anything else.
std::optional<std::int32_t> digits(const std::string& text) {
    // The length test runs before the digit test. "0080000000" is refused for its ten characters
    // even though its value is small, while shorter leading zeros pass, so "007" gives 7.
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    if (!std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    return static_cast<std::int32_t>(std::stol(text));
}

// Letters and digits by isalnum, plus the hyphen; dots are split off before this is asked.
bool isLabelCharacter(unsigned char c) {
    return std::isalnum(c) || c == '-';
}

// Why `name` is no host name; empty when it is one. A final dot is allowed.
std::string hostNameProblem(std::string name) {
    // The length is measured before a final dot is dropped, so 253 characters plus a dot fail
    // here.
    if (name.size() > kMaxHostNameLength)
        return "A host name has at most 253 characters; this one has " +
               std::to_string(name.size()) + ".";
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    std::size_t start = 0;
    // Walks the labels: end is the next dot or the end of the text, and start jumps past it,
    // becoming size()+1 after the last label. For "a..b" the second label is empty and the
    // empty-parts message is returned; an empty name fails the same way on its first pass.
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('.', start), name.size());
        const std::string label = name.substr(start, end - start);
        if (label.empty())
            return "A host name has no empty parts between its dots.";
        if (label.size() > kMaxLabelLength)
            return "Each part of a host name has at most 63 characters.";
        if (!std::all_of(label.begin(), label.end(), isLabelCharacter))
            return "A host name holds only letters, digits, hyphens and dots "
                   "(no blanks or other characters).";
        // Reached only for a non-empty label, so front and back are defined.
        if (label.front() == '-' || label.back() == '-')
            return "A part of a host name neither starts nor ends with a hyphen.";
        start = end + 1;
    }
    return {};
}

// True for empty text too; address calls it only with non-empty text.
bool looksNumeric(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return std::isdigit(c) || c == '.'; });
}

// "0", "-1.5", "60": at most one decimal place is shown, enough for LU and dB.
std::string limitText(float value) {
    // %g drops trailing zeros: 60.0f prints "60" and -1.5f prints "-1.5".
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value));
    return buffer;
}

bool isExecutableFile(const std::string& path) {
    // Needs a regular file, some execute bit in its mode, and execute permission for this process
    // by access; a directory fails S_ISREG and a missing path fails stat.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           (info.st_mode & 0111) != 0 && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

std::optional<std::int32_t> port(const std::string& text, std::string& problem) {
    const std::optional<std::int32_t> value = digits(trimmed(text));
    // Blank or non-digit text, 0, and anything above 65535 all get the same message.
    if (!value || *value < 1 || *value > 65535) {
        problem = "The port is a whole number from 1 to 65535.";
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> address(const std::string& text, std::string& problem) {
    const std::string value = trimmed(text);
    // Empty text is taken as it is and skips every other test.
    if (value.empty())
        return value;
    in_addr parsed{};
    // inet_pton returns 1 only for a full four-part dotted address, so "239.1.1" falls through to
    // the numeric test below.
    if (inet_pton(AF_INET, value.c_str(), &parsed) == 1)
        return value;
    // "239.1.1" or "300.1.1.1" is a mistyped address, not a host name.
    if (looksNumeric(value)) {
        problem = "\"" + shortQuote(value) +
                  "\" is no IPv4 address: four numbers from 0 to 255 "
                  "separated by dots, as 239.100.1.1.";
        return std::nullopt;
    }
    // Text with any letter or hyphen ends up here; the host-name reason follows a sentence naming
    // the accepted forms.
    if (std::string why = hostNameProblem(value); !why.empty()) {
        problem = "The address is an IPv4 address, a host name or empty. " + why;
        return std::nullopt;
    }
    return value;
}

std::optional<std::int32_t> staleSeconds(const std::string& text, std::string& problem) {
    const std::optional<std::int32_t> value = digits(trimmed(text));
    // No lower test is needed: digits never yields a negative number, so 0 (off) is the minimum.
    if (!value || *value > kMaxStaleSeconds) {
        problem = "\"Stale after\" is a whole number of seconds from 0 (off) to 86400 (a day).";
        return std::nullopt;
    }
    return value;
}

std::optional<float> alarmNumber(const std::string& text, const std::string& what, float low,
                                 float high, const std::string& unit, std::string& problem) {
    double value = 0.0;
    // parseWholeNumber parses and tests the range against low and high. On failure the message
    // shows both limits through limitText, for example "from -10 to 0 LU" for low -10, high 0 and
    // unit "LU".
    if (!parseWholeNumber(trimmed(text), low, high, value)) {
        problem = what + " is a number from " + limitText(low) + " to " + limitText(high) + " " +
                  unit + " (\".\" as the decimal point).";
        return std::nullopt;
    }
    return static_cast<float>(value);
}

std::optional<std::int32_t> alarmDelay(const std::string& text, const std::string& rule,
                                       const std::string& which, std::string& problem) {
    const std::optional<std::int32_t> value = digits(trimmed(text));
    // Only an upper bound is needed, as for staleSeconds; rule and which serve only to name the
    // field in the message.
    if (!value || *value > AlarmSettings::kMaxDelaySeconds) {
        problem = "The " + which + " delay of the " + rule +
                  " rule is a whole number of seconds from 0 to 3600 (an hour).";
        return std::nullopt;
    }
    return value;
}

std::optional<std::int32_t> commandSeconds(const std::string& text, std::string& problem) {
    const std::optional<std::int32_t> value = digits(trimmed(text));
    // Both bounds come from AlarmSettings, so the accepted range follows those constants.
    if (!value || *value < AlarmSettings::kMinCommandSeconds ||
        *value > AlarmSettings::kMaxCommandSeconds) {
        problem = "The command's time limit is a whole number of seconds from 1 to 300.";
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> alarmCommand(const std::string& text, std::string& problem) {
    const std::string path = trimmed(text);
    // An empty command means none and skips every further test.
    if (path.empty())
        return path;
    // The settings-file test comes first, so a path with a line break is refused for that reason
    // before its location is looked at.
    if (!CIniSystem::valueReadsBack(path)) {
        problem = "The command must not contain a line break, \"[\" or \"]\".";
        return std::nullopt;
    }
    // Run without a shell: the text is one program, not a command line.
    if (path.front() != '/') {
        problem = "The command is the full path of a program, starting with \"/\" (it is run "
                  "without a shell and given the alarm as its arguments).";
        return std::nullopt;
    }
    // Checked against the file system when OK is pressed; the file is not opened.
    if (!isExecutableFile(path)) {
        problem = "The command \"" + shortQuote(path) +
                  "\" is not an executable file: choose a program the viewer may run "
                  "(a file with execute permission).";
        return std::nullopt;
    }
    return path;
}

} // namespace fieldcheck
