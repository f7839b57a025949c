#include "meter/measuring/SettingsFile.h"

#include "core/files/FileSystem.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace meter {

bool readSettingsFile(const std::string& path, std::size_t maxBytes, std::string& text,
                      std::string& error) {
    const std::string limit = std::to_string(maxBytes / (1024 * 1024)) + " MB";
    // The size is looked at before the file is read, so that a huge file is
    // not read at all; it is checked again after, as the file may grow.
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        std::size_t(info.st_size) > maxBytes) {
        error = "cannot read " + path + ": larger than " + limit;
        return false;
    }
    int failure = 0;
    if (!readWholeFile(path, text, failure)) {
        error = "cannot read " + path + ": " + fileErrorText(failure);
        return false;
    }
    if (text.size() > maxBytes) {
        error = "cannot read " + path + ": larger than " + limit;
        return false;
    }
    return true;
}

namespace {

constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";

bool startsWith(const std::string& text, std::string_view start) {
    return text.compare(0, start.size(), start) == 0;
}

// "UTF-16 (little-endian, ...)" and the like for text in a wider encoding,
// else empty. Without a mark, UTF-16 text of mostly ASCII characters has a
// zero in every other byte, always at even or always at odd offsets.
std::string wideEncoding(const std::string& text) {
    using namespace std::string_view_literals;
    if (startsWith(text, "\xFF\xFE\0\0"sv) || startsWith(text, "\0\0\xFE\xFF"sv))
        return "UTF-32 (it starts with a UTF-32 byte-order mark)";
    if (startsWith(text, "\xFF\xFE"sv))
        return "UTF-16 (little-endian, it starts with a UTF-16 byte-order mark)";
    if (startsWith(text, "\xFE\xFF"sv))
        return "UTF-16 (big-endian, it starts with a UTF-16 byte-order mark)";
    const std::size_t sample = std::min<std::size_t>(text.size(), 256) & ~std::size_t(1);
    std::size_t evenZeros = 0, oddZeros = 0;
    for (std::size_t i = 0; i < sample; ++i)
        if (text[i] == '\0')
            ++(i % 2 == 0 ? evenZeros : oddZeros);
    // At least every other character a zero high byte: one stray zero byte
    // in UTF-8 text is no UTF-16 (the reader tells it as it is).
    const bool wide = sample >= 2 && (oddZeros + evenZeros) * 4 >= sample;
    if (wide && evenZeros == 0)
        return "UTF-16 (little-endian, without a byte-order mark)";
    if (wide && oddZeros == 0)
        return "UTF-16 (big-endian, without a byte-order mark)";
    return {};
}

} // namespace

bool takeUtf8Text(std::string& text, std::string& error) {
    if (const std::string wide = wideEncoding(text); !wide.empty()) {
        error = "the text is " + wide + "; save the file as UTF-8";
        return false;
    }
    if (startsWith(text, kUtf8Mark))
        text.erase(0, 3);
    if (startsWith(text, kUtf8Mark)) {
        error = "line 1: the file starts with a second byte-order mark; remove it";
        return false;
    }
    const std::size_t later = text.find(std::string("\n") + kUtf8Mark);
    if (later != std::string::npos) {
        const auto line = std::count(text.begin(), text.begin() + long(later), '\n') + 2;
        error = "line " + std::to_string(line) +
                ": a byte-order mark starts the line (two files joined into one?); remove it";
        return false;
    }
    return true;
}

} // namespace meter
