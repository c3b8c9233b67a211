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

namespace fs = std::filesystem;

// The number of names create_temporary_beside tries before it gives up with EEXIST.
constexpr int kTemporaryNameAttempts = 100;
constexpr int kMaxLinksFollowed = 40;  // the kernel's own limit
// A temporary file is named after its target: "<name>.tmp-<pid>-<counter>".
constexpr std::string_view kTemporaryMarker = ".tmp-";

// Builds "[Errno N] message: 'path'" from a saved errno value, so the text does not depend on
// calls made afterwards.
std::string describe_errno(int error, const std::string& path) {
  return "[Errno " + std::to_string(error) + "] " + std::generic_category().message(error) + ": '" +
         path + "'";
}

std::string describe_errno(int error, const std::string& from, const std::string& to) {
  return "[Errno " + std::to_string(error) + "] " + std::generic_category().message(error) + ": '" +
         from + "' -> '" + to + "'";
}

template <typename T>
Result<T> failure(std::string description) {
  return Result<T>::failure(std::move(description));
}

// Loops over short writes and retries EINTR. Any other error returns false with errno left for the
// caller to describe.
bool write_all(FileSystem& files, int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = files.write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// Device, inode, size and modification time together identify one version of a file, so that a
// change made by another program can be noticed.
FileIdentity identity_from(const struct stat& status) {
  return {status.st_dev, status.st_ino, status.st_size, status.st_mtim};
}

// A bare file name has an empty parent, so "dictionary.json" maps to ".".
std::string folder_of(const std::string& path) {
  std::string folder = fs::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

// The path that a chain of symbolic links at `path` ends in, whether or not
// anything exists there.
Result<std::string> follow_links(const std::string& path) {
  std::string current = path;
  // A relative target is resolved against the link's own folder: "/d/a" pointing to "b" continues
  // at "/d/b". A chain longer than the limit fails with ELOOP.
  for (int followed = 0; followed <= kMaxLinksFollowed; ++followed) {
    struct stat status;
    if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      return Result<std::string>::success(current);
    }
    std::error_code error;
    const fs::path target = fs::read_symlink(current, error);
    if (error) return failure<std::string>(describe_errno(error.value(), current));
    current =
        target.is_absolute() ? target.string() : (fs::path(folder_of(current)) / target).string();
  }
  return failure<std::string>(describe_errno(ELOOP, path));
}

// Creates a new file beside `path`; the umask applies to its bits as it
// would to a file created in place. On failure `temporary_path` holds the
// last name tried.
int create_temporary_beside(FileSystem& files, const std::string& path,
                            std::string& temporary_path) {
  // The counter is shared by all threads, and the process id separates processes, so concurrent
  // saves pick different names.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    temporary_path = path + std::string(kTemporaryMarker) + std::to_string(::getpid()) + "-" +
                     std::to_string(counter++);
    const int fd =
        files.open(temporary_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // O_EXCL guarantees a new file. Only EEXIST moves on to the next name; success and any other
    // error return immediately.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Whether `name` is "<target name>.tmp-<digits>-<digits>".
bool is_temporary_name(std::string_view name, std::string_view target_name) {
  if (!name.starts_with(target_name)) return false;
  name.remove_prefix(target_name.size());
  if (!name.starts_with(kTemporaryMarker)) return false;
  name.remove_prefix(kTemporaryMarker.size());
  const size_t dash = name.find('-');
  if (dash == std::string_view::npos) return false;
  const auto all_digits = [](std::string_view part) {
    return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
  };
  return all_digits(name.substr(0, dash)) && all_digits(name.substr(dash + 1));
}

Result<FileIdentity> sync_folder_of(FileSystem& files, const std::string& path,
                                    const FileIdentity& identity) {
  const std::string folder = folder_of(path);
  // Syncing the folder makes a rename into it durable. errno is saved before close, which could
  // overwrite it.
  const int fd = files.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return failure<FileIdentity>(describe_errno(errno, folder));
  const bool synced = files.fsync(fd) == 0;
  const int error = errno;
  files.close(fd);
  if (!synced) return failure<FileIdentity>(describe_errno(error, folder));
  return Result<FileIdentity>::success(identity);
}

// Closes `fd`; on success answers the identity of the file written.
Result<FileIdentity> finish_writing(FileSystem& files, int fd, bool ok, const std::string& path) {
  // When `ok` is already false, errno still holds the failing call's error. The stat result is
  // only used when every step succeeded.
  int error = errno;
  struct stat status;
  if (ok && ::fstat(fd, &status) != 0) {
    ok = false;
    error = errno;
  }
  if (files.close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) return failure<FileIdentity>(describe_errno(error, path));
  return Result<FileIdentity>::success(identity_from(status));
}

// Rewrites an existing file where it stands, for a folder in which no new
// file can be made. Reserving the blocks first means that a full disk fails
// before the old content is touched; a file system that cannot reserve goes
// on without.
Result<FileIdentity> write_in_place(FileSystem& files, const std::string& path,
                                    std::string_view content) {
  const int fd = files.open(path.c_str(), O_WRONLY | O_CLOEXEC, 0);
  if (fd < 0) return failure<FileIdentity>(describe_errno(errno, path));
  const auto size = static_cast<off_t>(content.size());
  // FALLOC_FL_KEEP_SIZE reserves blocks without changing the size. An empty content needs no
  // reservation.
  bool ok =
      size == 0 || files.fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) == 0 || errno == EOPNOTSUPP;
  ok =
      ok && write_all(files, fd, content) && files.ftruncate(fd, size) == 0 && files.fsync(fd) == 0;
  return finish_writing(files, fd, ok, path);
}

}  // namespace

// Each method forwards to the POSIX call of the same name and leaves its result and errno
// untouched.
int FileSystem::open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
ssize_t FileSystem::read(int fd, void* buffer, size_t size) { return ::read(fd, buffer, size); }
ssize_t FileSystem::write(int fd, const void* data, size_t size) { return ::write(fd, data, size); }
int FileSystem::fallocate(int fd, int mode, off_t offset, off_t length) {
  return ::fallocate(fd, mode, offset, length);
}
int FileSystem::ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
int FileSystem::fsync(int fd) { return ::fsync(fd); }
int FileSystem::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int FileSystem::close(int fd) { return ::close(fd); }
int FileSystem::rename(const char* from, const char* to) { return ::rename(from, to); }
int FileSystem::unlink(const char* path) { return ::unlink(path); }

FileSystem& system_file_system() {
  static FileSystem instance;
  return instance;
}

// Modification times are compared down to the nanosecond, so a same-size rewrite still counts as a
// change when its time moves.
bool FileIdentity::operator==(const FileIdentity& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

// stat follows symbolic links, so this is the identity of the file a link names. Any stat failure
// gives nullopt.
std::optional<FileIdentity> identity_of(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return identity_from(status);
}

bool path_exists(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0;
}

Result<std::string> read_file(FileSystem& files, const std::string& path) {
  const int fd = files.open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return failure<std::string>(describe_errno(errno, path));
  struct stat status;
  // A directory opens read-only without error, so it is refused here with EISDIR.
  if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    const int error = S_ISDIR(status.st_mode) ? EISDIR : errno;
    files.close(fd);
    return failure<std::string>(describe_errno(error, path));
  }
  std::string content;
  char buffer[65536];
  while (true) {
    const ssize_t count = files.read(fd, buffer, sizeof buffer);
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      files.close(fd);
      return failure<std::string>(describe_errno(error, path));
    }
    content.append(buffer, static_cast<size_t>(count));
  }
  files.close(fd);
  return Result<std::string>::success(std::move(content));
}

