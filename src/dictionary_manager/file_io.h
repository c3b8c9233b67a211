// The dictionary's file operations over POSIX: whole-file reading, atomic
// replacement through a temporary file beside the target, the backup copy,
// and the removal of temporary files that an ended process left behind.
// Every call that reads or writes goes through a FileSystem, so that a test
// can make any of them fail.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/result.h"

namespace zelvane::dictionary_manager::internal {

// The system calls under the file operations. Each behaves as the POSIX
// call of its name: on failure it returns -1 and sets errno. The base class
// makes the real calls; a test overrides the ones it wants to fail.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual int open(const char* path, int flags, mode_t mode);
  virtual ssize_t read(int fd, void* buffer, size_t size);
  virtual ssize_t write(int fd, const void* data, size_t size);
  virtual int fallocate(int fd, int mode, off_t offset, off_t length);
  virtual int ftruncate(int fd, off_t length);
  virtual int fsync(int fd);
  virtual int fchmod(int fd, mode_t mode);
  virtual int close(int fd);
  virtual int rename(const char* from, const char* to);
  virtual int unlink(const char* path);
};

// The real system calls, shared by every caller.
FileSystem& system_file_system();

// Which file a path names and the state of its content: it changes when the
// file is replaced, written or deleted.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};

  bool operator==(const FileIdentity& other) const;
};

// The identity of the file at `path` (links followed); nothing when there is
// none or it cannot be examined.
std::optional<FileIdentity> identity_of(const std::string& path);

// Whether anything (file, folder, ...) exists at `path`; false also when
// that cannot be determined.
bool path_exists(const std::string& path);

// The whole content of the regular file at `path`, or the system's
// description of why it could not be read.
Result<std::string> read_file(FileSystem& files, const std::string& path);

// Replaces the content of the file at `path` with `content`; answers the
// identity of the file written, or the system's description of what failed,
// naming the file or folder it concerns.
//
// A new file is written beside the target and renamed over it, so that
// readers (and a process killed at any moment) see the old content or the
// new. When no file can be created beside an existing target (its folder is
// not writable), the target is written in place and synced; only the space
// is reserved first, so a full disk leaves the old content whole.
//
// A symbolic link at `path` is followed, also when its target does not
// exist yet: the target gets the content and the link stays. A file that
// is read-only (not writable by us, or without any write permission bit) is
// left as it is and the save fails; an existing file's permission bits are
// kept. `durable` also syncs the file before the rename and the folder
// after it. The temporary file is removed on every failure.
Result<FileIdentity> replace_file(FileSystem& files, const std::string& path,
                                  std::string_view content, bool durable);

// Copies the regular file `from` to `to` (replacing it), then gives the copy
// the source's permission bits and access and modification times; answers
// the identity of the copy, or the system's description of what failed.
Result<FileIdentity> copy_file_keeping_times(FileSystem& files, const std::string& from,
                                             const std::string& to);

// Removes the temporary files that replace_file names for `path` (beside the
// file that a link at `path` leads to), which only a process that ended in
// the middle of a save leaves behind. Answers the descriptions of the
// removals that failed.
std::vector<std::string> remove_temporary_files(FileSystem& files, const std::string& path);

}  // namespace zelvane::dictionary_manager::internal
