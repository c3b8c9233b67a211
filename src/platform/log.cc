// The registry of named loggers; until start-up configures it, lines go to
// standard error.
#include "platform/log.h"

#include <mutex>

#include <spdlog/sinks/stdout_sinks.h>

namespace zelvane::platform {
namespace {

struct LogState {
  std::mutex mutex;
  std::vector<spdlog::sink_ptr> sinks{std::make_shared<spdlog::sinks::stderr_sink_mt>()};
};

LogState& state() {
  static LogState instance;
  return instance;
}

}  // namespace

std::shared_ptr<spdlog::logger> get_logger(const std::string& name) {
  LogState& log = state();
  std::lock_guard lock(log.mutex);
  if (auto existing = spdlog::get(name)) return existing;
  auto logger = std::make_shared<spdlog::logger>(name, log.sinks.begin(), log.sinks.end());
  logger->set_level(spdlog::level::info);
  logger->flush_on(spdlog::level::trace);
  spdlog::register_logger(logger);
  return logger;
}

void set_log_sinks(std::vector<spdlog::sink_ptr> sinks) {
  LogState& log = state();
  std::lock_guard lock(log.mutex);
  log.sinks = std::move(sinks);
  spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& logger) {
    logger->sinks() = log.sinks;
  });
}

}  // namespace zelvane::platform
