// The folder that holds the running executable, whatever the working
// directory: the program finds its templates, settings and data there.
#pragma once

#include <string>

namespace zelvane::platform {

// Absolute path of the executable's folder, read from /proc/self/exe.
// Throws std::system_error when the link cannot be read.
std::string executable_directory();

}  // namespace zelvane::platform
