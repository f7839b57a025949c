#pragma once

// The viewer's exit statuses. They tell a service manager which failures a
// restart can mend: another viewer holding the data folder and a wrong
// command line cannot be mended by starting again; a display that is not
// there yet may be.
namespace exitstatus {
inline constexpr int kOk = 0;
inline constexpr int kAlreadyRunning = 1; // another viewer holds the data folder
inline constexpr int kUsage = 2;          // an unknown option or a missing value
inline constexpr int kNoDisplay = 3;      // no display could be opened
} // namespace exitstatus
