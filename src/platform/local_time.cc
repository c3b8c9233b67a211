// Local time through localtime_r, safe from any thread.
#include "platform/local_time.h"

#include <ctime>

namespace zelvane::platform {

std::string format_local_now(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  const size_t length = std::strftime(text, sizeof text, format, &local);
  return std::string(text, length);
}

}  // namespace zelvane::platform
