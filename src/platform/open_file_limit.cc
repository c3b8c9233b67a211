// getrlimit/setrlimit on RLIMIT_NOFILE.
#include "platform/open_file_limit.h"

#include <sys/resource.h>

namespace zelvane::platform {

bool raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  // Already at the hard limit, so there is nothing to change: success is reported without calling
  // setrlimit.
  if (limit.rlim_cur == limit.rlim_max) return true;
  limit.rlim_cur = limit.rlim_max;
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

}  // namespace zelvane::platform
