// Temporary files through mkostemps, so that names never collide.
#include "platform/temp_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace zelvane::platform {

std::string temp_directory() {
  const char* configured = std::getenv("TMPDIR");
  std::string folder = configured != nullptr && *configured != '\0' ? configured : "/tmp";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string make_temp_file(std::string_view prefix, std::string_view suffix) {
  std::string path = temp_directory() + "/" + std::string(prefix) + "XXXXXX" + std::string(suffix);
  std::vector<char> buffer(path.begin(), path.end());
  buffer.push_back('\0');
  const int fd = mkostemps(buffer.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) {
    throw std::system_error(errno, std::generic_category(),
                            "cannot create a temporary file in " + temp_directory());
  }
  close(fd);
  return std::string(buffer.data());
}

}  // namespace zelvane::platform
