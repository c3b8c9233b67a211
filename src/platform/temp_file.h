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
// std::system_error when no file can be created, and with ECANCELED once
// remove_own_temp_files has run.
std::string make_temp_file(std::string_view prefix, std::string_view suffix);

// As make_temp_file, with `bytes` written through the descriptor that
// created the file, so that nothing opens the path again to fill it (an
// open after remove_own_temp_files would make the file anew). When writing
// fails the file is removed and std::system_error naming its path is
// thrown.
std::string write_temp_file(std::string_view prefix, std::string_view suffix,
                            std::string_view bytes);

// Removes a file that make_temp_file made and forgets it; a file that
// cannot be removed is left alone.
void remove_temp_file(const std::string& path);

// Removes every file that make_temp_file made in this process and that
// remove_temp_file has not removed yet (the files of requests still in
// flight when the program stops), and refuses every later make_temp_file:
// a file is made and recorded as one step, so none can be made beside this
// sweep and outlive it. The last step of a stop. Safe from any thread.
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
