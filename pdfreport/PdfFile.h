#pragma once

#include <QString>

#include <functional>
#include <string>

class QPdfWriter;

// Writes an A4 landscape PDF of quelvox-log's to `path` whole or not at all:
// the file is replaced only when `pages` succeeded and every byte reached
// the disk. Starts an offscreen GUI application when there is none (fonts
// need one) and keeps Qt's chatter off a cron job's output. On failure
// `error` holds what `pages` said, else why the file could not be written.
bool writePdfFile(const std::string& path, const QString& title,
                  const std::function<bool(QPdfWriter&, std::string&)>& pages, std::string& error);
