// The program's stop on SIGTERM and SIGINT. Both signals are blocked in
// every thread, so that none is ended midway, and a thread of its own waits
// for them and runs the stop that start-up gave it.
#pragma once

#include <functional>

namespace zelvane::app {

// Blocks SIGTERM and SIGINT in the calling thread and in every thread that
// it starts afterwards; the first thing in main, before any thread starts.
// Also undoes a shell's ignoring of SIGINT for a program started in the
// background.
void block_stop_signals();

// Starts the thread that waits for the first SIGTERM or SIGINT and then
// calls `stop` with the signal's name ("SIGTERM", "SIGINT"). `stop` runs on
// that thread and must end the process or make main return.
void handle_stop_signals(std::function<void(const char* signal_name)> stop);

}  // namespace zelvane::app
