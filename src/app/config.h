// The configuration file "config.json": read once at start-up, or written
// with defaults (the build's PIN, a fresh random key, port 5847) when it is
// missing or unusable. A file that parses is used exactly as it is.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace zelvane::app {

inline constexpr int kDefaultPort = 5847;

// The PIN that a new configuration holds and that a configuration without
// `pin` signs in with; fixed when the program is built.
const std::string& default_pin();

// Reads `config_path`, or writes and returns the defaults. Logs
// "config.json corrupted, using defaults" when an existing file cannot be
// read or parsed. Throws std::system_error when the defaults cannot be
// written.
nlohmann::ordered_json load_config(const std::string& config_path);

// The written form of a configuration: two-blank indent, ASCII only, no
// line end after the closing brace.
std::string config_text(const nlohmann::ordered_json& config);

// The readers of the configuration, each with its fallback. For the PIN: the
// build's PIN when absent, an integer as its decimal text, and nothing (no
// entry signs in) for any other type. For the key and the port a value of
// another type (or an empty key, a port outside 1 to 65535) counts as absent.
std::optional<std::string> configured_pin(const nlohmann::ordered_json& config);
std::optional<std::string> configured_secret_key(const nlohmann::ordered_json& config);
int configured_port(const nlohmann::ordered_json& config);

}  // namespace zelvane::app
