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

} // namespace meter
