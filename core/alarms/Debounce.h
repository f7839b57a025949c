#pragma once

#include <cstdint>

// One condition held against flapping: it turns active only after it has
// been true for the raise delay without a break, and inactive only after it
// has been false for the clear delay. Fed with samples and the time of each
// (milliseconds of one clock).
class Debounce {
  public:
    enum class Change { None, Raise, Clear };

    Change update(bool condition, std::int64_t now, std::int64_t raiseMs, std::int64_t clearMs) {
        if (condition == active_) {
            pending_ = false;
            return Change::None;
        }
        if (!pending_) {
            pending_ = true;
            since_ = now;
        }
        if (now - since_ < (active_ ? clearMs : raiseMs))
            return Change::None;
        active_ = condition;
        pending_ = false;
        return active_ ? Change::Raise : Change::Clear;
    }

    bool active() const { return active_; }
    // A run towards a change starts again from the next sample (after a gap
    // in the data, or a new target): time without samples never counts.
    void restartRun() { pending_ = false; }
    void reset() { active_ = pending_ = false; }

  private:
    bool active_ = false;
    bool pending_ = false;
    std::int64_t since_ = 0;
};
