/*
 * Keeps the report lists in the slot table and their file in step. load fills the slots from the
 * file once and records a fingerprint of them. The worker thread started by startAutoSave wakes
 * every kLookInterval, recomputes the fingerprint, and saves when it differs from the last saved
 * one. Every save, and every read or change of the enabled, blocked and saved-print state, happens
 * under saveMutex_, so the thread, saveNow, saveAtExit and the delete calls never write at once. A
 * load that fails or has to trim the file leaves a notice that the thread shows first. It can also
 * set blocked_, after which no save or file deletion touches the path for the rest of the run.
 */
#include "core/reports/ResultsStore.h"

#include "core/files/FileSystem.h"
#include "core/oplog/OperationalLog.h"
#include "core/threads/WorkerThread.h"

#include <bit>
#include <cerrno>
#include <functional>
#include <string_view>
#include <unistd.h>

namespace {

// Folds value into seed. The shifted copies of seed make the result depend on the order in which
// values are folded in, so the same rows in another order give another print.
std::uint64_t mix(std::uint64_t seed, std::uint64_t value) {
    return seed ^ (value + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2));
}

// Folds into seed each field of a row that a change can touch. bIsFinished goes in as 1 or 2, and
// the two 32-bit fields go in by their bit patterns, so any change of those bits changes the
// print.
std::uint64_t rowPrint(std::uint64_t seed, const ReportRow& row) {
    std::hash<std::string_view> text;
    seed = mix(seed, text(row.date));
    seed = mix(seed, text(row.EventID));
    seed = mix(seed, text(row.name));
    seed = mix(seed, row.bIsFinished ? 1 : 2);
    seed = mix(seed, std::bit_cast<std::uint32_t>(row.Integrated));
    return mix(seed, std::bit_cast<std::uint32_t>(row.MSLval));
}

} // namespace

ResultsStore::ResultsStore(SlotTable& slots, std::string dataDirectory, UserMessages& messages)
    : slots_(slots), dataDirectory_(std::move(dataDirectory)), messages_(messages) {}

ResultsStore::~ResultsStore() {
    stopAutoSave();
}

// A list changes only at its ends: rows are appended, the oldest dropped, an
// unfinished last row replaced, or all cleared. So its length, its first and
// last rows and the slot's name tell a change without reading every row.
std::uint64_t ResultsStore::fingerprint() const {
    std::uint64_t print = 0;
    for (int i = 0; i < SlotTable::kSlotCount; ++i) {
        // Each slot is read under its own lock in turn, so the print is not one snapshot of all
        // slots. A slot changed after it was read differs at the next look.
        slots_.read(i, [&](const ServiceSlot& slot) {
            // The service name is folded in too, so a slot taken by another service with equal
            // rows still counts as a change.
            print = mix(print, std::hash<std::string_view>{}(slot.serviceName));
            print = mix(print, slot.reportRows.size());
            if (!slot.reportRows.empty()) {
                print = rowPrint(print, slot.reportRows.front());
                print = rowPrint(print, slot.reportRows.back());
            }
        });
    }
    return print;
}

ResultsLoad ResultsStore::load() {
    // The file is read before saveMutex_ is taken. The print is then taken under it, so lists just
    // loaded do not count as a change to save.
    ResultsLoad outcome = loadReportResultsFile(slots_, dataDirectory_);
    std::lock_guard lock(saveMutex_);
    savedPrint_ = fingerprint();
    const std::string path = reportResultsPath(dataDirectory_);
    int error = 0;
    std::string kept;
    // The file loaded but held more rows than the lists keep. It is kept whole under another name
    // before the trimmed lists are written.
    if (outcome.status == ResultsLoad::Status::Loaded && outcome.trimmedRows > 0) {
        keepOversizedFile(outcome.trimmedRows);
        return outcome;
    }
    // Every status but Failed, including a clean Loaded, needs no notice and leaves writing
    // allowed.
    if (outcome.status != ResultsLoad::Status::Failed)
        return outcome;
    // Only a regular file is moved aside. For anything else, kept stays empty and the run is
    // blocked below.
    if (outcome.regularFile)
        kept = keepUnreadableResults(dataDirectory_, utcFileStamp(), error);
    if (!kept.empty()) {
        pendingNotice_ = "The report results file could not be read:\n" + path +
                         "\n\nReason: " + outcome.reason + "\n\nIt has been kept, unchanged, as\n" +
                         kept + "\n\nThe report lists start empty and are saved to a new file.";
    } else {
        // From here on, run, saveNow, saveAtExit and deleteFile leave the path alone, and
        // deleteAll only empties the lists.
        blocked_ = true;
        pendingNotice_ = "The report results file could not be read:\n" + path +
                         "\n\nReason: " + outcome.reason +
                         (outcome.regularFile ? "\n\nIt could not be kept under another name (" +
                                                    fileErrorText(error) + ")"
                                              : std::string("\n\nIt is not a regular file")) +
                         ", so it is left as it is and report results are not saved in this run.";
    }
    return outcome;
}

