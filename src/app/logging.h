// The one logging configuration of the process: every named logger writes
// to the log file (appended) and to standard error, each line flushed at once.
#pragma once

#include <string>

namespace zelvane::app {

// Opens `log_path` for appending (creating it) and routes every logger
// there and to standard error at level INFO. Throws when the file cannot be
// opened.
void configure_logging(const std::string& log_path);

}  // namespace zelvane::app
