/*
 * Formats the live tile's loudness texts into buffers of kTextLimit + 1 bytes, so snprintf cuts
 * any longer text. The integrated and range texts come back empty when the figures module rejects
 * the value. The difference to the target is added only when the target is plausible.
 */
#include "viewer/wall/LiveTexts.h"

#include "core/reception/ServiceSlot.h"
#include "core/reports/ServiceNameText.h"

#include <climits>
#include <cmath>
#include <cstdio>

namespace livetext {

bool isShownValue(float value, float noValueMarker) {
    return std::isfinite(value) && value != noValueMarker;
}

std::string oneDecimal(double value) {
    char buffer[kTextLimit + 1];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}

int roundedDifference(float integrated, float target) {
    const float d = integrated - target;
    if (std::isnan(d))
        return 0;
    // For example, -0.5 rounds to -1 and 2.5 rounds to 3. Results beyond the int range saturate
    // before the cast, because casting such a double to int is undefined.
    const double rounded = std::round(static_cast<double>(d)); // half away from zero
    if (rounded >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (rounded <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(rounded);
}

std::string rangeText(float loudnessRange) {
    if (!figures::isPlausibleRange(loudnessRange))
        return {};
    char buffer[kTextLimit + 1];
    std::snprintf(buffer, sizeof buffer, "LRA: %.1f LU", static_cast<double>(loudnessRange));
    return buffer;
}

namespace {
bool isShownIntegrated(float integrated) {
    // Hides both the no-value marker and any loudness the figures module rejects.
    return isShownValue(integrated, kNoIntegrated) && figures::isPlausibleLoudness(integrated);
}

// " (+%d LU)" or " (%d LU)"; empty for a target that cannot be true.
std::string differenceSuffix(float integrated, float target) {
    char suffix[20] = "";
    if (figures::isPlausibleTarget(target)) {
        const int d = roundedDifference(integrated, target);
        // A positive difference gets an explicit plus sign; zero and negative differences print as
        // they are, so a match on the target shows " (0 LU)".
        std::snprintf(suffix, sizeof suffix, d > 0 ? " (+%d LU)" : " (%d LU)", d);
    }
    return suffix;
}
} // namespace

std::string shortIntegratedText(float integrated, float target, bool bare) {
    if (!isShownIntegrated(integrated))
        return {};
    const std::string value = oneDecimal(integrated);
    return bare ? value : value + differenceSuffix(integrated, target);
}

std::string integratedText(float integrated, float target, bool rangeFollows) {
    if (!isShownIntegrated(integrated))
        return {};
    const std::string suffix = differenceSuffix(integrated, target);
    char buffer[kTextLimit + 1];
    std::snprintf(buffer, sizeof buffer, "I: %.1f LUFS%s%s", static_cast<double>(integrated),
                  suffix.c_str(), rangeFollows ? "," : "");
    return buffer;
}

std::string nameText(std::string_view serviceName, bool running) {
    return servicename::shownName(serviceName, running);
}

} // namespace livetext
