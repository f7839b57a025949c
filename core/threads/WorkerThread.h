#pragma once

#include <functional>
#include <thread>

// Starts a worker thread that blocks the signals a user or another program
// sends to end or control the process (SIGINT, SIGTERM, SIGHUP, SIGQUIT,
// SIGUSR1, SIGUSR2): the kernel then delivers them to the program's main
// thread, never in the middle of a worker's system call. Threads the worker
// starts inherit the mask. Throws std::system_error as std::thread does.
std::thread startWorkerThread(std::function<void()> body);
