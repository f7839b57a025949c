#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>

// Which save failures the user has been told of: each file and cause once,
// until a save of that file succeeds again. Shared by the threads that save.
class SaveFailures {
  public:
    // True when this failure of `path` with `error` has not been told since
    // the file's last successful save; it then counts as told.
    bool shouldTell(const std::string& path, int error);
    // A save of `path` succeeded: its next failure is told again.
    void succeeded(const std::string& path);

    // The message for a failed save: the file and the system's reason.
    static std::string message(const std::string& what, const std::string& path, int error);
    // The same for the save at exit, after which nothing tries again: one
    // line for the operational log.
    static std::string exitMessage(const std::string& what, const std::string& path, int error);

  private:
    std::mutex mutex_;
    std::map<std::string, std::set<int>> told_;
};
