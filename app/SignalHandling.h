#pragma once

#include <functional>

// Runs `onTerminate` on the user interface thread when SIGINT or SIGTERM
// arrives (through a self-pipe watched by the event loop).
void installTerminationHandler(std::function<void()> onTerminate);
