#pragma once

#include <string>
#include <string_view>

// The texts of a live tile and its meters, built as the title buffers allow:
// 100 characters (99 visible) per text, 20 for the difference suffix.
namespace livetext {

constexpr std::size_t kTextLimit = 99;

// Missing-value markers of the status datagram.
constexpr float kNoRange = -100.0f;
constexpr float kNoIntegrated = 100.0f;
constexpr float kNoMomentary = -70.0f;

// A figure that can be shown: finite and not the field's no-value marker.
bool isShownValue(float value, float noValueMarker);

// "%.1f" of a level or loudness.
std::string oneDecimal(double value);

// integrated - target (single precision) rounded half away from zero. NaN
// gives 0; values beyond the int range saturate.
int roundedDifference(float integrated, float target);

// "LRA: %.1f LU", or empty for a range that cannot be true (the no-value
// marker, non-finite values, below 0 or above 100 LU).
std::string rangeText(float loudnessRange);

// "I: %.1f LUFS" with " (+%d LU)" or " (%d LU)", and "," when the range text
// follows; empty for the no-value marker and a loudness that cannot be true
// (outside -100 to +30 LUFS). A target outside -70 to 0 LUFS leaves the
// difference out.
std::string integratedText(float integrated, float target, bool rangeFollows);

// The integrated loudness shortened for a narrow title: "%.1f (+%d LU)" (the
// difference left out as integratedText leaves it out), or with `bare` just
// "%.1f"; empty where integratedText is.
std::string shortIntegratedText(float integrated, float target, bool bare);

// The name, or "%s [Not Running...]" of it, cut to the buffer (see
// servicename::shownName).
std::string nameText(std::string_view serviceName, bool running);

} // namespace livetext
