// Named loggers over one shared configuration. Every subsystem asks for its
// logger by name; start-up decides once where the lines go and how they look.
#pragma once

#include <spdlog/spdlog.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane::platform {

// The logger called `name`, created on first use with the current sinks.
// Safe to call from any thread.
std::shared_ptr<spdlog::logger> get_logger(const std::string& name);

// Replaces the sinks of every logger, present and future.
void set_log_sinks(std::vector<spdlog::sink_ptr> sinks);

// A sink that appends to the file at `path`, created when missing and
// never inherited by a started program; each line is written out at once.
// Throws std::system_error naming the path when the file cannot be opened.
spdlog::sink_ptr open_log_file(const std::string& path);

// The program's line layout: "2026-03-03 07:30:05,123 [WARNING] name: text",
// local time, level names in capitals, the text passed through
// escape_log_text.
std::unique_ptr<spdlog::formatter> make_line_formatter();

// `text` with every byte of a control character (C0, DEL, C1) and of each
// sequence that is not well-formed UTF-8 written as "\xNN" (lower-case hex);
// all other text, non-ASCII letters included, stays as it is.
std::string escape_log_text(std::string_view text);

}  // namespace zelvane::platform
