#include "core/loudnesslog/DamagedLog.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace loudnesslog {

std::string keepDamagedLog(const std::string& path, const std::string& utcStamp, int& error) {
    error = 0;
    const std::string stem = path.substr(0, path.rfind('.'));
    const std::string kept = stem + ".unreadable-" + utcStamp + ".sqlite";
    errno = 0;
    if (::access(kept.c_str(), F_OK) == 0 || ::rename(path.c_str(), kept.c_str()) != 0) {
        error = errno ? errno : EEXIST;
        return {};
    }
    // Its journal and write-ahead log belong to it, not to the new file.
    for (const char* side : {"-wal", "-shm", "-journal"})
        ::rename((path + side).c_str(), (kept + side).c_str());
    return kept;
}

} // namespace loudnesslog
