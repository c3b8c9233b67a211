// The current local time as text, for log lines and dates.
#pragma once

#include <string>

namespace zelvane::platform {

// Now, in local time, formatted with strftime's `format` (C locale names).
std::string format_local_now(const char* format);

}  // namespace zelvane::platform
