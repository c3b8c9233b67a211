// The program's entry steps after the process-wide values exist: choosing a
// free local port, the console banner, the browser thread and the server.
#pragma once

#include <optional>
#include <string>

#include "app/context.h"

namespace zelvane::app {

inline constexpr const char* kHost = "127.0.0.1";
inline constexpr int kPortsAfterFirst = 8;

// The first port from `start` to `end` (both included) that binds on
// 127.0.0.1, or nothing.
std::optional<int> _find_open_port(int start, int end);

// Waits 1.5 seconds, then opens "http://127.0.0.1:<port>" in the browser.
void _open_browser(int port);

// Removes the program's own temporary files (uploaded orders, reports,
// dictionary exports) that are over an hour old: a killed run left them, as
// every file in use by a running copy is younger.
void remove_leftover_temp_files();

// The banner's eight lines.
std::string banner(int port, bool report_available, size_t dictionary_count);

// Port search, banner, browser thread and server; returns the process's
// exit status (1 when no port is free or the server cannot bind).
int run_main(Context& context);

}  // namespace zelvane::app
