#include "meter/measuring/SettingsFile.h"

#include "core/files/FileSystem.h"

#include <sys/stat.h>

#include <cerrno>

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

} // namespace meter
