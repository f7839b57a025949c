#pragma once

#include <cstdint>

// The time window of the loudness history plot: zoomable from a day to a
// minute around a point, panned within the loaded day. Plain arithmetic, so
// tests need no widget.
class HistoryView {
  public:
    static constexpr std::int64_t kMinSpan = 60;    // one minute
    static constexpr std::int64_t kMaxSpan = 86400; // one day

    HistoryView(std::int64_t dayStart)
        : dayStart_(dayStart), from_(dayStart), to_(dayStart + kMaxSpan) {}

    std::int64_t from() const { return from_; }
    std::int64_t to() const { return to_; }
    std::int64_t span() const { return to_ - from_; }
    // Zooms by `factor` (0.5: in, 2: out) keeping `at` where it is on screen.
    void zoom(double factor, std::int64_t at);
    // Moves by `seconds`, staying within the day.
    void pan(std::int64_t seconds);
    // Seconds come from the database when the window is this short; minutes otherwise.
    bool wantsSeconds() const { return span() <= 3 * 3600; }

  private:
    void clampToDay();
    std::int64_t dayStart_, from_, to_;
};
