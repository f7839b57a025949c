#pragma once

#include "core/reception/ServiceSlot.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

// The 32 service slots, shared by the receive thread (writer) and the user
// interface thread (reader, and writer of the stamp and the report lists).
// Every access goes through a per-slot lock held for one short step, so a
// reader never sees a half-replaced name, a history count that does not match
// its entries, or a report list in the middle of a change.
class SlotTable {
  public:
    static constexpr int kSlotCount = 32;

    static constexpr bool isValidIndex(int index) { return index >= 0 && index < kSlotCount; }

    // Runs fn(ServiceSlot&) under the slot's lock and returns its result.
    template <class Fn> decltype(auto) modify(int index, Fn&& fn) {
        std::lock_guard lock(entries_[index].mutex);
        return fn(entries_[index].slot);
    }
    template <class Fn> decltype(auto) read(int index, Fn&& fn) const {
        std::lock_guard lock(entries_[index].mutex);
        return fn(static_cast<const ServiceSlot&>(entries_[index].slot));
    }

    // Everything a live tile draws, without the report rows. Reuses the
    // storage of `out`, so a copy taken every frame does not allocate.
    void copyLive(int index, ServiceSlot& out) const;
    // The whole slot, report rows included.
    ServiceSlot copy(int index) const;

    std::size_t reportRowCount(int index) const;
    // Copies one row; false when the row does not exist (any more).
    bool reportRow(int index, std::size_t row, ReportRow& out) const;

    void stampRecordingStart(int index, std::uint32_t tick);
    std::uint32_t recordingStartTick(int index) const;
    // Clears the stamp only if it still holds `seen`, so a recording start
    // that arrived since it was read is not lost.
    bool clearRecordingStamp(int index, std::uint32_t seen);

    // Tick of the last datagram of any kind (or of the start of reception),
    // for the viewer to tell when the measuring system fell silent.
    void noteDatagram(std::uint32_t tick) { lastDatagramTick_.store(tick); }
    std::uint32_t lastDatagramTick() const { return lastDatagramTick_.load(); }

    void resetAll();
    void clearAllReportRows();

  private:
    struct Entry {
        mutable std::mutex mutex;
        ServiceSlot slot;
    };
    std::array<Entry, kSlotCount> entries_;
    std::atomic<std::uint32_t> lastDatagramTick_{0};
};
