#pragma once

#include <cstddef>
#include <string>

namespace meter {

// Reads a configuration or schedule file whole. A FIFO, a device (such as
// /dev/zero) or a folder is refused without blocking and without reading
// from it, and so is a file above `maxBytes`: a wrong path never hangs the
// meter or fills its memory. False with a message naming `path`.
bool readSettingsFile(const std::string& path, std::size_t maxBytes, std::string& text,
                      std::string& error);

// Makes `text`, as read from a configuration or schedule file, plain UTF-8
// lines: one byte-order mark at the start is dropped. False with a message
// saying what the text is instead, which a complaint about the first line's
// content would hide: UTF-16 or UTF-32 (with or without a byte-order mark),
// a second mark at the start, a mark starting a later line (two files joined).
bool takeUtf8Text(std::string& text, std::string& error);

} // namespace meter
