// Browser launch through posix_spawnp, so that the address never passes
// through a shell, with no descriptor of ours beyond the standard three and
// none of our signal settings.
#include "platform/browser.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/spawn_attributes.h"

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
  const CleanSpawnAttributes attributes;
  pid_t child = 0;
  const int failed =
      posix_spawnp(&child, command.c_str(), &actions, attributes.get(), argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return;
  int status = 0;
  waitpid(child, &status, 0);
}

}  // namespace zelvane::platform
