#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// The words of the alarm engine, as they appear in the settings file, the
// logs and the user interface.

// What an alarm watches. The names ("loudness", "silence", ...) are fixed.
enum class AlarmRule : std::uint8_t {
    Loudness,   // service loudness (short-term) outside target +- tolerance
    Silence,    // dead air: momentary loudness or every channel at the floor
    Peak,       // a channel level at or above the peak threshold
    NotRunning, // the measuring system says the service is not running
    Stale,      // no status of a running service while others still arrive
    NoData,     // nothing at all from the measuring system (one, system-wide)
    Programme,  // a programme result outside tolerance or with faults (latched)
};
inline constexpr int kAlarmRuleCount = 7;

enum class AlarmLevel : std::uint8_t { Warning, Alarm };

// Where an alarm is on its way: raised, then acknowledged and/or cleared. An
// alarm that clears before anyone acknowledged it stays on the list as
// ClearedUnacknowledged; Cleared is the end (no longer on the list).
enum class AlarmState : std::uint8_t { Raised, Acknowledged, ClearedUnacknowledged, Cleared };

std::string_view ruleName(AlarmRule rule);
std::string_view levelName(AlarmLevel level);
std::string_view stateName(AlarmState state);
std::optional<AlarmRule> ruleFromName(std::string_view name);
std::optional<AlarmLevel> levelFromName(std::string_view name);

// The length of `text` cut to at most `limit` bytes, backed off to a
// character boundary when the text is valid UTF-8.
std::size_t cutLength(std::string_view text, std::size_t limit);

// A short text kept in place, so that an alarm is copied without allocating
// and assigning one on the receive path costs no allocation either. A longer
// text is cut at a character boundary when it is valid UTF-8.
template <std::size_t Capacity> class FixedText {
  public:
    FixedText() = default;
    explicit FixedText(std::string_view text) { assign(text); }
    void assign(std::string_view text);
    std::string_view view() const { return {bytes_.data(), length_}; }
    // Equal to what assign(text) would keep.
    bool operator==(std::string_view text) const {
        return view() == text.substr(0, cutLength(text, Capacity));
    }

  private:
    std::array<char, Capacity> bytes_{};
    std::uint16_t length_ = 0;
};

template <std::size_t Capacity> void FixedText<Capacity>::assign(std::string_view text) {
    const std::size_t length = cutLength(text, Capacity);
    for (std::size_t i = 0; i < length; ++i)
        bytes_[i] = text[i];
    length_ = static_cast<std::uint16_t>(length);
}

// Who acknowledged: the user's login and the host it was given from (the
// desktop's own host, or a web client's address).
struct AlarmActor {
    FixedText<64> user;
    FixedText<64> host;
};

// One alarm as the list shows it. Copied whole into snapshots and events;
// times are the engine clock's milliseconds.
struct Alarm {
    static constexpr int kSystem = -1; // serviceIndex of the no-data alarm

    std::uint64_t id = 0; // unique per episode: from first raise to the end
    AlarmRule rule = AlarmRule::Loudness;
    AlarmLevel level = AlarmLevel::Warning;
    AlarmState state = AlarmState::Raised;
    int serviceIndex = kSystem;
    FixedText<100> serviceName;   // as the status datagram named it at the raise
    FixedText<128> detail;        // the programme's name of a programme alarm
    float value = 0.0f;           // what was measured at the last raise (LUFS, LU or dB)
    std::uint32_t raiseCount = 0; // raises in this episode: > 1 after clear and re-raise
    std::int64_t raisedAt = 0;    // first raise of the episode
    std::int64_t lastRaisedAt = 0;
    std::int64_t clearedAt = 0;      // 0 while active
    std::int64_t acknowledgedAt = 0; // 0 while unacknowledged
    AlarmActor acknowledgedBy;

    bool isActive() const {
        return state == AlarmState::Raised || state == AlarmState::Acknowledged;
    }
    bool isAcknowledged() const {
        return state == AlarmState::Acknowledged || state == AlarmState::Cleared;
    }
};
