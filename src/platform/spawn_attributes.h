// What a program that the server starts gets of the server's signal
// settings: nothing. The server blocks its stop signals and ignores SIGPIPE;
// a started program runs with no signal blocked, these at their defaults,
// and in a process group of its own, away from the terminal's Ctrl+C.
#pragma once

#include <spawn.h>

namespace zelvane::platform {

// posix_spawn attributes for such a start; destroyed with the object.
class CleanSpawnAttributes {
 public:
  CleanSpawnAttributes();
  ~CleanSpawnAttributes();
  CleanSpawnAttributes(const CleanSpawnAttributes&) = delete;
  CleanSpawnAttributes& operator=(const CleanSpawnAttributes&) = delete;

  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

}  // namespace zelvane::platform
