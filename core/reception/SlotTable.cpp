/*
 * Accessors built on read() and modify(), each taking one slot's lock for a single step. Callers
 * get copies or results, never references into the table.
 */
#include "core/reception/SlotTable.h"

#include <algorithm>

void SlotTable::copyLive(int index, ServiceSlot& out) const {
    read(index, [&out](const ServiceSlot& slot) {
        out.running = slot.running;
        out.channelCount = slot.channelCount;
        // assign() and copy_n() reuse the storage of out. Only the first historyCount history
        // entries are copied, so the entries of out beyond that keep older, stale values.
        out.serviceName.assign(slot.serviceName);
        out.recordingStartTick = slot.recordingStartTick;
        out.statusReceived = slot.statusReceived;
        out.lastStatusTick = slot.lastStatusTick;
        out.loudnessRange = slot.loudnessRange;
        out.integrated = slot.integrated;
        out.momentary = slot.momentary;
        out.target = slot.target;
        out.serviceLoudness = slot.serviceLoudness;
        out.serviceTolerance = slot.serviceTolerance;
        out.programTolerance = slot.programTolerance;
        out.programLoudness = slot.programLoudness;
        out.channelLevels = slot.channelLevels;
        out.historyCount = slot.historyCount;
        std::copy_n(slot.history.begin(), slot.historyCount, out.history.begin());
    });
}

ServiceSlot SlotTable::copy(int index) const {
    return read(index, [](const ServiceSlot& slot) { return slot; });
}

std::size_t SlotTable::reportRowCount(int index) const {
    return read(index, [](const ServiceSlot& slot) { return slot.reportRows.size(); });
}

bool SlotTable::reportRow(int index, std::size_t row, ReportRow& out) const {
    return read(index, [&](const ServiceSlot& slot) {
        // The caller may have taken the row index from reportRowCount() before the list changed,
        // so the index is checked again under the lock.
        if (row >= slot.reportRows.size())
            return false;
        out = slot.reportRows[row];
        return true;
    });
}

void SlotTable::stampRecordingStart(int index, std::uint32_t tick) {
    modify(index, [tick](ServiceSlot& slot) { slot.recordingStartTick = tick; });
}

std::uint32_t SlotTable::recordingStartTick(int index) const {
    return read(index, [](const ServiceSlot& slot) { return slot.recordingStartTick; });
}

bool SlotTable::clearRecordingStamp(int index, std::uint32_t seen) {
    // The compare and the clear happen in one locked step. If a newer start stamped another tick
    // after seen was read, that stamp stays.
    return modify(index, [seen](ServiceSlot& slot) {
        if (slot.recordingStartTick != seen)
            return false;
        slot.recordingStartTick = 0;
        return true;
    });
}

void SlotTable::resetAll() {
    // Each slot is locked on its own, so a reader may see some slots already reset and others not
    // yet reset.
    for (int i = 0; i < kSlotCount; ++i)
        modify(i, [](ServiceSlot& slot) { slot.reset(); });
}

void SlotTable::clearAllReportRows() {
    for (int i = 0; i < kSlotCount; ++i)
        modify(i, [](ServiceSlot& slot) { slot.reportRows.clear(); });
}
