#pragma once

#include <string>
#include <string_view>

// Creates every directory along `path`, one prefix at a time at each "/" or
// "\" that does not follow a ":", then the whole path. Failures (such as a
// directory that already exists) are ignored.
void createDirectories(const std::string& path);

// The error value for a path that names something other than a regular file
// (a FIFO, a device, a folder): such a thing is never read, renamed or written.
inline constexpr int kNotRegularFile = -1;
// The system's reason for an errno value, or "not a regular file".
std::string fileErrorText(int error);

// Replaces the file at `path` with `bytes` through an AtomicOutput (see
// AtomicOutput.h: a crash, a full disk or a kill during the write leaves
// either the old file or the new one; symlink, mode and owner are kept; a
// locked, read-only or non-regular file is not written). One addition: when
// the folder does not let a temporary file be made but the file itself is
// writable, the file is rewritten in place.
// On failure the temporary file is removed, the old file is untouched, `error`
// holds the errno value and the answer is false.
bool writeFileAtomically(const std::string& path, std::string_view bytes, int& error);

// Reads a whole regular file. False (with the errno value, or kNotRegularFile,
// in `error`) when it cannot be opened or read or is not a regular file: a
// FIFO or a device is refused without blocking and without reading from it.
// ENOENT means that nothing is there.
bool readWholeFile(const std::string& path, std::string& out, int& error);

// The name of this process's temporary files for `path`: `path` + ".tmp-"
// + process id + "-" + counter. A kill during a save leaves one behind.
inline constexpr std::string_view kTemporaryInfix = ".tmp-";

// Removes the temporary files that earlier runs left beside `path` (see
// above) when their writer no longer runs: its process is gone, or the
// process with that id is another program. Only regular files owned by this
// user are removed. Returns how many were removed.
int removeLeftoverTemporaries(const std::string& path);
