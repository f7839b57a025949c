#pragma once

#include "core/files/SaveFailures.h"
#include "core/reception/SlotTable.h"
#include "core/reception/UserMessages.h"
#include "core/reports/ReportResultsFile.h"
#include "core/threads/StopWake.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

// The report results file of a running program: loaded once at start, saved
// by a thread of its own soon after every change of a report list (a finished
// row, a recording start, rows cleared by a stopped service), and once more
// at exit. Neither the user interface nor the receive thread ever waits for a
// save: the saving thread notices a change by a fingerprint of each list taken
// under the slot's lock (a few words per slot) and copies the lists itself.
class ResultsStore {
  public:
    // How often the saving thread looks for a change; a burst of changes
    // within one look is saved once.
    static constexpr std::chrono::milliseconds kLookInterval{250};
    // After a failed save the same state is tried again only this much later
    // (a new change is tried at once).
    static constexpr std::chrono::seconds kRetryAfterFailure{5};

    ResultsStore(SlotTable& slots, std::string dataDirectory, UserMessages& messages);
    ~ResultsStore();
    ResultsStore(const ResultsStore&) = delete;
    ResultsStore& operator=(const ResultsStore&) = delete;

    // Loads the file into the slots. A file that is there but does not load
    // is kept under another name before anything is written there; when that
    // is not possible (not a regular file, folder not writable) nothing is
    // written to it in this run. Either way the user is told once, from the
    // saving thread, so nothing waits for the message.
    ResultsLoad load();

    // Whether the lists are kept in the file at all (the setting). Turning it
    // off waits for a save in progress, so the file can then be deleted.
    void setEnabled(bool enabled);
    void startAutoSave();
    void stopAutoSave();

    // Saves now on the calling thread; false when it failed or writing is
    // blocked in this run.
    bool saveNow();
    // The same at exit: a failure goes to the operational log only ("could
    // not be saved at exit"), never to a box, each time.
    bool saveAtExit();
    // "Delete All Report Results": removes the file and empties every list;
    // the empty lists count as saved.
    void deleteAll();
    // Removes the file only (the setting was turned off).
    void deleteFile();

    bool writingBlocked() const;
    // Saves made by the saving thread and by saveNow (for tests and figures).
    std::uint64_t saveCount() const;
    // Times the saving thread has looked for a change, saving or not (for
    // tests: a span in which it had its chances to save).
    std::uint64_t lookCount() const;

    // What the saving thread looks at to notice a change: each slot's lock is
    // held only for its few words.
    std::uint64_t fingerprint() const;

  private:
    bool saveLocked(std::uint64_t print, bool atExit = false);
    void keepOversizedFile(std::size_t trimmedRows);
    void run();

    SlotTable& slots_;
    std::string dataDirectory_;
    UserMessages& messages_;
    SaveFailures failures_;

    mutable std::mutex saveMutex_; // one save at a time; guards the fields below
    bool enabled_ = true;
    bool blocked_ = false;
    std::string pendingNotice_; // the load's message, raised by the saving thread
    std::uint64_t savedPrint_ = 0;
    std::uint64_t failedPrint_ = 0;
    std::chrono::steady_clock::time_point failedAt_{};
    std::uint64_t saves_ = 0;
    std::uint64_t looks_ = 0;

    StopWake stopWake_;
    std::thread thread_;
};
