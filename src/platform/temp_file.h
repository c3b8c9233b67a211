// Files in the system's temporary folder ($TMPDIR, else /tmp).
#pragma once

#include <chrono>
#include <span>
#include <string>
#include <string_view>

namespace zelvane::platform {

// The system's temporary folder.
std::string temp_directory();

// Creates a new empty file named prefix + random + suffix in the temporary
// folder, readable by its owner only, and returns its path; the file is
// this process's until remove_temp_file removes it. Throws
// std::system_error when no file can be created.
std::string make_temp_file(std::string_view prefix, std::string_view suffix);

// Removes a file that make_temp_file made and forgets it; a file that
// cannot be removed is left alone.
void remove_temp_file(const std::string& path);

// Removes every file that make_temp_file made in this process and that
// remove_temp_file has not removed yet: the files of requests still in
// flight when the program stops. Safe from any thread.
void remove_own_temp_files();

// The prefix and suffix that a kind of temporary file is made with.
struct TempName {
  std::string_view prefix;
  std::string_view suffix;
};

// Removes the regular files of this user in the temporary folder that
// make_temp_file named after one of `patterns` and that were last changed
// more than `age` ago: files that a killed run left behind. Files that cannot
// be removed are left alone.
void remove_stale_temp_files(std::span<const TempName> patterns, std::chrono::seconds age);

}  // namespace zelvane::platform
