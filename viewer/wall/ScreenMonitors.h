#pragma once

#include "viewer/wall/MonitorList.h"

// Empties `list` and fills it with the screens of the running application,
// in the platform's order (at most 16).
void enumerateMonitors(MonitorList& list);