// The steps are: resolve links, check that the file may be written, create a temporary file, copy
// the old mode bits, write, optionally fsync, close, rename over the target, and optionally sync
// the folder. Every failure after creation removes the temporary file. If no temporary file can be
// made but a regular file exists, the content is written in place instead.
Result<FileIdentity> replace_file(FileSystem& files, const std::string& link_or_path,
                                  std::string_view content, bool durable) {
  // A symbolic link is followed, as a write in place would: the file it
  // names gets the new content and the link stays.
  const Result<std::string> resolved = follow_links(link_or_path);
  if (!resolved.ok()) return failure<FileIdentity>(resolved.message);
  const std::string& path = *resolved.value;

  // Renaming over a file would bypass its read-only state, which a save in
  // place respects: refuse a file that we may not write, or that has no write
  // permission for anyone (read-only even to a privileged user).
  struct stat existing;
  // Only a regular file is checked and replaced. A missing path gets a new file with the umask's
  // bits.
  const bool replaces_file = ::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  if (replaces_file) {
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
      return failure<FileIdentity>(describe_errno(errno, path));
    // This catches a privileged user, for whom faccessat reports write access even on a file with
    // no write bits.
    if ((existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
      return failure<FileIdentity>(describe_errno(EACCES, path));
  }

  std::string temporary_path;
  const int fd = create_temporary_beside(files, path, temporary_path);
  if (fd < 0) {
    if (replaces_file) return write_in_place(files, path, content);
    return failure<FileIdentity>(describe_errno(errno, temporary_path));
  }

  // The new file takes the old one's permission bits.
  bool ok = !replaces_file || files.fchmod(fd, existing.st_mode & 07777) == 0;
  ok = ok && write_all(files, fd, content) && (!durable || files.fsync(fd) == 0);
  const Result<FileIdentity> written = finish_writing(files, fd, ok, temporary_path);
  if (!written.ok()) {
    files.unlink(temporary_path.c_str());
    return written;
  }
  if (files.rename(temporary_path.c_str(), path.c_str()) != 0) {
    const int error = errno;
    files.unlink(temporary_path.c_str());
    return failure<FileIdentity>(describe_errno(error, temporary_path, path));
  }
  // The rename keeps the temporary file's inode, so the identity taken before the rename is the
  // target's identity afterwards.
  return durable ? sync_folder_of(files, path, *written.value) : written;
}

// The source is read whole before the target is opened. The copy gets the source's mode bits and
// its access and modification times, so the backup shows when the file was last changed.
Result<FileIdentity> copy_file_keeping_times(FileSystem& files, const std::string& from,
                                             const std::string& to) {
  const Result<std::string> content = read_file(files, from);
  if (!content.ok()) return failure<FileIdentity>(content.message);
  struct stat status;
  if (::stat(from.c_str(), &status) != 0) return failure<FileIdentity>(describe_errno(errno, from));

  // The copy is created owner-only and gets the source's bits after writing.
  const int target = files.open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (target < 0) return failure<FileIdentity>(describe_errno(errno, to));
  const struct timespec times[2] = {status.st_atim, status.st_mtim};
  const bool ok = write_all(files, target, *content.value) &&
                  files.fchmod(target, status.st_mode & 07777) == 0 &&
                  ::futimens(target, times) == 0;
  return finish_writing(files, target, ok, to);
}

// Temporary names are matched beside the file that links resolve to, which is where replace_file
// creates them. If resolution fails, the given path is used.
std::vector<std::string> remove_temporary_files(FileSystem& files, const std::string& path) {
  const Result<std::string> resolved = follow_links(path);
  const fs::path target = resolved.ok() ? *resolved.value : path;
  const std::string target_name = target.filename().string();
  const std::string folder = folder_of(target.string());
  std::vector<std::string> failures;
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    const fs::path& entry = entries->path();
    std::error_code kind_error;
    if (!is_temporary_name(entry.filename().string(), target_name) ||
        !fs::is_regular_file(fs::symlink_status(entry, kind_error))) {
      continue;
    }
    if (files.unlink(entry.c_str()) != 0) failures.push_back(describe_errno(errno, entry.string()));
  }
  // A missing folder means there is nothing to clean up, so it is not reported as a failure.
  if (error && error != std::errc::no_such_file_or_directory) {
    failures.push_back(describe_errno(error.value(), folder));
  }
  return failures;
}

}  // namespace zelvane::dictionary_manager::internal
