// Reads the executable's path from the kernel's /proc/self/exe link.
#include "platform/base_dir.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace zelvane::platform {

std::string executable_directory() {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) throw std::system_error(error, "cannot find the running executable");
  return executable.parent_path().string();
}

}  // namespace zelvane::platform
