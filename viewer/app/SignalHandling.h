#pragma once

#include <functional>

// Signals, taken as early as possible and acted on from the user interface
// thread (through a self-pipe watched by the event loop, also by the event
// loop of a modal box).
//
// SIGINT, SIGTERM and SIGHUP end the program as File > Exit does; SIGUSR1
// asks the running viewer to come to the front (sent by a second start on the
// same data folder). Worker threads block these signals (startWorkerThread),
// so they reach the user interface thread; the handler keeps errno as it was
// for whichever thread it interrupts.

// Installs the handlers. Call before anything else; a signal that arrives
// before the callbacks are connected is kept and acted on then.
void installSignalHandlers();
// Connects the callbacks; needs the application object of Qt.
void connectSignalHandlers(std::function<void()> onTerminate, std::function<void()> onRaise);
// A termination signal has arrived (safe to ask at any time).
bool terminationRequested();
// Closes every open modal box (start-up messages, Preferences, About), so a
// termination signal is not held up by one waiting for an answer.
void closeModalBoxes();
