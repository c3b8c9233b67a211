// The registry of named loggers; until start-up configures it, lines go to
// standard error.
#include "platform/log.h"

#include <mutex>

#include <spdlog/pattern_formatter.h>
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

// Level names as the log file shows them.
class LevelNameFlag : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& message, const std::tm&,
              spdlog::memory_buf_t& destination) override {
    const std::string_view name = level_name(message.level);
    destination.append(name.data(), name.data() + name.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<LevelNameFlag>();
  }

 private:
  static std::string_view level_name(spdlog::level::level_enum level) {
    switch (level) {
      case spdlog::level::trace:
      case spdlog::level::debug:
        return "DEBUG";
      case spdlog::level::info:
        return "INFO";
      case spdlog::level::warn:
        return "WARNING";
      case spdlog::level::err:
        return "ERROR";
      default:
        return "CRITICAL";
    }
  }
};

constexpr char kLevelFlag = '*';
constexpr const char* kLinePattern = "%Y-%m-%d %H:%M:%S,%e [%*] %n: %v";

}  // namespace

std::unique_ptr<spdlog::formatter> make_line_formatter() {
  auto formatter = std::make_unique<spdlog::pattern_formatter>();
  formatter->add_flag<LevelNameFlag>(kLevelFlag).set_pattern(kLinePattern);
  return formatter;
}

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
