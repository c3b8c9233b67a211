// Keys, signatures and the session cookie's signed form. The cookie holds
// the session's JSON, the time it was signed and an HMAC-SHA256 over both;
// it is refused when the signature fails or is older than 31 days.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zelvane::app::web {

inline constexpr const char* kSessionCookie = "session";
inline constexpr std::int64_t kSessionMaxAgeSeconds = 31LL * 24 * 60 * 60;

// A new unpredictable key from the system's secure generator: 64 lower-case
// hexadecimal digits. Throws std::runtime_error when the generator fails.
std::string random_key();

// Equality of two texts in time that depends only on their lengths.
bool constant_time_equal(std::string_view left, std::string_view right);

// The cookie value for `data` signed with `key` at `signed_at` (seconds
// since the epoch).
std::string sign_session(const std::string& key, const nlohmann::ordered_json& data,
                         std::int64_t signed_at);

// The session held by `cookie` when its signature verifies under `key` and
// it was signed no more than 31 days before `now`; else nothing.
std::optional<nlohmann::ordered_json> open_session(const std::string& key, std::string_view cookie,
                                                   std::int64_t now);

std::int64_t unix_now();

}  // namespace zelvane::app::web
