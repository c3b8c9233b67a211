// Writing a whole file that only its owner may read, for files that hold
// secrets (the configuration) or uploaded content.
#pragma once

#include <string>
#include <string_view>

namespace zelvane::platform {

// Creates `path` or empties it, sets it readable and writable by its owner
// only, writes `bytes` whole and closes it. Throws std::system_error naming
// the path when any step fails.
void write_private_file(const std::string& path, std::string_view bytes);

}  // namespace zelvane::platform
