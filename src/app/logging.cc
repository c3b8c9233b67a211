// Log sinks for the file and standard error, sharing the line layout.
#include "app/logging.h"

#include <spdlog/sinks/stdout_sinks.h>

#include "platform/log.h"

namespace zelvane::app {

void configure_logging(const std::string& log_path) {
  spdlog::sink_ptr file = platform::open_log_file(log_path);
  auto standard_error = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  file->set_formatter(platform::make_line_formatter());
  standard_error->set_formatter(platform::make_line_formatter());
  platform::set_log_sinks({file, standard_error});
}

}  // namespace zelvane::app
