#pragma once

// Records the operational log's lines while it lives (one at a time).

#include "core/oplog/OperationalLog.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace testlog {

class RecordedLog final : public oplog::Sink {
  public:
    RecordedLog() { oplog::setSink(this); }
    ~RecordedLog() override { oplog::setSink(nullptr); }
    RecordedLog(const RecordedLog&) = delete;
    RecordedLog& operator=(const RecordedLog&) = delete;

    // "level area: text"
    void write(oplog::Area area, oplog::Level level, std::string_view text) override {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::string(oplog::levelName(level)) + " " + oplog::areaName(area) + ": " +
                         std::string(text));
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // The first line that contains `part`; empty when none does.
    std::string find(std::string_view part) const {
        std::lock_guard lock(mutex_);
        for (const std::string& line : lines_)
            if (line.find(part) != std::string::npos)
                return line;
        return {};
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// True when each of `parts` is found in `lines`, in this order, each in a
// later line than the one before.
inline bool inOrder(const std::vector<std::string>& lines, const std::vector<std::string>& parts,
                    std::string* missing = nullptr) {
    std::size_t at = 0;
    for (const std::string& part : parts) {
        while (at < lines.size() && lines[at].find(part) == std::string::npos)
            ++at;
        if (at == lines.size()) {
            if (missing)
                *missing = part;
            return false;
        }
        ++at;
    }
    return true;
}

} // namespace testlog