// The whole file is kept once under another name; the shorter lists are
// then saved at the first look. Where it cannot be kept, nothing is written
// over it in this run.
void ResultsStore::keepOversizedFile(std::size_t trimmedRows) {
    const std::string path = reportResultsPath(dataDirectory_);
    int error = 0;
    const std::string kept = keepResultsAside(dataDirectory_, "oversized", utcFileStamp(), error);
    const std::string what = "The report results file held " + std::to_string(trimmedRows) +
                             " rows more than its lists keep (" +
                             std::to_string(kReportListLength) + " per list):\n" + path;
    if (!kept.empty()) {
        // Saved now: until then no file would stand at the usual place.
        saveLocked(fingerprint());
        pendingNotice_ = what + "\n\nThe whole file has been kept, unchanged, as\n" + kept +
                         "\n\nThe lists keep their newest rows and are saved to a new file.";
        return;
    }
    blocked_ = true;
    pendingNotice_ = what + "\n\nIt could not be kept under another name (" + fileErrorText(error) +
                     "), so it is left as it is and report results are not saved in this run.";
}

void ResultsStore::setEnabled(bool enabled) {
    std::lock_guard lock(saveMutex_);
    if (enabled && !enabled_)
        savedPrint_ = 0; // the lists may differ from the file: save at the next look
    enabled_ = enabled;
}

void ResultsStore::startAutoSave() {
    // A second call while the thread runs does nothing. stopWake_ is reset first, so a stop
    // requested by an earlier stopAutoSave does not end the new thread at its first wait.
    if (thread_.joinable())
        return;
    stopWake_.reset();
    thread_ = startWorkerThread([this] { run(); });
}

void ResultsStore::stopAutoSave() {
    if (!thread_.joinable())
        return;
    // The stop request wakes the thread out of its wait, and join then waits for a save in
    // progress to end. The destructor calls this, so the thread never outlives the members it
    // reads.
    stopWake_.requestStop();
    thread_.join();
}

void ResultsStore::run() {
    std::string notice;
    {
        std::lock_guard lock(saveMutex_);
        // The notice is taken out under the lock but shown after it is released, so showing it
        // does not hold saveMutex_.
        notice.swap(pendingNotice_);
    }
    if (!notice.empty())
        messages_.show(notice, kApplicationTitle, MessageIcon::Error);
    for (;;) {
        if (stopWake_.waitFor(kLookInterval) == StopWake::Result::Stopped)
            return;
        std::lock_guard lock(saveMutex_);
        // Counted on every wake, even when the store is disabled, blocked or unchanged.
        ++looks_;
        if (!enabled_ || blocked_)
            continue;
        const std::uint64_t print = fingerprint();
        if (print == savedPrint_)
            continue;
        // Example: a save of print P fails at time t. Looks that still see P skip until 5 s have
        // passed, and the first look at or after t+5 s tries again. A different print is tried at
        // once.
        if (print == failedPrint_ &&
            std::chrono::steady_clock::now() - failedAt_ < kRetryAfterFailure)
            continue;
        // savedPrint_ takes the print computed before the lists are copied. A change made between
        // the two makes the next look differ and save once more.
        saveLocked(print);
    }
}

bool ResultsStore::saveLocked(std::uint64_t print, bool atExit) {
    // Counts every attempt, failed ones included.
    ++saves_;
    const std::string path = reportResultsPath(dataDirectory_);
    int error = 0;
    if (saveReportResults(slots_, dataDirectory_, error)) {
        savedPrint_ = print;
        failedPrint_ = 0;
        failures_.succeeded(path);
        return true;
    }
    // Recorded for the retry rule in run. failedPrint_ is cleared again by the next successful
    // save.
    failedPrint_ = print;
    failedAt_ = std::chrono::steady_clock::now();
    // Nothing tries again after the save at exit, and no box may hold the
    // exit up: its failure always goes to the operational log, in words
    // that fit the end.
    if (atExit)
        oplog::error(oplog::Area::Messages,
                     SaveFailures::exitMessage("report results", path, error));
    else if (failures_.shouldTell(path, error))
        messages_.show(SaveFailures::message("report results", path, error), kApplicationTitle,
                       MessageIcon::Error);
    return false;
}

bool ResultsStore::saveNow() {
    std::lock_guard lock(saveMutex_);
    if (!enabled_ || blocked_)
        return false;
    return saveLocked(fingerprint());
}

bool ResultsStore::saveAtExit() {
    std::lock_guard lock(saveMutex_);
    if (!enabled_ || blocked_)
        return false;
    return saveLocked(fingerprint(), true);
}

void ResultsStore::deleteAll() {
    std::lock_guard lock(saveMutex_);
    // When blocked, the unreadable file stays where it is and only the lists are emptied.
    if (!blocked_)
        ::deleteAllReportResults(slots_, dataDirectory_);
    else
        slots_.clearAllReportRows();
    // The emptied lists count as saved, so the thread does not write an empty file right after.
    savedPrint_ = fingerprint();
}

void ResultsStore::deleteFile() {
    std::lock_guard lock(saveMutex_);
    if (!blocked_)
        deleteReportResultsFile(dataDirectory_);
}

bool ResultsStore::writingBlocked() const {
    std::lock_guard lock(saveMutex_);
    return blocked_;
}

std::uint64_t ResultsStore::saveCount() const {
    std::lock_guard lock(saveMutex_);
    return saves_;
}

std::uint64_t ResultsStore::lookCount() const {
    std::lock_guard lock(saveMutex_);
    return looks_;
}
