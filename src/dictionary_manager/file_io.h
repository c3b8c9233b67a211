// The dictionary's file operations over POSIX: whole-file reading, atomic
// replacement through a temporary file beside the target, and the backup
// copy that keeps the source's times and permission bits.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/result.h"

namespace zelvane::dictionary_manager::internal {

// Whether anything (file, folder, ...) exists at `path`; false also when
// that cannot be determined.
bool path_exists(const std::string& path);

// The whole content of the regular file at `path`, or the system's
// description of why it could not be read.
Result<std::string> read_file(const std::string& path);

// Replaces the file at `path` with `content` so that readers only ever see
// the old or the new content: a temporary file in the same folder is written
// and renamed over it. A file that is read-only (not writable by us, or
// without any write permission bit) is left as it is and the save fails. A
// symbolic link at `path` is followed: the file it names is replaced. `durable` also syncs the file before the rename and
// the folder after it. An existing file's permission bits are kept. Returns
// the system's description of a failure (the temporary file is removed).
std::optional<std::string> replace_file(const std::string& path, std::string_view content,
                                        bool durable);

// Copies the regular file `from` to `to` (replacing it), then gives the copy
// the source's permission bits and access and modification times.
bool copy_file_keeping_times(const std::string& from, const std::string& to);

}  // namespace zelvane::dictionary_manager::internal
