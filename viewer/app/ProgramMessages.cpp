/*
 * Logs each message before any box: Error icons at Error level, every other icon at Info.
 * alreadyLogged_ skips only the log line; the box still opens unless boxes are closed.
 */
#include "viewer/app/ProgramMessages.h"

#include "core/oplog/OperationalLog.h"

void ProgramMessages::show(const std::string& text, const std::string& caption, MessageIcon icon) {
    const oplog::Level level =
        icon == MessageIcon::Error ? oplog::Level::Error : oplog::Level::Info;
    if (!alreadyLogged_)
        oplog::write(oplog::Area::Messages, level,
                     (boxesClosed() ? "told in no box, the program is ending: " : "told: ") +
                         caption + ": " + text);
    if (!boxesClosed())
        boxes_.show(text, caption, icon);
}
