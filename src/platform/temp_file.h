// Files in the system's temporary folder ($TMPDIR, else /tmp).
#pragma once

#include <string>
#include <string_view>

namespace zelvane::platform {

// The system's temporary folder.
std::string temp_directory();

// Creates a new empty file named prefix + random + suffix in the temporary
// folder, readable by its owner only, and returns its path. Throws
// std::system_error when no file can be created.
std::string make_temp_file(std::string_view prefix, std::string_view suffix);

}  // namespace zelvane::platform
