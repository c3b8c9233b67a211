// Browser launch through posix_spawnp, so that the address never passes
// through a shell, with no descriptor of ours beyond the standard three and
// none of our signal settings.
#include "platform/browser.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;

namespace zelvane::platform {
namespace {
constexpr const char* kDefaultOpener = "xdg-open";
}  // namespace

void open_browser(const std::string& url) {
  const char* configured = std::getenv("BROWSER");
  std::string command = configured != nullptr && *configured != '\0' ? configured : kDefaultOpener;
  std::string argument = url;
  char* argv[] = {command.data(), argument.data(), nullptr};
  // Our own descriptors are close-on-exec, but the HTTP library accepts
  // connections without that flag, and the browser must hold none of them.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  // The server blocks its stop signals and ignores SIGPIPE; the browser gets
  // the defaults. Its own process group keeps the terminal's Ctrl+C, meant
  // for the server, away from a browser that it started.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  pid_t child = 0;
  const int failed = posix_spawnp(&child, command.c_str(), &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return;
  int status = 0;
  waitpid(child, &status, 0);
}

}  // namespace zelvane::platform
