/*
 * Zooms and pans the plot's time window with plain arithmetic. Zooming keeps a point at the same
 * fraction of the window. Both operations then push the window back inside the loaded day without
 * changing its span.
 */
#include "viewer/loudnesslog/HistoryView.h"

#include <algorithm>
#include <cmath>

void HistoryView::zoom(double factor, std::int64_t at) {
    at = std::clamp(at, from_, to_);
    const double ratio =
        span() > 0 ? static_cast<double>(at - from_) / static_cast<double>(span()) : 0.5;
    const auto newSpan = std::clamp<std::int64_t>(
        std::llround(static_cast<double>(span()) * factor), kMinSpan, kMaxSpan);
    // Example: with window 0..86400, `at` 21600 gives ratio 0.25. Factor 0.5 gives span 43200, so
    // from is 10800 and to is 54000, and `at` stays a quarter of the way across.
    from_ = at - std::llround(ratio * static_cast<double>(newSpan));
    to_ = from_ + newSpan;
    clampToDay();
}

void HistoryView::pan(std::int64_t seconds) {
    from_ += seconds;
    to_ += seconds;
    clampToDay();
}

void HistoryView::clampToDay() {
    const std::int64_t s = span();
    if (from_ < dayStart_) {
        from_ = dayStart_;
        to_ = from_ + s;
    }
    if (to_ > dayStart_ + kMaxSpan) {
        to_ = dayStart_ + kMaxSpan;
        from_ = to_ - s;
    }
}
