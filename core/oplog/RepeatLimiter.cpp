/*
 * Counts log lines per kind under one mutex. admit lets the first kLinesPerWindow lines of a kind
 * through in each window and counts the rest. That count reaches the log either as a summary
 * placed before the kind's next line or through takeSummaries.
 */
#include "core/oplog/RepeatLimiter.h"

namespace oplog {

std::string RepeatLimiter::kindOf(Area area, Level level, std::string_view text) {
    std::string kind = std::string(areaName(area)) + " " + levelName(level) + " ";
    bool inNumber = false;
    for (char c : text) {
        // Each run of digits becomes a single "#": "count 4 -> 18" gives "count # -> #".
        const bool digit = c >= '0' && c <= '9';
        if (digit && !inNumber)
            kind.push_back('#');
        else if (!digit)
            kind.push_back(c);
        inNumber = digit;
    }
    return kind;
}

RepeatLimiter::Decision RepeatLimiter::admit(Area area, Level level, std::string_view text,
                                             Clock::time_point now) {
    // kindOf touches no shared state, so the key is built before the lock is taken.
    std::string key = kindOf(area, level, text);
    std::lock_guard lock(mutex_);
    if (kinds_.size() >= kMaxKinds && !kinds_.contains(key)) {
        // Forget the kinds whose window has passed with nothing left out;
        // when that frees nothing, every new kind counts as one.
        std::erase_if(kinds_, [now](const auto& entry) {
            return entry.second.leftOut == 0 && now - entry.second.windowStart >= kWindow;
        });
        if (kinds_.size() >= kMaxKinds)
            key = "(many kinds of lines)";
    }
    Kind& kind = kinds_[key];
    Decision decision;
    // written is zero both for a new kind and after takeSummaries, so either case opens a window
    // at now.
    if (kind.written == 0 || now - kind.windowStart >= kWindow) {
        if (kind.leftOut > 0)
            decision.leftOut = summaryOf(kind);
        kind = Kind{area, level, now, 0, 0, {}};
    }
    // Example: of seven lines in one window, the first five are written and the last two are
    // counted. The next line after the window carries "2 more like this were left out: " followed
    // by the sixth line.
    if (kind.written < kLinesPerWindow) {
        ++kind.written;
        return decision;
    }
    if (kind.leftOut++ == 0)
        kind.firstLeftOut = std::string(text);
    decision.write = false;
    return decision;
}

std::string RepeatLimiter::summaryOf(const Kind& kind) {
    return std::to_string(kind.leftOut) +
           (kind.leftOut == 1 ? " more like this was left out: "
                              : " more like this were left out: ") +
           kind.firstLeftOut;
}

// Area and level in each summary are those of the line that opened the kind's window.
std::vector<RepeatLimiter::Summary> RepeatLimiter::takeSummaries(Clock::time_point now, bool all) {
    std::vector<Summary> summaries;
    std::lock_guard lock(mutex_);
    for (auto& [key, kind] : kinds_) {
        if (kind.leftOut == 0 || (!all && now - kind.windowStart < kWindow))
            continue;
        summaries.push_back({kind.area, kind.level, summaryOf(kind)});
        // Told: the kind's next line opens a new window with nothing left out.
        kind = Kind{kind.area, kind.level, kind.windowStart, 0, 0, {}};
    }
    return summaries;
}

} // namespace oplog
