#pragma once

#include <string>
#include <string_view>

// Creates every directory along `path`, one prefix at a time at each "/" or
// "\" that does not follow a ":", then the whole path. Failures (such as a
// directory that already exists) are ignored.
void createDirectories(const std::string& path);

// Replaces the file at `path` with `bytes` so that a crash, a full disk or a
// kill during the write leaves either the old file or the new one, never a
// truncated one: the bytes go to a temporary file in the same folder, which is
// flushed to disk and then renamed over the old file. On failure the temporary
// file is removed, the old file is untouched, `error` holds the errno value and
// the answer is false.
bool writeFileAtomically(const std::string& path, std::string_view bytes, int& error);

// Reads a whole file. False (with the errno value in `error`) when it cannot be
// opened or read; a directory counts as unreadable.
bool readWholeFile(const std::string& path, std::string& out, int& error);
