// Browser launch through posix_spawnp, so that the address never passes
// through a shell.
#include "platform/browser.h"

#include <spawn.h>
#include <sys/wait.h>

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
  pid_t child = 0;
  if (posix_spawnp(&child, command.c_str(), nullptr, nullptr, argv, environ) != 0) return;
  int status = 0;
  waitpid(child, &status, 0);
}

}  // namespace zelvane::platform
