#pragma once

#include "core/alarms/AlarmEngine.h"
#include "viewer/reports/TileAlarmMark.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

// Milliseconds since 1970 of the system clock: the times the wall shows.
std::int64_t epochMilliseconds();
// Who acknowledges on this desktop: the effective user's login name and the
// host name ("?" for one that cannot be found).
AlarmActor localAlarmActor();

// What the wall needs to show and acknowledge alarms: the engine, the clock
// it runs on (tests give both the same injected clock), the wall clock for
// the times shown, and who acknowledges here.
struct WallAlarms {
    using Clock = std::function<std::int64_t()>;
    AlarmEngine& engine;
    Clock engineClock = &AlarmEngine::steadyMilliseconds;
    Clock wallClock = &epochMilliseconds;
    AlarmActor actor = localAlarmActor();
};

// The wall's copy of the alarm list, taken on the user interface thread only
// when the engine's list changed (its storage is reused, so an unchanged list
// costs no allocation), with what the tiles and the strip draw from it.
class AlarmWatch {
  public:
    static constexpr int kServices = AlarmEngine::kServices;

    // One line of the strip: the alarm and its texts, made at the copy.
    struct Row {
        Alarm alarm;
        QString time;    // HH:MM:SS of its latest raise, wall clock
        QString service; // "1" to "32" as the menus count; empty for the system
        QString name;    // the service's name, or "measuring system"
    };

    // Copies the list when the engine's change count moved since the last
    // copy; true when it did. `engineNowMs` and `wallNowMs` are the same
    // moment on both clocks, to give the raises their wall-clock times.
    bool refresh(const AlarmEngine& engine, std::int64_t engineNowMs, std::int64_t wallNowMs);

    // Newest first (latest raise, then latest first raise).
    const std::vector<Row>& rows() const { return rows_; }
    const Row* find(std::uint64_t id) const;
    // What the tile of a service (0 to 31) shows; nothing for other indexes.
    const TileAlarmMark& markFor(int serviceIndex) const;
    bool anyUnacknowledged() const { return unacknowledged_ > 0; }
    // True once after a copy that found a new raise: a new alarm, or one
    // raised again after it cleared (the sound plays for it).
    bool takeNewRaise() { return std::exchange(newRaise_, false); }

  private:
    struct Seen {
        std::uint64_t id;
        std::uint32_t raiseCount;
    };
    void noteRaises();
    void makeRows(std::int64_t engineNowMs, std::int64_t wallNowMs);
    void makeMarks();

    bool copied_ = false;
    std::uint64_t changeCount_ = 0;
    std::vector<Alarm> list_; // by id, as the engine gives it
    std::vector<Seen> seen_;  // the previous copy's raises, by id
    std::vector<Row> rows_;
    std::array<TileAlarmMark, kServices> marks_{};
    int unacknowledged_ = 0;
    bool newRaise_ = false;
};

// When the alarm sound plays: for a new raise, at most once every few
// seconds however many raise together, and not while muted.
class AlarmSoundGate {
  public:
    static constexpr std::int64_t kMinGapMs = 5000;
    static constexpr std::int64_t kMuteMs = 10 * 60 * 1000;

    // A new raise at `nowMs` (wall clock): true when the sound is to play.
    bool shouldPlay(std::int64_t nowMs);
    void mute(std::int64_t nowMs) { mutedUntil_ = nowMs + kMuteMs; }
    void unmute() { mutedUntil_ = 0; }
    bool isMuted(std::int64_t nowMs) const { return nowMs < mutedUntil_; }
    std::int64_t mutedUntil() const { return mutedUntil_; }

  private:
    std::int64_t lastPlayed_ = 0;
    bool played_ = false;
    std::int64_t mutedUntil_ = 0;
};

// The strip's words for an alarm's state and level.
QString alarmStateText(AlarmState state);
QString alarmLevelText(AlarmLevel level);
// "HH:MM:SS" (or "HH:MM") of a wall-clock time in local time.
QString wallTimeText(std::int64_t wallMs, bool seconds = true);
