// Temporary files through mkostemps, so that names never collide, and the
// removal of those that a killed run left behind.
#include "platform/temp_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

namespace zelvane::platform {
namespace {

// mkostemps fills these with letters and digits.
constexpr std::string_view kRandomPart = "XXXXXX";

bool is_ascii_alphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool made_by_make_temp_file(std::string_view name, const TempName& pattern) {
  if (name.size() != pattern.prefix.size() + kRandomPart.size() + pattern.suffix.size() ||
      !name.starts_with(pattern.prefix) || !name.ends_with(pattern.suffix)) {
    return false;
  }
  const std::string_view random = name.substr(pattern.prefix.size(), kRandomPart.size());
  for (const char c : random) {
    if (!is_ascii_alphanumeric(c)) return false;
  }
  return true;
}

// The files that make_temp_file made and that are still there, so that a
// stop can remove those of requests in flight; once closed, no file is made.
struct OwnFiles {
  std::mutex mutex;
  std::set<std::string> paths;
  bool closed = false;
};

OwnFiles& own_files() {
  static OwnFiles* const files = new OwnFiles;  // used until the very end
  return *files;
}

// Makes the file and records it under the lock that the final sweep takes,
// so that the sweep sees either no file or a recorded one. Returns the open
// descriptor and sets `made` to the path.
int create_recorded(std::string_view prefix, std::string_view suffix, std::string& made) {
  const std::string folder = temp_directory();
  std::string pattern =
      folder + "/" + std::string(prefix) + std::string(kRandomPart) + std::string(suffix);
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  OwnFiles& files = own_files();
  const std::lock_guard lock(files.mutex);
  if (files.closed) {
    throw std::system_error(ECANCELED, std::generic_category(),
                            "no temporary file is made after the final clean-up");
  }
  const int fd = mkostemps(buffer.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) {
    const int code = errno;
    throw std::system_error(code, std::generic_category(),
                            "cannot create a temporary file in " + folder);
  }
  try {
    made = buffer.data();
    files.paths.insert(made);
  } catch (...) {
    ::unlink(buffer.data());
    ::close(fd);
    throw;
  }
  return fd;
}

// 0, or the errno of the write that failed.
int write_all(int fd, std::string_view bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    written += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

std::string temp_directory() {
  const char* configured = std::getenv("TMPDIR");
  std::string folder = configured != nullptr && *configured != '\0' ? configured : "/tmp";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string make_temp_file(std::string_view prefix, std::string_view suffix) {
  std::string made;
  ::close(create_recorded(prefix, suffix, made));
  return made;
}

std::string write_temp_file(std::string_view prefix, std::string_view suffix,
                            std::string_view bytes) {
  std::string made;
  const int fd = create_recorded(prefix, suffix, made);
  int failure = write_all(fd, bytes);
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure != 0) {
    remove_temp_file(made);
    throw std::system_error(failure, std::generic_category(), "cannot write " + made);
  }
  return made;
}

void remove_temp_file(const std::string& path) {
  ::unlink(path.c_str());
  OwnFiles& files = own_files();
  const std::lock_guard lock(files.mutex);
  files.paths.erase(path);
}

void remove_own_temp_files() {
  OwnFiles& files = own_files();
  const std::lock_guard lock(files.mutex);
  files.closed = true;
  for (const std::string& path : files.paths) ::unlink(path.c_str());
  files.paths.clear();
}

void remove_stale_temp_files(std::span<const TempName> patterns, std::chrono::seconds age) {
  const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(temp_directory().c_str()), ::closedir);
  if (!folder) return;
  const int folder_fd = ::dirfd(folder.get());
  const std::time_t limit = std::time(nullptr) - static_cast<std::time_t>(age.count());
  const uid_t owner = ::geteuid();
  while (const dirent* entry = ::readdir(folder.get())) {
    const std::string_view name = entry->d_name;
    bool ours = false;
    for (const TempName& pattern : patterns) ours = ours || made_by_make_temp_file(name, pattern);
    if (!ours) continue;
    struct stat info {};
    if (::fstatat(folder_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode) || info.st_uid != owner || info.st_mtime >= limit) continue;
    // A file that another copy removed first, or that we may not remove, is
    // simply left to it.
    ::unlinkat(folder_fd, entry->d_name, 0);
  }
}

}  // namespace zelvane::platform
