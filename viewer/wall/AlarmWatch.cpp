#include "viewer/wall/AlarmWatch.h"

#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <pwd.h>
#include <unistd.h>

std::int64_t epochMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

AlarmActor localAlarmActor() {
    AlarmActor actor;
    // The login of the effective user, as the files the program writes show it.
    const passwd* user = getpwuid(geteuid());
    actor.user.assign(user && user->pw_name ? user->pw_name : "?");
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0 && host[0] != '\0')
        actor.host.assign(host);
    else
        actor.host.assign("?");
    return actor;
}

QString wallTimeText(std::int64_t wallMs, bool seconds) {
    return QDateTime::fromMSecsSinceEpoch(wallMs).toString(seconds ? QStringLiteral("HH:mm:ss")
                                                                   : QStringLiteral("HH:mm"));
}

QString alarmStateText(AlarmState state) {
    switch (state) {
    case AlarmState::Raised:
        return QStringLiteral("raised");
    case AlarmState::Acknowledged:
        return QStringLiteral("acknowledged");
    case AlarmState::ClearedUnacknowledged:
        return QStringLiteral("cleared, unacknowledged");
    case AlarmState::Cleared:
        break;
    }
    return QStringLiteral("cleared");
}

QString alarmLevelText(AlarmLevel level) {
    return level == AlarmLevel::Alarm ? QStringLiteral("ALARM") : QStringLiteral("warning");
}

bool AlarmWatch::refresh(const AlarmEngine& engine, std::int64_t engineNowMs,
                         std::int64_t wallNowMs) {
    // Read before the copy: a change during it moves the count again.
    const std::uint64_t count = engine.changeCount();
    if (copied_ && count == changeCount_)
        return false;
    copied_ = true;
    changeCount_ = count;
    engine.snapshot(list_);
    noteRaises();
    makeRows(engineNowMs, wallNowMs);
    makeMarks();
    return true;
}

// Both lists run by id: one pass finds the new ids and the raised-again ones.
void AlarmWatch::noteRaises() {
    auto previous = seen_.cbegin();
    for (const Alarm& a : list_) {
        while (previous != seen_.cend() && previous->id < a.id)
            ++previous;
        const bool known = previous != seen_.cend() && previous->id == a.id;
        if (!known || a.raiseCount > previous->raiseCount)
            newRaise_ = true;
    }
    seen_.clear();
    for (const Alarm& a : list_)
        seen_.push_back({a.id, a.raiseCount});
}

void AlarmWatch::makeRows(std::int64_t engineNowMs, std::int64_t wallNowMs) {
    rows_.resize(list_.size());
    for (std::size_t i = 0; i < list_.size(); ++i) {
        Row& row = rows_[i];
        row.alarm = list_[i];
        const Alarm& a = row.alarm;
        row.time = wallTimeText(wallNowMs - (engineNowMs - a.lastRaisedAt));
        if (a.serviceIndex == Alarm::kSystem) {
            row.service.clear();
            row.name = QStringLiteral("measuring system");
        } else {
            row.service = QString::number(a.serviceIndex + 1);
            const std::string_view name = a.serviceName.view();
            row.name = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
        }
    }
    std::stable_sort(rows_.begin(), rows_.end(), [](const Row& x, const Row& y) {
        if (x.alarm.lastRaisedAt != y.alarm.lastRaisedAt)
            return x.alarm.lastRaisedAt > y.alarm.lastRaisedAt;
        return x.alarm.id > y.alarm.id;
    });
}

// A tile shows the most severe of its service's alarms (the higher level,
// then one still to acknowledge, then the latest), and flashes while any of
// them is unacknowledged.
void AlarmWatch::makeMarks() {
    marks_.fill({});
    unacknowledged_ = 0;
    std::array<int, kServices> shownRank;
    shownRank.fill(-1);
    for (const Alarm& a : list_) {
        const bool open = !a.isAcknowledged();
        unacknowledged_ += open ? 1 : 0;
        if (a.serviceIndex < 0 || a.serviceIndex >= kServices)
            continue;
        const auto i = static_cast<std::size_t>(a.serviceIndex);
        TileAlarmMark& mark = marks_[i];
        // The list runs from the first raised: on a tie the later one wins.
        const int rank = static_cast<int>(a.level) * 2 + (open ? 1 : 0);
        if (rank >= shownRank[i]) {
            shownRank[i] = rank;
            mark.level = a.level;
            mark.rule = a.rule;
        }
        mark.others += mark.shown ? 1 : 0;
        mark.shown = true;
        mark.unacknowledged = mark.unacknowledged || open;
    }
}

const AlarmWatch::Row* AlarmWatch::find(std::uint64_t id) const {
    for (const Row& row : rows_)
        if (row.alarm.id == id)
            return &row;
    return nullptr;
}

const TileAlarmMark& AlarmWatch::markFor(int serviceIndex) const {
    static const TileAlarmMark none;
    if (serviceIndex < 0 || serviceIndex >= kServices)
        return none;
    return marks_[static_cast<std::size_t>(serviceIndex)];
}

bool AlarmSoundGate::shouldPlay(std::int64_t nowMs) {
    if (isMuted(nowMs))
        return false;
    // A clock set back counts as a gap long enough.
    if (played_ && nowMs >= lastPlayed_ && nowMs - lastPlayed_ < kMinGapMs)
        return false;
    played_ = true;
    lastPlayed_ = nowMs;
    return true;
}
