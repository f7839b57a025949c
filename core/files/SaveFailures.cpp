/*
 * Records, per file path, the set of error numbers already reported, under one mutex so the saving
 * threads can share it. It also builds the two texts for a failed save.
 */
#include "core/files/SaveFailures.h"

#include "core/files/FileSystem.h"

bool SaveFailures::shouldTell(const std::string& path, int error) {
    std::lock_guard lock(mutex_);
    // operator[] makes an empty set for a new path. insert reports true only for an error not yet
    // in it, so ENOSPC and then EACCES on one file are each told once.
    return told_[path].insert(error).second;
}

void SaveFailures::succeeded(const std::string& path) {
    std::lock_guard lock(mutex_);
    // Forgets every error of the path at once.
    told_.erase(path);
}

std::string SaveFailures::message(const std::string& what, const std::string& path, int error) {
    return "The " + what + " could not be saved to\n" + path +
           "\n\nReason: " + fileErrorText(error) +
           "\n\nThe program goes on and tries again at the next change; this message is not "
           "repeated until a save has succeeded.";
}

std::string SaveFailures::exitMessage(const std::string& what, const std::string& path, int error) {
    // The save replaces the file atomically: a failed one leaves the old file whole.
    return "The " + what + " (" + path + ") could not be saved at exit: " + fileErrorText(error) +
           "; the previous file is kept";
}
