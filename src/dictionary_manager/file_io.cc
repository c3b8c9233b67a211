// POSIX file handling for the dictionary file and its backup copy.
#include "dictionary_manager/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace zelvane::dictionary_manager::internal {
namespace {

constexpr int kTemporaryNameAttempts = 100;

std::string describe_errno(int error, const std::string& path) {
  return "[Errno " + std::to_string(error) + "] " + std::generic_category().message(error) + ": '" +
         path + "'";
}

bool write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// Creates a new file beside `path`; the umask applies to its bits as it
// would to a file created in place.
int create_temporary_beside(const std::string& path, std::string& temporary_path) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    temporary_path = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    const int fd = ::open(temporary_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

std::optional<std::string> sync_folder_of(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  if (folder.empty()) folder = ".";
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return describe_errno(errno, folder);
  const bool synced = ::fsync(fd) == 0;
  const int error = errno;
  ::close(fd);
  if (!synced) return describe_errno(error, folder);
  return std::nullopt;
}

}  // namespace

bool path_exists(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0;
}

Result<std::string> read_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Result<std::string>::failure(describe_errno(errno, path));
  struct stat status;
  if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    const int error = S_ISDIR(status.st_mode) ? EISDIR : errno;
    ::close(fd);
    return Result<std::string>::failure(describe_errno(error, path));
  }
  std::string content;
  char buffer[65536];
  while (true) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return Result<std::string>::failure(describe_errno(error, path));
    }
    content.append(buffer, static_cast<size_t>(count));
  }
  ::close(fd);
  return Result<std::string>::success(std::move(content));
}

std::optional<std::string> replace_file(const std::string& link_or_path, std::string_view content,
                                        bool durable) {
  // A symbolic link is followed, as a write in place would: the file it
  // names gets the new content and the link stays.
  std::string path = link_or_path;
  struct stat link_status;
  if (::lstat(path.c_str(), &link_status) == 0 && S_ISLNK(link_status.st_mode)) {
    std::error_code error;
    const std::filesystem::path target = std::filesystem::canonical(path, error);
    if (!error) path = target.string();
  }

  // Renaming over a file would bypass its read-only state, which a save in
  // place respects: refuse a file that we may not write, or that has no write
  // permission for anyone (read-only even to a privileged user).
  struct stat existing;
  const bool replaces_file = ::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  if (replaces_file) {
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
      return describe_errno(errno, path);
    if ((existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
      return describe_errno(EACCES, path);
  }

  std::string temporary_path;
  const int fd = create_temporary_beside(path, temporary_path);
  if (fd < 0) return describe_errno(errno, path);

  // The new file takes the old one's permission bits.
  bool ok = !replaces_file || ::fchmod(fd, existing.st_mode & 07777) == 0;
  ok = ok && write_all(fd, content) && (!durable || ::fsync(fd) == 0);
  int error = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && ::rename(temporary_path.c_str(), path.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(temporary_path.c_str());
    return describe_errno(error, path);
  }
  return durable ? sync_folder_of(path) : std::nullopt;
}

bool copy_file_keeping_times(const std::string& from, const std::string& to) {
  const Result<std::string> content = read_file(from);
  struct stat status;
  if (!content.ok() || ::stat(from.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;

  const int target = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (target < 0) return false;
  const struct timespec times[2] = {status.st_atim, status.st_mtim};
  bool ok = write_all(target, *content.value) && ::fchmod(target, status.st_mode & 07777) == 0 &&
            ::futimens(target, times) == 0;
  ok = ::close(target) == 0 && ok;
  return ok;
}

}  // namespace zelvane::dictionary_manager::internal
