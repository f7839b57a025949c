#pragma once

#include "core/loudnesslog/LogStorage.h"
#include "tools/log/LogCommand.h"

#include <ostream>

namespace logtool {

// quelvox-log alarms: every raise, acknowledge and clear the log keeps for
// the period (everything kept without --from and --to), of one service
// (--service) or all, oldest first; as CSV or text. Services as the menus
// count them (1 to 32), empty for the system's no-data alarm.
int listAlarms(loudnesslog::LogStorage& storage, const Command& command, std::ostream& out,
               std::ostream& err);
// The same as the alarms section of the compliance report (-o FILE); the
// period without --from starts at the first alarm, without --to ends now.
int alarmsAsPdf(loudnesslog::LogStorage& storage, const Command& command,
                const AlarmsPdfWriter& pdf, std::ostream& err);

} // namespace logtool
