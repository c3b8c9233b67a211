// The posix_spawn attributes of a clean start: an empty signal mask, the
// signals that the server handles or ignores at their defaults, a new
// process group.
#include "platform/spawn_attributes.h"

#include <signal.h>

namespace zelvane::platform {

CleanSpawnAttributes::CleanSpawnAttributes() {
  posix_spawnattr_init(&attributes_);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) {
    sigaddset(&defaults, signal);
  }
  posix_spawnattr_setsigmask(&attributes_, &none);
  posix_spawnattr_setsigdefault(&attributes_, &defaults);
  posix_spawnattr_setpgroup(&attributes_, 0);
  posix_spawnattr_setflags(&attributes_,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
}

CleanSpawnAttributes::~CleanSpawnAttributes() { posix_spawnattr_destroy(&attributes_); }

}  // namespace zelvane::platform
