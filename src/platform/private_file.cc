// write_private_file over open/write/close, retrying interrupted writes.
#include "platform/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace zelvane::platform {
namespace {

[[noreturn]] void fail(int code, const std::string& path) {
  throw std::system_error(code, std::generic_category(), "cannot write " + path);
}

}  // namespace

void write_private_file(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) fail(errno, path);
  // The creation mode only holds for a new file; an existing one is
  // narrowed too where we may.
  (void)::fchmod(fd, 0600);
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int code = errno;
      ::close(fd);
      fail(code, path);
    }
    written += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) fail(errno, path);
}

}  // namespace zelvane::platform
