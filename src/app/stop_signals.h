// The program's stop on SIGTERM, SIGINT and SIGHUP (a closed terminal). The
// three are blocked in every thread, so that none is ended midway, and a
// thread of its own waits for them and hands each one to start-up's stop.
// SIGQUIT keeps its default: a core to debug with.
#pragma once

#include <functional>

namespace zelvane::app {

// Blocks SIGTERM, SIGINT and SIGHUP in the calling thread and in every
// thread that it starts afterwards; the first thing in main, before any
// thread starts. Also undoes a shell's ignoring of SIGINT for a program
// started in the background; nohup's ignoring of SIGHUP is kept.
void block_stop_signals();

// Starts the thread that waits for SIGTERM, SIGINT and SIGHUP and calls
// `on_signal` with each one's name ("SIGTERM", "SIGINT", "SIGHUP"), on that
// thread, for as long as the process runs. `on_signal` must return soon: a
// second signal is how a stop that takes long is cut short.
void handle_stop_signals(std::function<void(const char* signal_name)> on_signal);

}  // namespace zelvane::app
